#pragma once

// Which page URLs a remote grant admits. A small subset of URL Pattern
// syntax, enough for "these hosts, any scheme, any port, any path":
//
//   scheme "://" host ["|" host]... [":" port] [rest]
//
// Every part is a Glob (shell/acl/glob.h):
//   scheme  against the URL's scheme ("https")
//   host    against the serialized host; alternatives separated by "|",
//           which no parsed host contains. A URL without a host never matches.
//   port    against the port as decimal text, "" when the URL has none or the
//           scheme's default; omitted, it is "" (default port only)
//   rest    starts with "/": against path, then "?" query and "#" fragment
//           when present (the serialization from the path on); omitted, "*"
//
// Not supported: named groups, regular expressions, patterns on username or
// password (ignored: they do not change where a page comes from), and IPv6
// hosts in the text form (their brackets read as glob sets; build such a
// pattern from components).

#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/glob.h"
#include "shell/result.h"
#include "shell/url/url.h"

namespace shell::acl {

class UrlPattern {
 public:
  // A URL matches when every component does; `hosts` are alternatives and
  // must not be empty to match anything.
  UrlPattern(Glob scheme, std::vector<Glob> hosts, Glob port, Glob rest);

  static shell::Result<UrlPattern> compile(std::string_view text);

  bool matches(const shell::url::Url& url) const;

  // The text form; compile(text()) gives an equal pattern.
  std::string text() const;

  const Glob& scheme() const { return scheme_; }
  const std::vector<Glob>& hosts() const { return hosts_; }
  const Glob& port() const { return port_; }
  const Glob& rest() const { return rest_; }

 private:
  Glob scheme_;
  std::vector<Glob> hosts_;
  Glob port_;
  Glob rest_;
};

}  // namespace shell::acl
