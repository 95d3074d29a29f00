/*
 * Splits pattern text into globs for scheme, hosts, port and rest, and judges parsed URLs by them.
 * The text is cut at "://", then at the first slash, then at the first colon, then at the bars
 * between hosts. Apart from the scheme cut, these searches skip glob sets, so a delimiter inside
 * brackets stays part of its glob. compile() fills omitted parts with the same defaults that
 * text() leaves out.
 */
#include "shell/acl/url_pattern.h"

#include <cstddef>
#include <utility>

namespace shell::acl {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Index just past the "]" that closes the set opening at `i`, or npos.
std::size_t past_set(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  // A "]" in first place is a member of the set, not its end: for "[]]" at 0, j goes from 1 to 2,
  // the search finds the "]" at 2 and the result is 3.
  if (j < s.size() && s[j] == '!') ++j;
  if (j < s.size() && s[j] == ']') ++j;
  const std::size_t close = s.find(']', j);
  return close == npos ? npos : close + 1;
}

// First of `chars` in `s` at or after `from`, not inside a glob set.
std::size_t find_outside_sets(std::string_view s, std::string_view chars, std::size_t from = 0) {
  std::size_t i = from;
  while (i < s.size()) {
    if (s[i] == '[') {
      const std::size_t next = past_set(s, i);
      if (next == npos) return npos;  // Glob::compile reports the unclosed set
      i = next;
    } else if (chars.find(s[i]) != npos) {
      return i;
    } else {
      ++i;
    }
  }
  return npos;
}

// Puts the component's name in front of the glob's own error; bad() then adds the whole pattern.
shell::Result<Glob> part(std::string_view what, std::string_view glob) {
  auto g = Glob::compile(glob);
  if (!g) return shell::fail_with(std::string(what) + ": " + g.error().message);
  return g;
}

}  // namespace

UrlPattern::UrlPattern(Glob scheme, std::vector<Glob> hosts, Glob port, Glob rest)
    : scheme_(std::move(scheme)),
      hosts_(std::move(hosts)),
      port_(std::move(port)),
      rest_(std::move(rest)) {}

shell::Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  const auto bad = [&](std::string why) {
    return shell::fail_with("URL pattern \"" + std::string(text) + "\": " + std::move(why));
  };
  const std::size_t sep = text.find("://");
  if (sep == npos || sep == 0) return bad("expected scheme \"://\"");
  std::string_view after = text.substr(sep + 3);

  std::string_view authority = after, rest = "*";
  if (const std::size_t slash = find_outside_sets(after, "/"); slash != npos) {
    authority = after.substr(0, slash);
    rest = after.substr(slash);
  }
  std::string_view hosts_text = authority, port;
  // One port serves all the hosts: "a:80|b" is cut at its first colon and has the port glob
  // "80|b".
  if (const std::size_t colon = find_outside_sets(authority, ":"); colon != npos) {
    hosts_text = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }

  auto scheme_glob = part("scheme", text.substr(0, sep));
  if (!scheme_glob) return bad(scheme_glob.error().message);
  std::vector<Glob> hosts;
  // Runs at least once, so an empty authority still gives one (empty) host glob.
  for (std::size_t begin = 0;;) {
    const std::size_t bar = find_outside_sets(hosts_text, "|", begin);
    auto host = part("host", hosts_text.substr(begin, bar == npos ? npos : bar - begin));
    if (!host) return bad(host.error().message);
    hosts.push_back(std::move(host).value());
    if (bar == npos) break;
    begin = bar + 1;
  }
  auto port_glob = part("port", port);
  if (!port_glob) return bad(port_glob.error().message);
  auto rest_glob = part("path", rest);
  if (!rest_glob) return bad(rest_glob.error().message);
  return UrlPattern(std::move(scheme_glob).value(), std::move(hosts), std::move(port_glob).value(),
                    std::move(rest_glob).value());
}

bool UrlPattern::matches(const shell::url::Url& url) const {
  const std::optional<std::string_view> host = url.host();
  if (!host) return false;
  if (!scheme_.matches(url.scheme())) return false;
  bool host_ok = false;
  for (const Glob& h : hosts_) {
    if (h.matches(*host)) {
      host_ok = true;
      break;
    }
  }
  if (!host_ok) return false;
  if (!port_.matches(url.port() ? std::to_string(*url.port()) : std::string())) return false;
  // The path view points into the serialization, which goes on with the
  // query and the fragment.
  const std::string_view href = url.href();
  const std::string_view path = url.path();
  return rest_.matches(href.substr(static_cast<std::size_t>(path.data() - href.data())));
}

std::string UrlPattern::text() const {
  std::string out = scheme_.pattern() + "://";
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    if (i) out += '|';
    out += hosts_[i].pattern();
  }
  if (!port_.pattern().empty()) out += ':' + port_.pattern();
  if (rest_.pattern() != "*") out += rest_.pattern();
  return out;
}

}  // namespace shell::acl
