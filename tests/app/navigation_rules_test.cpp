// The content rules that stop refused top-level documents before their
// request, against the navigation table they are made from: over hostile
// addresses in the serialized form the engine matches, "blocked by the
// rules" is "not loaded by the policy".

#include <gtest/gtest.h>

#include "config/navigation_table.h"
#include "content_rules.h"
#include "opener/opener.h"
#include "recording_backend.h"
#include "shell/gtk/navigation_rules.h"
#include "shell/local/local.h"
#include "src/lib/startup.h"

namespace {

const char* const kAddresses[] = {
    // The two hosts, any scheme, port, case, path, query or fragment.
    "https://workbay.velmora.com/",
    "http://workbay.velmora.com/a/b?c=d#e",
    "https://WORKBAY.Velmora.COM:8443/x",
    "http://workbay.velmora.com:80/",
    "https://workbay.velmora.app/",
    "https://workbay.velmora.com?q",
    "https://workbay.velmora.com#f",
    "wss://workbay.velmora.com/socket",
    "ftp://workbay.velmora.com/",
    "velmora-other://workbay.velmora.com/x",
    "velmora-other://workbay.velmora.com",
    // A host that is not special keeps its case; the table's is lower case.
    "foo://Workbay.velmora.com/",
    "foo://WORKBAY.VELMORA.APP/x",
    "velmora-other://workbay.velmora.COM",
    "FOO://workbay.velmora.com/",
    "ABOUT:blank",
    "Data:,x",
    "file://workbay.velmora.com/share",
    "https://workbay%2Evelmora%2Ecom/",
    "https://work\tbay.velmora.com/",
    "https://ｗｏｒｋｂａｙ.velmora.com/",
    // User information, allowed or looking like the host.
    "https://user:pass@workbay.velmora.com/",
    "https://a@b@workbay.velmora.com/",
    "https://workbay.velmora.com@evil.test/",
    "https://workbay.velmora.com:443@evil.test/",
    "https://evil.test\\@workbay.velmora.com/",
    "velmora-other://evil.test\\@workbay.velmora.com/",
    // The host elsewhere in the address, or nearly the host.
    "https://evil.test/workbay.velmora.com",
    "https://evil.test/?workbay.velmora.com/",
    "https://evil.test/#workbay.velmora.com",
    "https://evil.test/x/https://workbay.velmora.com/",
    "https://workbay.velmora.com./",
    "https://app.workbay.velmora.com/",
    "https://workbay.velmora.com.evil.test/",
    "https://workbay.velmora.community/",
    "https://workbayxvelmora.com/",
    "https://workbay-velmora.com/",
    "https://xworkbay.velmora.com/",
    "https://workbay.velmora.com\n.evil.test/",
    "https://workbay.velmora.co/",
    "https://bücher.example/",
    "https://workbаy.velmora.com/",  // a Cyrillic а
    "https://[::1]/workbay.velmora.com",
    "https://0x7f.1/",
    // In-window schemes, and the others.
    "about:blank",
    "data:text/html,https://workbay.velmora.com/",
    "blob:https://workbay.velmora.com/1234",
    "blob:https://evil.test/1234",
    "velmora://localhost/index.html",
    "asset://localhost/x",
    "aboutx:blank",
    "xdata:text/html,x",
    "mailto:someone@workbay.velmora.com",
    "mailto://workbay.velmora.com/",
    "tel:+15551234",
    "file:///etc/passwd",
    "javascript:alert(1)//https://workbay.velmora.com/",
    "view-source:https://workbay.velmora.com/",
};

// Registers an opener that opens nothing.
class NoOpener final : public shell::Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  shell::Result<void> initialize(shell::App& app) override {
    app.manage(opener::Opener([](const std::string&) -> shell::Result<void> { return {}; }));
    return {};
  }
};

// Rules and policy over kAddresses and `more`; both sides of the table are
// reached (at least `least_loaded` addresses kept), or the comparison shows
// little.
void expect_agreement(const shell::NavigationTable& table, const std::string& json,
                      const shell::NavigationHook& hook, std::vector<const char*> more = {},
                      int least_loaded = 1, bool local_kept_out = false) {
  const test::TopLevelRules rules(json);
  std::vector<const char*> addresses(std::begin(kAddresses), std::end(kAddresses));
  addresses.insert(addresses.end(), more.begin(), more.end());
  int loaded = 0;
  for (const char* address : addresses) {
    auto url = shell::url::Url::parse(address);
    ASSERT_TRUE(url) << address;
    const std::string serialized(url->href());
    SCOPED_TRACE(address + std::string(" as ") + serialized);
    const bool loads = shell::stays_in_window(table, *url);
    // The local origin is the policy's to load, yet never the window's document.
    const bool shown = loads && !(local_kept_out && shell::local::is_local_origin(*url));
    loaded += shown;
    EXPECT_EQ(rules.blocks(serialized), !shown);
    if (hook) {
      EXPECT_EQ(hook(*url).loads(), loads);
    }
  }
  EXPECT_GE(loaded, least_loaded);
  EXPECT_GT(static_cast<int>(addresses.size()) - loaded, 0);
}

// The program's window: the table it carries, the hook it runs and the rules
// the backend makes from that table agree.
TEST(TopLevelRules, BlockExactlyWhatThePolicyDoesNotLoad) {
  auto log = std::make_shared<test::BackendLog>();
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<NoOpener>());
  builder.setup([](shell::App& a) { return app::setup(a); });
  ASSERT_TRUE(
      std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(log)));
  ASSERT_EQ(log->windows.size(), 1u);
  const auto& attrs = log->windows[0]->attributes();
  ASSERT_TRUE(attrs.navigation_table);
  EXPECT_EQ(*attrs.navigation_table, config::navigation_table());
  // Both sides of the table are there.
  expect_agreement(
      *attrs.navigation_table,
      shell::gtk::top_level_rules(*attrs.navigation_table, shell::local::origin_own_form()),
      attrs.on_navigation,
      {"velmora://localhost", "velmora://localhost:1/", "velmora://x@localhost/"}, 11, true);
}

// Other tables: the rules follow the one they are made from, hosts compared
// as written (a host that is not special may hold capitals and '*').
TEST(TopLevelRules, FollowTheTableTheyAreMadeFrom) {
  const shell::NavigationTable tables[] = {
      {{"ftp", "view-source"}, {"https"}, {"example.com", "Opaque.Host", "a*b", "[::1]"}},
      {{}, {}, {"workbay.velmora.app"}},
      {{"about", "https"}, {}, {}},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(shell::gtk::top_level_rules(table));
    expect_agreement(table, shell::gtk::top_level_rules(table), {},
                     {"https://example.com/", "foo://Opaque.Host/", "foo://opaque.host/",
                      "https://Opaque.Host/", "foo://a*b/", "foo://axb/", "http://[::1]:8/x",
                      "view-source:https://evil.test/", "ftp://evil.test/", "https://evil.test/"});
  }
}

// The engine takes no alternation, quantified counts or look-arounds.
TEST(TopLevelRules, KeepToTheExpressionsTheEngineCompiles) {
  for (const auto& rule :
       nlohmann::json::parse(shell::gtk::top_level_rules(config::navigation_table()))) {
    const std::string filter = rule["trigger"]["url-filter"];
    SCOPED_TRACE(filter);
    EXPECT_EQ(filter.find('|'), std::string::npos);
    EXPECT_EQ(filter.find('{'), std::string::npos);
    EXPECT_EQ(filter.find("(?"), std::string::npos);
  }
}

}  // namespace
