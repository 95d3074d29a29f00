// The rule list at start-up is in force before the page's first script,
// whether it is compiled afresh, kept from the last start, or what was kept
// is damaged, cut short, unreadable or refused by the engine; and when the
// cache cannot be written. Each start is a process of its own (this test
// run again with --start), on a home the case prepares, through a loopback
// proxy that logs each request; the first script's move to another host
// must reach the system's handler and never the network.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/context.h"
#include "engine.h"
#include "harness.h"
#include "opener/opener.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "src/lib/startup.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int kBoundMs = 15000;
constexpr const char* kRecordVar = "VELMORA_TEST_RECORD";
constexpr const char* kMoved = "http://foreign.test/first";

// The application moves away in its first script.
constexpr const char* kPage = R"html(<!doctype html><title>hosted</title>
<script>
if (location.hostname === 'workbay.velmora.com' && location.pathname === '/')
  location.href = 'http://foreign.test/first';
</script>
)html";

// The started program: its window on the application until the first
// script's move has reached the system's handler and a later request of
// the page has reached the proxy; prints what it saw.
int start(const std::string& record) {
  shell::AppBuilder builder;
  builder.plugin(opener::init());
  std::string outcome = "not handed";
  builder.setup([&](shell::App& app) -> shell::Result<void> {
    if (auto r = app::setup(app, "http://workbay.velmora.com/"); !r) return r;
    GtkWindow* window = first_window();
    WebKitWebView* view = view_in(window);
    wait_until([&record] { return !recorded(record).empty(); }, kBoundMs,
               [&outcome, window, view](bool handed) {
                 if (!handed) return gtk_window_destroy(window);
                 call_js(view, "const r = await fetch('/fence'); return 'fenced ' + r.status;", "",
                         [&outcome, window](std::string r) {
                           outcome = r;
                           gtk_window_destroy(window);
                         });
               });
    return {};
  });
  auto run =
      std::move(builder).run(config::create_context({}).value(), shell::make_platform_backend());
  std::printf("outcome: %s\n", outcome.c_str());
  std::fflush(stdout);
  return run ? 0 : 1;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string sha256(const std::string& bytes) {
  char* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = hex;
  g_free(hex);
  return out;
}

struct Home {
  TempDir dir;
  fs::path rules() const {
    return fs::path(dir.path()) / "cache" / VELMORA_IDENTIFIER / "navigation-rules";
  }
  // The folder the list is kept in, and the engine's files in it.
  fs::path kept() const {
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(rules(), e))
      if (entry.is_directory()) return entry.path();
    return {};
  }
  std::vector<fs::path> compiled() const {
    std::vector<fs::path> out;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(kept(), e))
      if (entry.path().filename() != "seal") out.push_back(entry.path());
    return out;
  }
};

// What a file is, to tell a kept one from one written again.
std::string identity(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return "gone";
  return std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

class StartRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XServer(false);
    proxy_ = new ProxyRecorder(kPage);
  }
  static void TearDownTestSuite() {
    delete proxy_;
    delete x_;
  }

  // One start on `home`: it ends by itself, the move reached the handler
  // once, and no request reached the other host.
  void start_on(const Home& home, const std::string& when) {
    ASSERT_TRUE(x_->ok());
    const std::string record = home.dir.path() + "/record-" + when + ".txt";
    register_url_recorder(home.dir, record);
    auto env = session_env(x_->display(), home.dir);
    env["http_proxy"] = env["https_proxy"] = proxy_->url();
    env[kRecordVar] = record;
    env["TMPDIR"] = home.dir.path() + "/tmp";
    fs::create_directories(env["TMPDIR"]);
    const std::size_t before = proxy_->requests().size();
    Process p("/proc/self/exe", {"--start"}, env);
    const auto exit = p.wait(std::chrono::milliseconds(45000));
    ASSERT_TRUE(exit) << when << ": did not end\n" << p.stderr_text();
    EXPECT_EQ(exit->status, 0) << when << "\n" << p.stderr_text();
    EXPECT_NE(p.stdout_text().find("outcome: fenced 200"), std::string::npos)
        << when << ": " << p.stdout_text() << p.stderr_text();
    EXPECT_EQ(recorded(record), std::vector<std::string>{kMoved}) << when;
    const auto all = proxy_->requests();
    std::string seen;
    for (std::size_t i = before; i < all.size(); ++i) seen += all[i] + "\n";
    EXPECT_EQ(seen.find("foreign.test"), std::string::npos) << when << ":\n" << seen;
    EXPECT_NE(seen.find("/fence"), std::string::npos) << when << ":\n" << seen;
    // The temporary folder of a list that could not be kept goes with the run.
    std::string left;
    for (const auto& e : fs::recursive_directory_iterator(env["TMPDIR"]))
      left += e.path().string() + "\n";
    EXPECT_EQ(left, "") << when;
  }

  static XServer* x_;
  static ProxyRecorder* proxy_;
};

