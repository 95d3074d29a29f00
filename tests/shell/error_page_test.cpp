#include <gtest/gtest.h>

#include <set>

#include "expected_texts.h"
#include "shell/gtk/error_page.h"
#include "shell/gtk/user_texts.h"

namespace {

using shell::gtk::LoadFailure;
namespace texts = shell::gtk::user_texts;
using velmora::test::expected_text;

// Which engine errors are the network's, and which the window keeps quiet
// about because they are its own decisions or no failure at all.
TEST(ErrorPage, OnlyTheNetworksFailuresAreShown) {
  struct Case {
    GQuark domain;
    int code;
    std::optional<LoadFailure> kind;
  };
  constexpr int kContentBlocked = 104;
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::refused},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::timed_out},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::no_network},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::no_network},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, LoadFailure::host_not_found},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, LoadFailure::other},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::host_not_found},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::host_not_found},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::certificate},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailure::other},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadFailure::other},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, std::nullopt},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, std::nullopt},
      {WEBKIT_POLICY_ERROR, kContentBlocked, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       std::nullopt},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, std::nullopt},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(shell::gtk::network_failure(error), c.kind)
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_EQ(shell::gtk::network_failure(nullptr), std::nullopt);
}

// The engine's text and the product's name are text, never markup, on a
// page in the user's language and its direction, whose every kind has its
// own sentence.
TEST(ErrorPage, EscapedInTheUsersLanguageAndOneSentencePerKind) {
  const std::string hostile = R"x(<img src=x onerror="alert(1)"> & 'q' </small><script>)x";
  const std::string html = shell::gtk::error_page_html(LoadFailure::refused, hostile, "A<b>&");
  EXPECT_NE(
      html.find(std::string("<html lang=\"") + (velmora::test::expects_arabic() ? "ar" : "en") +
                "\" dir=\"" + velmora::test::expected_direction() + "\">"),
      std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; &#39;q&#39; "
                      "&lt;/small&gt;&lt;script&gt;"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("<h1>A&lt;b&gt;&amp;</h1>"), std::string::npos);
  EXPECT_NE(html.find(expected_text(texts::kRefused)), std::string::npos);

  struct Case {
    LoadFailure kind;
    std::string sentence;
    bool retries_by_itself;
  };
  const Case cases[] = {
      {LoadFailure::no_network, expected_text(texts::kNoNetwork), true},
      {LoadFailure::host_not_found, expected_text(texts::kHostNotFound), true},
      {LoadFailure::refused, expected_text(texts::kRefused), true},
      {LoadFailure::timed_out, expected_text(texts::kTimedOut), true},
      {LoadFailure::certificate, expected_text(texts::kCertificate), true},
      {LoadFailure::other, expected_text(texts::kOtherFailure), true},
      {LoadFailure::process_ended, expected_text(texts::kProcessEnded), false},
  };
  std::set<std::string> sentences;
  for (const auto& c : cases) {
    const std::string page = shell::gtk::error_page_html(c.kind, "", "P");
    EXPECT_NE(page.find(std::string("<p id=\"what\">") + c.sentence + "</p>"), std::string::npos)
        << static_cast<int>(c.kind);
    EXPECT_EQ(page.find(expected_text(texts::kRetriesByItself)) != std::string::npos,
              c.retries_by_itself)
        << static_cast<int>(c.kind);
    EXPECT_NE(page.find(expected_text(texts::kRetry)), std::string::npos);
    sentences.insert(c.sentence);
  }
  EXPECT_EQ(sentences.size(), std::size(cases));
}

}  // namespace
