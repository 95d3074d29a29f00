// The navigation policy over the addresses a page can produce.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "config/navigation_table.h"
#include "opener/opener.h"
#include "recording_backend.h"
#include "shell/local/local.h"
#include "src/lib/startup.h"

namespace {

// Registers an Opener whose system call records instead of opening.
class RecordingOpener final : public shell::Plugin {
 public:
  explicit RecordingOpener(std::vector<std::string>* opened) : opened_(opened) {}
  std::string_view name() const override { return "opener"; }
  shell::Result<void> initialize(shell::App& app) override {
    app.manage(opener::Opener([this](const std::string& url) -> shell::Result<void> {
      opened_->push_back(url);
      return shell::fail_with("no handler");  // a failure the policy must ignore
    }));
    return {};
  }

 private:
  std::vector<std::string>* opened_;
};

struct Case {
  const char* address;
  bool loads;
  const char* opened;  // what the system is handed, if anything
};

const Case kCases[] = {
    // The application's hosts, with any path, query, fragment, scheme or port.
    {"https://workbay.velmora.com/", true, nullptr},
    {"https://workbay.velmora.com/a/b?c=d#e", true, nullptr},
    {"http://workbay.velmora.com/", true, nullptr},
    {"https://workbay.velmora.com:8443/", true, nullptr},
    {"https://WORKBAY.Velmora.COM/", true, nullptr},
    {"wss://workbay.velmora.com/socket", true, nullptr},
    {"https://workbay.velmora.app/x", true, nullptr},
    // An ASCII host stays as written, A-label or not: another host.
    {"https://xn--workbay-.velmora.com/", false, "https://xn--workbay-.velmora.com/"},
    // Beside a label that needs converting, the A-label is checked: no URL.
    {"https://xn--workbay-.velm\xC3\xB6ra.com/", false, nullptr},
    // In-window schemes.
    {"about:blank", true, nullptr},
    {"data:text/html,hi", true, nullptr},
    {"blob:https://workbay.velmora.com/1234", true, nullptr},
    {"velmora://localhost/index.html", true, nullptr},
    {"asset://localhost/x", true, nullptr},
    // Elsewhere: handed to the system, as the parser serializes it.
    {"https://example.com/", false, "https://example.com/"},
    {"mailto:someone@example.com", false, "mailto:someone@example.com"},
    {"tel:+15551234", false, "tel:+15551234"},
    {"https://workbay.velmora.com./", false, "https://workbay.velmora.com./"},
    {"https://app.workbay.velmora.com/", false, "https://app.workbay.velmora.com/"},
    {"https://workbay.velmora.com@evil.test/", false, "https://workbay.velmora.com@evil.test/"},
    {"https://evil.test/workbay.velmora.com", false, "https://evil.test/workbay.velmora.com"},
    {"https://evil.test/#workbay.velmora.com", false, "https://evil.test/#workbay.velmora.com"},
    {"https://evil.test\\@workbay.velmora.com/", false, "https://evil.test/@workbay.velmora.com/"},
    {"https://work\tbay.velmora.com/", true, nullptr},  // tabs and newlines are dropped
    {"https://workbay.velmora.com\n.evil.test/", false, "https://workbay.velmora.com.evil.test/"},
    {"https://workbay%2Evelmora%2Ecom/", true, nullptr},
    {"https://0x7f.1/", false, "https://127.0.0.1/"},
    {"http://2130706433/", false, "http://127.0.0.1/"},
    {"https://bücher.example/", false, "https://xn--bcher-kva.example/"},
    {"https://example.com/a b\"c", false, "https://example.com/a%20b%22c"},
    // Neither kept nor handed off.
    {"file:///etc/passwd", false, nullptr},
    {"javascript:alert(1)", false, nullptr},
    {"velmora-other://x/", false, nullptr},
    {"ftp://example.com/", false, nullptr},
    {"file://workbay.velmora.com/share", true, nullptr},  // the host test alone decides
    // A host that is not special keeps its case, and is compared as it is.
    {"foo://workbay.velmora.com/", true, nullptr},
    {"foo://Workbay.velmora.com/", false, nullptr},
    {"foo://workbay.velmora.APP/", false, nullptr},
    // No URL at all: cancelled, nothing opened.
    {"https://exa mple.com/", false, nullptr},
    {"", false, nullptr},
};

// Runs the program's set-up with a recording opener; `keep` holds the
// application past the run, so that its window's decisions can be asked.
bool run_program(const std::shared_ptr<test::BackendLog>& log, std::vector<std::string>& opened,
                 std::optional<shell::AppHandle>& keep) {
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<RecordingOpener>(&opened));
  builder.setup([&keep](shell::App& a) {
    keep = a.handle();
    return app::setup(a);
  });
  return static_cast<bool>(
      std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(log)));
}

// The policy's verdict for each address, and what its hand-off gives the
// system when the shell carries it out.
TEST(NavigationPolicy, DecidesEveryAddress) {
  using Kind = shell::NavigationVerdict::Kind;
  auto log = std::make_shared<test::BackendLog>();
  std::vector<std::string> opened;
  std::optional<shell::AppHandle> keep;
  ASSERT_TRUE(run_program(log, opened, keep));
  ASSERT_EQ(log->windows.size(), 1u);
  auto& window = *log->windows[0];
  const auto& policy = window.attributes().on_navigation;
  ASSERT_TRUE(policy);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    opened.clear();
    auto url = shell::url::Url::parse(c.address);
    // The local origin is never the window's document (below).
    if (!url || !shell::local::is_local_origin(*url)) {
      EXPECT_EQ(window.navigation_starting(c.address), c.loads);
    }
    EXPECT_TRUE(opened.empty()) << "opened inside the decision";
    if (!url) {
      EXPECT_FALSE(c.loads);
      EXPECT_FALSE(c.opened);
      continue;
    }
    auto verdict = policy(*url);
    EXPECT_EQ(verdict.kind, c.loads ? Kind::load : c.opened ? Kind::hand_off : Kind::cancel);
    if (verdict.hand_off) verdict.hand_off();
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
  }
}

