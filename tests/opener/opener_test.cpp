#include <gtest/gtest.h>

#include "config/context.h"
#include "config/navigation_table.h"
#include "opener/opener.h"

namespace {

using shell::acl::GrantEntry;

TEST(OpenUrlScope, TheBuiltInScopeAdmitsWebMailAndTelephoneAddressesOnly) {
  const auto ctx = config::create_context({}).value();
  const auto& table = ctx.permissions;
  const auto& grants = table.allowed.at("plugin:opener|open_url");
  struct Case {
    const char* url;
    std::optional<std::string> with;
    const char* error;  // nullptr: allowed
  };
  const Case cases[] = {
      {"https://example.com/", std::nullopt, nullptr},
      {"http://example.com/a?b#c", std::nullopt, nullptr},
      {"mailto:someone@example.com", std::nullopt, nullptr},
      {"tel:+15551234", std::nullopt, nullptr},
      {"HTTPS://example.com/", std::nullopt, "Not allowed to open url HTTPS://example.com/"},
      {"https://example.com/", std::string("firefox"),
       "Not allowed to open url https://example.com/ with firefox"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {" https://example.com/", std::nullopt, "Not allowed to open url  https://example.com/"},
      {"", std::nullopt, "Not allowed to open url "},
  };
  for (const auto& c : cases) {
    auto r = opener::check_scope(table, grants, c.url, c.with);
    if (c.error) {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().message, c.error);
    } else {
      EXPECT_TRUE(r) << c.url << ": " << r.error().message;
    }
  }
}

TEST(OpenUrlScope, DenyEntriesWinAndProgramRulesFit) {
  using nlohmann::json;
  shell::acl::PermissionTable table;
  table.global_scopes["opener"] = {
      {json{{"url", "https://*"}}, json{{"url", "mailto:*"}, {"app", true}},
       json{{"url", "tel:*"}, {"app", "dialer"}}, json{{"url", "ftp://*"}, {"app", false}},
       json{{"path", "/tmp/*"}}},
      {json{{"url", "https://blocked.test/*"}}}};
  table.command_scopes[7] = {{json{{"url", "file:///srv/*"}}}, {}};
  GrantEntry with_scope;
  with_scope.scope = 7;
  const std::vector<GrantEntry> grants{with_scope};
  struct Case {
    const char* url;
    std::optional<std::string> with;
    bool allowed;
  };
  const Case cases[] = {
      {"https://ok.test/", std::nullopt, true},
      {"https://blocked.test/x", std::nullopt, false},
      {"https://ok.test/", std::string("browser"), false},  // default rule: no program
      {"mailto:a@b", std::nullopt, true},
      {"mailto:a@b", std::string("mailer"), true},  // yes: with or without
      {"tel:1", std::string("dialer"), true},
      {"tel:1", std::string("other"), false},
      {"tel:1", std::nullopt, false},
      {"ftp://x/", std::nullopt, false},         // no: never
      {"/tmp/file", std::nullopt, false},        // path entries never match a URL
      {"file:///srv/data", std::nullopt, true},  // the command's own scope
  };
  for (const auto& c : cases)
    EXPECT_EQ(opener::check_scope(table, grants, c.url, c.with).ok(), c.allowed) << c.url;
}

TEST(OpenOperation, HandsTheSystemOnlyAParsedUrlsSerialization) {
  std::vector<std::string> handed;
  opener::Opener o([&](const std::string& url) -> shell::Result<void> {
    handed.push_back(url);
    return {};
  });
  EXPECT_TRUE(o.open("https://example.com/a\"b c"));
  EXPECT_TRUE(o.open("mailto:x@example.com?subject=a b"));
  EXPECT_TRUE(o.open("https://EXAMPLE.com"));
  EXPECT_EQ(handed, (std::vector<std::string>{"https://example.com/a%22b%20c",
                                              "mailto:x@example.com?subject=a%20b",
                                              "https://example.com/"}));
  auto refused = o.open("https://exa mple.com/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Not allowed to open url https://exa mple.com/");
  EXPECT_EQ(handed.size(), 3u);
}

// The routed schemes are the navigation table's external ones, unless the
// options name others; no script when clicks are not routed.
TEST(LinkClickScript, RoutesTheNavigationTablesExternalSchemes) {
  const std::string shipped =
      opener::link_click_script(config::navigation_table().external_schemes);
  EXPECT_NE(
      shipped.find("if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;"),
      std::string::npos)
      << shipped;
  EXPECT_EQ(opener::init()->page_scripts(), std::vector<std::string>{shipped});
  EXPECT_EQ(opener::init({.link_schemes = {"ftp"}})->page_scripts(),
            std::vector<std::string>{opener::link_click_script({"ftp"})});
  EXPECT_NE(opener::link_click_script({"ftp"}), shipped);
  EXPECT_TRUE(opener::init({.route_link_clicks = false})->page_scripts().empty());
}

// Each scheme is one string literal of the script, whatever it holds.
TEST(LinkClickScript, WritesEachSchemeAsAScriptStringLiteral) {
  struct Case {
    std::vector<std::string> schemes;
    const char* list;
  };
  const Case cases[] = {
      {{"https"}, R"(['https:'])"},
      {{"a", "b"}, R"(['a:', 'b:'])"},
      {{}, "[]"},
      {{"it's"}, R"(['it\'s:'])"},
      {{"say \"x\""}, R"(['say "x":'])"},
      {{"back\\slash"}, R"(['back\\slash:'])"},
      {{"line\nbreak\u2028"}, R"(['line\nbreak\u2028:'])"},
      {{"\u00e9"}, R"(['\u00e9:'])"},
      {{"\xff"}, R"(['\ufffd:'])"},  // broken UTF-8
      {{"']); alert(1); (['"}, R"(['\']); alert(1); ([\':'])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string script = opener::link_click_script(c.schemes);
    EXPECT_NE(script.find(std::string("if (!") + c.list + ".includes(url.protocol)) return;"),
              std::string::npos)
        << script;
  }
}

}  // namespace
