// The program's own page as both engines show it, and its schedule of
// tries.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/i18n.h"
#include "shell/own_page.h"

namespace {

using shell::PageFailure;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The engine's text, the product's name and the address are text, never
// markup or script; every kind has its own sentence, and the page's one
// script is its own.
TEST(OwnPage, EscapedInTheLanguagesDirectionAndOneSentencePerKind) {
  const std::string hostile = R"x(<img src=x onerror="alert(1)"> & 'q' </small><script>)x";
  const std::string address = "http://app.test/\"</script><script>alert(2)//\u2028";
  const std::string html = shell::own_page_html(
      {PageFailure::refused, hostile, "A<b>&", address, std::optional<long long>(5)});
  const bool rtl = shell::i18n::right_to_left();
  EXPECT_NE(html.find(rtl ? R"(<html lang="ar" dir="rtl">)" : R"(<html lang="en" dir="ltr">)"),
            std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; &#39;q&#39; "
                      "&lt;/small&gt;&lt;script&gt;"),
            std::string::npos)
      << html;
  EXPECT_EQ(count(html, "<script"), 1u) << html;
  EXPECT_EQ(count(html, "</script"), 1u) << html;
  EXPECT_EQ(html.find("\u2028"), std::string::npos);
  EXPECT_NE(
      html.find(R"("http://app.test/\"\u003c/script\u003e\u003cscript\u003ealert(2)//\u2028")"),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("<h1>A&lt;b&gt;&amp;</h1>"), std::string::npos);
  EXPECT_NE(html.find("let left = 5;"), std::string::npos);

  std::set<std::string> sentences;
  const PageFailure kinds[] = {PageFailure::no_network,  PageFailure::host_not_found,
                               PageFailure::refused,     PageFailure::timed_out,
                               PageFailure::certificate, PageFailure::process_ended,
                               PageFailure::other};
  for (auto kind : kinds) {
    const std::string page = shell::own_page_html({kind, "", "P", "http://app.test/", {}});
    const auto at = page.find("<p id=\"what\">");
    ASSERT_NE(at, std::string::npos);
    sentences.insert(page.substr(at, page.find("</p>", at) - at));
    EXPECT_NE(page.find("let left = null;"), std::string::npos);
  }
  EXPECT_EQ(sentences.size(), std::size(kinds));
}

// A few seconds first, each failed try twice as long, up to a minute; a
// failure that is not a try of the page's own starts over. The network's
// reports within a few seconds of the try they started make no new one.
TEST(RetrySchedule, WidensToAMinuteAndTakesOneTryPerBurstOfNetworkReports) {
  using namespace std::chrono_literals;
  shell::RetrySchedule s;
  std::vector<long long> waits;
  waits.push_back(s.failed(false).count());
  for (int i = 0; i < 6; ++i) waits.push_back(s.failed(true).count());
  waits.push_back(s.failed(false).count());
  EXPECT_EQ(waits, (std::vector<long long>{5, 10, 20, 40, 60, 60, 60, 5}));

  const auto t = shell::RetrySchedule::Clock::now();
  std::vector<bool> tries;
  for (auto at : {0ms, 10ms, 500ms, 2999ms, 3000ms, 3100ms, 9000ms})
    tries.push_back(s.network_back(t + at));
  EXPECT_EQ(tries, (std::vector<bool>{true, false, false, false, true, false, true}));
  s.reset();
  EXPECT_TRUE(s.network_back(t + 9001ms));
}

}  // namespace
