#include "opener/opener.h"
#include "src/lib/startup.h"

namespace app {

shell::NavigationVerdict NavigationPolicy::operator()(const shell::url::Url& url) const {
  using Verdict = shell::NavigationVerdict;
  if (shell::stays_in_window(table_, url)) return Verdict::load();
  if (!shell::is_external(table_, url)) return Verdict::cancel();
  auto app = app_.lock();
  if (!app) return Verdict::cancel();
  auto opener = app->state<opener::Opener>();
  if (!opener) return Verdict::stop(std::move(opener).error());
  // A failed hand-off changes nothing in the window.
  return Verdict::hand_to_system(
      [opener = *opener, text = std::string(url.href())] { (void)opener->open(text); });
}

}  // namespace app
