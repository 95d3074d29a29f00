// The content rules that stop refused top-level documents before their
// request, against the navigation policy they restate: over hostile
// addresses in the canonical form the engine matches, "blocked by the rules"
// is "not loaded by the policy".

#include <gtest/gtest.h>

#include "content_rules.h"
#include "opener/opener.h"
#include "recording_backend.h"
#include "shell/local/local.h"
#include "src/lib/startup.h"

namespace {

const char* const kAddresses[] = {
    // The two hosts, any scheme, port, case, path, query or fragment.
    "https://workbay.velmora.com/",
    "http://workbay.velmora.com/a/b?c=d#e",
    "https://WORKBAY.Velmora.COM:8443/x",
    "http://workbay.velmora.com:80/",
    "https://workbay.velmora.app/",
    "https://workbay.velmora.com?q",
    "https://workbay.velmora.com#f",
    "wss://workbay.velmora.com/socket",
    "ftp://workbay.velmora.com/",
    "velmora-other://workbay.velmora.com/x",
    "velmora-other://workbay.velmora.com",
    "file://workbay.velmora.com/share",
    "https://workbay%2Evelmora%2Ecom/",
    "https://work\tbay.velmora.com/",
    "https://ｗｏｒｋｂａｙ.velmora.com/",
    // User information, allowed or looking like the host.
    "https://user:pass@workbay.velmora.com/",
    "https://a@b@workbay.velmora.com/",
    "https://workbay.velmora.com@evil.test/",
    "https://workbay.velmora.com:443@evil.test/",
    "https://evil.test\\@workbay.velmora.com/",
    "velmora-other://evil.test\\@workbay.velmora.com/",
    // The host elsewhere in the address, or nearly the host.
    "https://evil.test/workbay.velmora.com",
    "https://evil.test/?workbay.velmora.com/",
    "https://evil.test/#workbay.velmora.com",
    "https://evil.test/x/https://workbay.velmora.com/",
    "https://workbay.velmora.com./",
    "https://app.workbay.velmora.com/",
    "https://workbay.velmora.com.evil.test/",
    "https://workbay.velmora.community/",
    "https://workbayxvelmora.com/",
    "https://workbay-velmora.com/",
    "https://xworkbay.velmora.com/",
    "https://workbay.velmora.com\n.evil.test/",
    "https://workbay.velmora.co/",
    "https://bücher.example/",
    "https://workbаy.velmora.com/",  // a Cyrillic а
    "https://[::1]/workbay.velmora.com",
    "https://0x7f.1/",
    // In-window schemes, and the others.
    "about:blank",
    "data:text/html,https://workbay.velmora.com/",
    "blob:https://workbay.velmora.com/1234",
    "blob:https://evil.test/1234",
    "velmora://localhost/index.html",
    "asset://localhost/x",
    "aboutx:blank",
    "xdata:text/html,x",
    "mailto:someone@workbay.velmora.com",
    "mailto://workbay.velmora.com/",
    "tel:+15551234",
    "file:///etc/passwd",
    "javascript:alert(1)//https://workbay.velmora.com/",
    "view-source:https://workbay.velmora.com/",
};

// Registers an opener that opens nothing.
class NoOpener final : public shell::Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  shell::Result<void> initialize(shell::App& app) override {
    app.manage(opener::Opener([](const std::string&) -> shell::Result<void> { return {}; }));
    return {};
  }
};

TEST(TopLevelRules, BlockExactlyWhatThePolicyDoesNotLoad) {
  auto log = std::make_shared<test::BackendLog>();
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<NoOpener>());
  builder.setup([](shell::App& a) { return app::setup(a); });
  ASSERT_TRUE(
      std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(log)));
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& attrs = log->windows[0]->attributes();
  ASSERT_FALSE(attrs.top_level_rules.empty());
  const test::TopLevelRules rules(attrs.top_level_rules);
  int loaded = 0;
  for (const char* address : kAddresses) {
    auto url = shell::url::Url::parse(address);
    ASSERT_TRUE(url) << address;
    const std::string canonical(url->href());
    SCOPED_TRACE(address + std::string(" as ") + canonical);
    const bool loads = attrs.on_navigation(*url).loads();
    EXPECT_EQ(loads, app::stays_in_window(*url));
    // The local origin is the policy's to load, never the window's document.
    const bool shown = loads && !shell::local::is_local_origin(*url);
    loaded += shown;
    EXPECT_EQ(rules.blocks(canonical), !shown);
  }
  EXPECT_GT(loaded, 10);  // both sides of the table are there
}

// The engine takes no alternation, quantified counts or look-arounds.
TEST(TopLevelRules, KeepToTheExpressionsTheEngineCompiles) {
  for (const auto& rule : nlohmann::json::parse(app::top_level_rules())) {
    const std::string filter = rule["trigger"]["url-filter"];
    SCOPED_TRACE(filter);
    EXPECT_EQ(filter.find('|'), std::string::npos);
    EXPECT_EQ(filter.find('{'), std::string::npos);
    EXPECT_EQ(filter.find("(?"), std::string::npos);
  }
}

}  // namespace
