#pragma once

// The view's compiled rule list, kept from one start to the next: reused
// while its source and the engine are the same and its files are as they
// were written, compiled afresh otherwise.

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace shell::gtk {

// `done` gets the compiled list of `source` (null when the engine cannot
// compile it), on the loop's thread. It is kept under `folder`; when that
// cannot be written, it is compiled in a private temporary folder instead.
using RulesDone = std::function<void(WebKitUserContentFilter*)>;
void fetch_rules(const std::string& folder, const std::string& source, RulesDone done);

// The folder under `folder` that a list of `source` is kept in.
std::string rules_key(const std::string& source);

}  // namespace shell::gtk