// The table is compared byte for byte with serialized URLs, so each of its
// entries must be what the parser makes of it: a host given in capitals, or
// a scheme, would otherwise never match.
TEST(NavigationTable, TheProgramsIsWrittenAsUrlsSerializeIt) {
  const auto& table = config::navigation_table();
  ASSERT_FALSE(table.hosts.empty());
  for (const auto& host : table.hosts) {
    auto url = shell::url::Url::parse("https://" + host + "/");
    ASSERT_TRUE(url) << host;
    EXPECT_EQ(url->host(), host);
  }
  for (const auto& list : {table.in_window_schemes, table.external_schemes}) {
    for (const auto& scheme : list) {
      auto url = shell::url::Url::parse(scheme + ":x");
      ASSERT_TRUE(url) << scheme;
      EXPECT_EQ(url->scheme(), scheme);
    }
  }
}

// The hook follows the table it is given, not the program's.
TEST(NavigationPolicy, FollowsItsTable) {
  using Kind = shell::NavigationVerdict::Kind;
  const shell::NavigationTable table{{"ftp"}, {"foo"}, {"example.com", "Opaque.Host"}};
  std::vector<std::string> opened;
  std::optional<app::NavigationPolicy> policy;
  // Kept past the run: the hook is asked after it.
  std::optional<shell::AppHandle> keep;
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<RecordingOpener>(&opened));
  builder.setup([&](shell::App& a) -> shell::Result<void> {
    keep = a.handle();
    policy.emplace(a.handle(), table);
    return {};
  });
  ASSERT_TRUE(std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(
                                                           std::make_shared<test::BackendLog>())));
  ASSERT_TRUE(policy);
  const std::pair<const char*, Kind> cases[] = {
      {"ftp://evil.test/", Kind::load},
      {"https://example.com/x", Kind::load},
      {"bar://Opaque.Host/", Kind::load},
      {"bar://opaque.host/", Kind::cancel},
      {"https://workbay.velmora.com/", Kind::cancel},
      {"about:blank", Kind::cancel},
      {"foo:x", Kind::hand_off},
      {"mailto:someone@example.com", Kind::cancel},
  };
  for (const auto& [address, kind] : cases) {
    SCOPED_TRACE(address);
    auto verdict = (*policy)(*shell::url::Url::parse(address));
    EXPECT_EQ(verdict.kind, kind);
    if (verdict.hand_off) verdict.hand_off();
  }
  EXPECT_EQ(opened, std::vector<std::string>{"foo:x"});
}

// Without the opener's state the policy asks the program to stop, with the
// shell's text for it.
TEST(NavigationPolicy, WithoutTheOpenersStateAHandOffStopsTheProgram) {
  auto log = std::make_shared<test::BackendLog>();
  shell::AppBuilder builder;
  // Kept past the run: the window's decisions are asked after it.
  std::optional<shell::AppHandle> keep;
  builder.setup([&keep](shell::App& a) {
    keep = a.handle();
    return app::setup(a);
  });
  ASSERT_TRUE(
      std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(log)));
  ASSERT_EQ(log->windows.size(), 1u);
  auto verdict =
      log->windows[0]->attributes().on_navigation(*shell::url::Url::parse("https://example.com/"));
  EXPECT_EQ(verdict.kind, shell::NavigationVerdict::Kind::stop);
  EXPECT_TRUE(verdict.error.stops);
  EXPECT_NE(verdict.error.message.find("was asked for before it was registered"), std::string::npos)
      << verdict.error.message;
}

// The local origin in the form this platform serves is the policy's to
// load, yet never the main window's document: a top-level navigation there
// keeps the window's page. A frame known as one may still load it; on
// Linux, where frames are not told apart, none does. On Windows the served
// form is an http address, which the policy hands off.
TEST(NavigationPolicy, TheMainWindowNeverShowsTheLocalOrigin) {
  using Fact = shell::NavigationFact;
  auto log = std::make_shared<test::BackendLog>();
  std::vector<std::string> opened;
  std::optional<shell::AppHandle> keep;
  ASSERT_TRUE(run_program(log, opened, keep));
  auto& window = *log->windows[0];
  for (const std::string& address :
       {shell::local::origin() + "/", shell::local::origin() + "/index.html?x#y"}) {
    SCOPED_TRACE(address);
    auto url = shell::url::Url::parse(address);
    ASSERT_TRUE(url);
    ASSERT_TRUE(shell::local::is_local_origin(*url));
    EXPECT_FALSE(window.navigation_starting(address));
    // Where the engine cannot tell frames apart, the own form is refused at
    // once; the http form is a web address, refused at its response.
    EXPECT_EQ(window.navigation({address, Fact::Phase::asked, Fact::Frame::unknown}),
              shell::local::served_in_http_form() ? shell::EngineAnswer::go_on
                                                  : shell::EngineAnswer::stop);
    EXPECT_EQ(window.navigation({address, Fact::Phase::response, Fact::Frame::top}),
              shell::EngineAnswer::stop);
    Fact blocked{address, Fact::Phase::failed, Fact::Frame::top};
    blocked.blocked = true;
    EXPECT_EQ(window.navigation(blocked), shell::EngineAnswer::stop);
    EXPECT_EQ(window.navigation({address, Fact::Phase::asked, Fact::Frame::sub}),
              shell::EngineAnswer::go_on);
  }
}

}  // namespace
