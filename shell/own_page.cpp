#include "shell/own_page.h"

#include <algorithm>
#include <cstdio>

#include "shell/i18n.h"

namespace shell {
namespace {

using i18n::tr;

const char* sentence(PageFailure kind) {
  switch (kind) {
    case PageFailure::no_network:
      return tr("There is no network connection. Check your connection, then try again.");
    case PageFailure::host_not_found:
      return tr(
          "The application's server could not be found. Check your internet connection or try "
          "again in a moment.");
    case PageFailure::refused:
      return tr(
          "The application's server refused the connection; it may be down for a while. Try "
          "again in a moment.");
    case PageFailure::timed_out:
      return tr("The application's server did not answer in time. Try again.");
    case PageFailure::certificate:
      return tr(
          "The security certificate of the application's server could not be verified, so it "
          "was not opened, to keep your data safe.");
    case PageFailure::process_ended:
      return tr(
          "The page stopped working twice within a short time, so it was not loaded again by "
          "itself.");
    case PageFailure::other:
      break;
  }
  return tr("The application could not be loaded because of a connection error.");
}

// A JavaScript string literal that stays one inside a script element.
std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  // U+2028 and U+2029 end a line in older script grammars.
  for (const char* sep : {"\xE2\x80\xA8", "\xE2\x80\xA9"})
    for (auto at = out.find(sep); at != std::string::npos; at = out.find(sep, at))
      out.replace(at, 3, sep[2] == '\xA8' ? "\\u2028" : "\\u2029");
  return out + "\"";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string own_page_html(const OwnPage& page) {
  const std::string name = html_escape(page.product);
  const bool rtl = i18n::right_to_left();
  // %s: minutes and seconds, as 0:05.
  const char* next_text = tr("Trying again by itself in %s.");
  const char* trying = tr("Trying…");
  const std::string next_try = page.next_try ? std::to_string(*page.next_try) : "null";
  return std::string("<!doctype html>\n<html lang=\"") + i18n::language_tag() + "\" dir=\"" +
         (rtl ? "rtl" : "ltr") + R"html(">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>)html" +
         name + " — " + tr("The application could not be opened") + R"html(</title>
<style>
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: #f8fafc;
  color: #0f172a; font-family: system-ui, -apple-system, "Segoe UI", sans-serif; }
main { text-align: center; padding: 24px; max-width: 40em; }
button { font: inherit; color: #fff; background: #2563eb; border: 0; border-radius: 6px;
  padding: 8px 20px; cursor: pointer; }
button:disabled { background: #64748b; cursor: default; }
small { display: block; margin-top: 16px; color: #475569; overflow-wrap: anywhere; }
</style>
</head>
<body>
<main>
<h1>)html" +
         name + R"html(</h1>
<p id="what">)html" +
         sentence(page.kind) + R"html(</p>
<p><button id="retry" type="button">)html" +
         tr("Try again") + R"html(</button></p>
<p id="next" aria-live="polite"></p>
<small id="detail" dir="auto">)html" +
         html_escape(page.detail) + R"html(</small>
</main>
<script>
(() => {
  const address = )html" +
         js_string(page.address) + ", template = " + js_string(next_text) +
         ", trying = " + js_string(trying) + ";\n  let left = " + next_try + R"html(;
  const retry = document.getElementById('retry'), next = document.getElementById('next');
  // The try is seen before its load starts: the page stays until the
  // address answers or fails.
  const go = () => {
    left = null;
    next.textContent = trying;
    retry.disabled = true;
    // Where the page stands at the address (WebKitGTK), a replace with a
    // fragment would only scroll.
    if (location.href === address) location.reload();
    else location.replace(address);
  };
  retry.addEventListener('click', go);
  const show = () => {
    const s = String(left % 60).padStart(2, '0');
    next.textContent = template.replace('%s', Math.floor(left / 60) + ':' + s);
  };
  if (left !== null) {
    show();
    const tick = setInterval(() => {
      if (left === null) return clearInterval(tick);
      if (--left <= 0) {
        clearInterval(tick);
        go();
      } else {
        show();
      }
    }, 1000);
  }
})();
</script>
</body>
</html>
)html";
}

std::chrono::seconds RetrySchedule::failed(bool again) {
  if (!again) tries_ = 0;
  auto wait = kFirst;
  for (std::size_t i = 0; i < tries_ && wait < kLongest; ++i) wait *= 2;
  ++tries_;
  return std::min(wait, kLongest);
}

bool RetrySchedule::network_back(Clock::time_point now) {
  if (network_tried_ && now - network_try_ < kNetworkQuiet) return false;
  network_tried_ = true;
  network_try_ = now;
  return true;
}

void RetrySchedule::reset() {
  tries_ = 0;
  network_tried_ = false;
}

}  // namespace shell
