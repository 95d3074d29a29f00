/*
 * Compares two URLs one accessor at a time and appends an entry for each mismatch instead of
 * stopping at the first, so a single failure message shows all of them.
 */
#pragma once

// What differs between two parses of the same input, through every
// accessor; empty when they agree. For the tests that hold the one-scan
// parse to the state machine's answers.

#include <optional>
#include <string>
#include <string_view>

#include "shell/url/url.h"

namespace velmora::test {

inline std::string url_differences(const shell::url::Url& a, const shell::url::Url& b) {
  std::string out;
  auto field = [&](const char* name, std::string_view x, std::string_view y) {
    if (x != y)
      out += std::string(name) + ": \"" + std::string(x) + "\" vs \"" + std::string(y) + "\"; ";
  };
  // An absent value and an empty one count as different: a query of "" against no query gives
  // `query: "" vs none; `, which a plain string comparison would miss.
  auto maybe = [&](const char* name, std::optional<std::string_view> x,
                   std::optional<std::string_view> y) {
    if (x != y)
      out += std::string(name) + ": " + (x ? "\"" + std::string(*x) + "\"" : "none") + " vs " +
             (y ? "\"" + std::string(*y) + "\"" : "none") + "; ";
  };
  field("href", a.href(), b.href());
  field("scheme", a.scheme(), b.scheme());
  field("username", a.username(), b.username());
  field("password", a.password(), b.password());
  maybe("host", a.host(), b.host());
  field("path", a.path(), b.path());
  maybe("query", a.query(), b.query());
  maybe("fragment", a.fragment(), b.fragment());
  // The port is an optional number, so it needs its own text form: 8080 against no port gives
  // `port: 8080 vs none; `.
  if (a.port() != b.port())
    out += "port: " + (a.port() ? std::to_string(*a.port()) : "none") + " vs " +
           (b.port() ? std::to_string(*b.port()) : "none") + "; ";
  // From here on an entry only names what differs, without the two values.
  if (a.host_kind() != b.host_kind()) out += "host kind; ";
  if (a.is_special() != b.is_special()) out += "special; ";
  if (a.has_opaque_path() != b.has_opaque_path()) out += "opaque path; ";
  if (a.serialize(true) != b.serialize(true)) out += "serialization without fragment; ";
  return out;
}

}  // namespace velmora::test
