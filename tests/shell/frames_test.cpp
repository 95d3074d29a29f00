// Which child frames may load: never the local origin or a scheme the
// engine cannot show; where the engine shows only the requests of frames of
// the top document's origin, no frame of another origin.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "loop_backend.h"
#include "shell/frames.h"
#include "shell/local/local.h"

namespace {

// A backend whose engine shows the web's schemes and the engine's own only.
class WebOnlyBackend final : public test::LoopBackend {
 public:
  bool engine_loads(const shell::url::Url& url) const override {
    return url.scheme() != "ftp" && url.scheme() != "velmora-test";
  }
};

struct Case {
  const char* address;
  const char* top;
  bool every_frame_seen;
  bool loads;
};

TEST(Frames, LoadWhereNoRequestOfTheirsPassesUnseen) {
  const std::string local = shell::local::origin() + "/index.html";
  const Case cases[] = {
      // The engine shows every frame's requests.
      {"https://widget.foreign.test/embed", "https://app.test/", true, true},
      {"data:text/html,x", "https://app.test/", true, true},
      {local.c_str(), "https://app.test/", true, false},
      {local.c_str(), local.c_str(), true, false},
      {"ftp://app.test/", "https://app.test/", true, false},
      {"velmora-test://app.test/", "https://app.test/", true, false},
      {"not a url", "https://app.test/", true, false},
      // Only those of the top document's origin: that origin, or a frame
      // that takes its parent's.
      {"https://app.test/inner", "https://app.test/page", false, true},
      {"https://APP.test:443/caps", "https://app.test/", false, true},
      {"blob:https://app.test/5f0c", "https://app.test/", false, true},
      {"about:blank", "https://app.test/", false, true},
      {"about:srcdoc", "https://app.test/", false, true},
      {"http://app.test/", "https://app.test/", false, false},
      {"https://app.test:8443/", "https://app.test/", false, false},
      {"https://widget.foreign.test/embed", "https://app.test/", false, false},
      {"data:text/html,x", "https://app.test/", false, false},
      {"https://app.test/", "about:blank", false, false},
      {"https://app.test/", "not a url", false, false},
      {local.c_str(), local.c_str(), false, false},
  };
  WebOnlyBackend backend;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " in " + c.top +
                 (c.every_frame_seen ? ", every frame seen" : ""));
    EXPECT_EQ(shell::frame_may_load(backend, c.address, c.top, c.every_frame_seen), c.loads);
  }
}

}  // namespace
