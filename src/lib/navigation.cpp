#include "src/lib/startup.h"

namespace app {

// Every navigation loads in the window for now; the hook already owns the
// application handle it will need to reach the URL opener.
bool NavigationPolicy::operator()(const shell::url::Url&) const {
  return true;
}

}  // namespace app