XServer* StartRules::x_ = nullptr;
ProxyRecorder* StartRules::proxy_ = nullptr;

TEST_F(StartRules, CompiledOnceThenKeptFromTheLastStart) {
  Home home;
  start_on(home, "first");
  const auto files = home.compiled();
  ASSERT_FALSE(files.empty());
  std::map<fs::path, std::string> was;
  for (const auto& f : files) was[f] = identity(f);
  start_on(home, "second");
  for (const auto& f : files) EXPECT_EQ(identity(f), was[f]) << f << " compiled again";
}

// What an earlier start left, spoilt after it: each is compiled afresh.
struct Spoilt {
  const char* name;
  std::function<void(const Home&)> spoil;
};

void PrintTo(const Spoilt& s, std::ostream* os) {
  *os << s.name;
}

void each_compiled(const Home& home, const std::function<void(const fs::path&)>& f) {
  for (const auto& p : home.compiled()) f(p);
}

const std::vector<Spoilt> kSpoilt = {
    {"damaged",
     [](const Home& h) {
       each_compiled(h, [](const fs::path& p) {
         std::string bytes = read(p);
         for (std::size_t i = bytes.size() / 3; i < bytes.size(); i += 7) bytes[i] ^= 0x5a;
         write(p, bytes);
       });
     }},
    {"cut short",
     [](const Home& h) {
       each_compiled(h, [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); });
     }},
    {"unreadable",
     [](const Home& h) {
       each_compiled(h, [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/nonexistent/list", p);
       });
     }},
    // Sealed as this version seals, but not a list this engine reads: a
    // file another version wrote where this one keeps its list.
    {"another version's, sealed",
     [](const Home& h) {
       std::string seal;
       each_compiled(h, [&seal](const fs::path& p) {
         const std::string bytes(fs::file_size(p), '\x17');
         write(p, bytes);
         seal += p.filename().string() + " " + std::to_string(bytes.size()) + " " + sha256(bytes) +
                 "\n";
       });
       write(h.kept() / "seal", seal);
     }},
};

class SpoiltList : public StartRules, public ::testing::WithParamInterface<Spoilt> {};

TEST_P(SpoiltList, IsCompiledAfreshAndTheRulesHold) {
  Home home;
  start_on(home, "first");
  const auto files = home.compiled();
  ASSERT_FALSE(files.empty());
  std::map<fs::path, std::string> good;
  for (const auto& f : files) good[f] = read(f);
  GetParam().spoil(home);
  start_on(home, "spoilt");
  // Written again as the engine compiles it, and kept for the next start.
  for (const auto& f : home.compiled()) {
    EXPECT_FALSE(fs::is_symlink(f)) << f;
    EXPECT_EQ(read(f), good[f]) << f;
  }
  EXPECT_EQ(home.compiled().size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(EarlierStart, SpoiltList, ::testing::ValuesIn(kSpoilt),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// The cache cannot be written (its place is taken by a file, which even
// root cannot write through): the program starts, the rules hold.
TEST_F(StartRules, CacheThatCannotBeWrittenStillStartsWithTheRules) {
  Home home;
  fs::create_directories(home.rules().parent_path());
  write(home.rules(), "not a folder");
  start_on(home, "unwritable");
  EXPECT_EQ(read(home.rules()), "not a folder");
}

// Lists kept for another source (an earlier version of the program) go once
// this one is kept.
TEST_F(StartRules, ListsOfOtherSourcesGo) {
  Home home;
  fs::create_directories(home.rules() / std::string(64, 'a'));
  write(home.rules() / std::string(64, 'a') / "ContentRuleList-top-level", "old");
  write(home.rules() / "ContentRuleList-top-level", "older layout");
  start_on(home, "first");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(home.rules()))
    left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(home.kept().filename().string().size(), 64u);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--start") == 0) {
    const char* record = std::getenv(kRecordVar);
    return record ? start(record) : 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
