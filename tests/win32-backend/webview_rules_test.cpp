#include "shell/win32/webview_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/bridge/bridge.h"
#include "shell/local/local.h"

namespace {

using shell::win32::local_request_url;
using shell::win32::reason_phrase;
using shell::win32::response_headers;

// What the engine may ask for under the filter, and what the local handler
// is then given; nothing where the request is not on the local origin.
TEST(WebviewRules, LocalRequestsReachTheHandlerInTheOwnForm) {
  struct Case {
    const char* request;
    std::optional<std::string> own_form;
  } cases[] = {
      {"http://velmora.localhost/", "velmora://localhost/"},
      {"http://velmora.localhost", "velmora://localhost/"},
      {"http://velmora.localhost/index.html?a=b#c", "velmora://localhost/index.html?a=b#c"},
      {"http://VELMORA.localhost/index%2Ehtml", "velmora://localhost/index%2Ehtml"},
      {"http://velmora.localhost/a/../b/./c", "velmora://localhost/b/c"},
      {"http://velmora.localhost:80/x", "velmora://localhost/x"},  // the default port is no port
      {"http://velmora.localhost:8080/x", std::nullopt},
      {"https://velmora.localhost/x", std::nullopt},
      {"http://velmora.localhost.evil.test/x", std::nullopt},
      {"http://evil.test/velmora.localhost/", std::nullopt},
      {"http://xvelmora.localhost/", std::nullopt},
      {"velmora://localhost/x", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_request_url(c.request), c.own_form) << c.request;
}

// Every request the filter lets through and the handler accepts is one that
// the bridge counts as local, so the two never disagree about the origin.
TEST(WebviewRules, TheFilterCoversTheOriginTheBridgeCallsLocal) {
  const std::string filter = shell::win32::local_request_filter();
  ASSERT_EQ(filter.back(), '*');
  const std::string request = filter.substr(0, filter.size() - 1) + "page.html";
  ASSERT_TRUE(local_request_url(request)) << request;
  EXPECT_EQ(shell::bridge::origin_of(request).kind, shell::acl::CallOrigin::Kind::local) << request;
}

// The handler's own answer, as the engine is to be given it.
TEST(WebviewRules, ResponseHeadersAsTheEngineTakesThem) {
  shell::AssetTable none;
  shell::local::Response r =
      shell::local::handle_request(none, "velmora://localhost/x", "https://workbay.velmora.com");
  ASSERT_EQ(r.status, 500);
  EXPECT_EQ(reason_phrase(r.status), "Internal Server Error");
  EXPECT_EQ(response_headers(r),
            "Access-Control-Allow-Origin: https://workbay.velmora.com\n"
            "Content-Type: text/plain");
}

TEST(WebviewRules, HeadersThatWouldBreakTheBlockAreLeftOut) {
  shell::local::Response r;
  r.headers = {{"Content-Type", "text/html"},
               {"X-Split", "a\r\nSet-Cookie: b"},
               {"Bad Name", "v"},
               {"", "v"},
               {"X-Colon:", "v"},
               {"X-Nul", std::string("a\0b", 3)},
               {"X-Empty", ""},
               {"Access-Control-Allow-Origin", "null"}};
  EXPECT_EQ(response_headers(r),
            "Content-Type: text/html\nX-Empty: \nAccess-Control-Allow-Origin: null");
  EXPECT_EQ(response_headers(shell::local::Response{}), "");
}

TEST(WebviewRules, ReasonPhrases) {
  struct Case {
    int status;
    const char* reason;
  } cases[] = {{200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}, {299, ""}};
  for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.status), c.reason) << c.status;
}

}  // namespace
