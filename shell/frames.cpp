#include "shell/frames.h"

#include "shell/backend.h"
#include "shell/local/local.h"
#include "shell/log.h"
#include "shell/url/url.h"

namespace shell {

namespace {

// A frame at about:blank or about:srcdoc takes its parent's origin.
bool inherits_origin(const url::Url& u) {
  return u.scheme() == "about";
}

bool judge(const Backend& backend, std::string_view address, std::string_view top,
           bool every_frame_seen) {
  auto u = url::Url::parse(address);
  if (!u || local::is_local_origin(*u) || !backend.engine_loads(*u)) return false;
  if (every_frame_seen || inherits_origin(*u)) return true;
  const url::Origin origin = u->origin();
  auto t = url::Url::parse(top);
  return t && !origin.opaque && origin.serialize() == t->origin().serialize();
}

}  // namespace

bool frame_may_load(const Backend& backend, std::string_view address, std::string_view top,
                    bool every_frame_seen) {
  const bool loads = judge(backend, address, top, every_frame_seen);
  if (!loads && log::enabled())
    log::debug("a frame's navigation to " + std::string(address) + " was cancelled");
  return loads;
}

}  // namespace shell
