// The real program under Wine with the stand-in runtime, around its start
// and its hand-offs to the system: the order of its first steps, the record
// it hands the system's shell from each thread, and the missing-runtime
// path in each way the runtime and the system report it.

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "handoffs.h"
#include "shell/platform/os_error.h"
#include "url_handlers.h"

namespace {

using namespace win32_test;
using nlohmann::json;

const std::string kLocalOrigin = "http://velmora.localhost";
const std::string kSetupFailed = "Failed to setup app: error encountered during setup hook: ";
const std::string kRuntimeMissing = "the WebView2 Runtime is not installed for the current user";
constexpr auto kTimeout = 120s;
// The shell's limit for an address, its terminating zero included
// (INTERNET_MAX_URL_LENGTH).
constexpr std::size_t kMaxUrl = 32 + 4 + 2048;

std::vector<json> read_lines(const std::wstring& path) {
  std::ifstream in(narrow(path), std::ios::binary);
  std::vector<json> out;
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

// The recorder as the handler of `schemes`, in this run's own prefix.
bool register_recorder(std::initializer_list<const wchar_t*> schemes) {
  return standin::register_handler(L"\"" + widen(VELMORA_RECORDER) + L"\" \"%1\"", schemes);
}

struct Outcome {
  bool started = false;
  std::optional<DWORD> status;
  std::string err;
  std::vector<json> log;
  std::vector<json> opened;           // the recorder's lines
  std::vector<std::wstring> dialogs;  // the texts of each dialog titled Error, closed with OK
  std::vector<std::wstring> boxes;    // and of each with the product's name

  // The log's lines of `kind`, with their place in the log.
  std::vector<std::pair<std::size_t, json>> of(const std::string& kind,
                                               std::optional<int> step = {}) const {
    std::vector<std::pair<std::size_t, json>> out;
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i].value("kind", "") == kind && (!step || log[i].value("step", -2) == *step))
        out.emplace_back(i, log[i]);
    return out;
  }
};

// The texts of a dialog and its controls, one after the other.
std::wstring dialog_text(HWND dialog) {
  std::wstring text;
  for (const auto& c : children_of(dialog)) text += c.text + L"\n";
  return text;
}

// A program that crashes ends at once instead of waiting for a debugger
// (in this run's own prefix).
bool no_crash_debugger() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const wchar_t none[] = L"velmora-no-debugger";
  LSTATUS set =
      RegSetValueExW(key, L"Debugger", 0, REG_SZ, reinterpret_cast<const BYTE*>(none), sizeof none);
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

// A copy of the program with the stand-in beside it plays `script`; with
// `early`, the stand-in is in the program from its entry point on. Every
// dialog titled Error is read and closed with OK.
Outcome run_program(const std::wstring& name, const json& script, bool early = false) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velmora-startup-" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = folder + L"\\velmora-workbay.exe";
  const std::wstring loader = folder + L"\\WebView2Loader.dll";
  const std::wstring log = folder + L"\\standin.log", opened = folder + L"\\opened";
  const std::wstring script_path = folder + L"\\script.json";
  DeleteFileW(log.c_str());
  CreateDirectoryW(opened.c_str(), nullptr);
  standin::clear_records(opened);
  Outcome run;
  if (!no_crash_debugger()) return run;
  if (!CopyFileW(widen(VELMORA_PROGRAM).c_str(), program.c_str(), FALSE) ||
      !CopyFileW(widen(VELMORA_STANDIN_LOADER).c_str(), loader.c_str(), FALSE))
    return run;
  std::ofstream(narrow(script_path), std::ios::binary) << script.dump();

  Setting s1(L"VELMORA_STANDIN_SCRIPT", script_path), s2(L"VELMORA_STANDIN_LOG", log),
      s3(L"VELMORA_URL_LOG", opened),
      s4(L"VELMORA_STANDIN_WAITER", std::to_wstring(GetCurrentProcessId()));
  {
    Child child(program, folder, false, early ? loader : std::wstring());
    run.started = child.ok();
    if (!run.started) return run;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      HWND d = find_window(child.pid(), L"#32770", L"Error");
      if (!d && (d = find_window(child.pid(), L"#32770", widen(VELMORA_PRODUCT_NAME))))
        run.boxes.push_back(dialog_text(d));
      else if (d)
        run.dialogs.push_back(dialog_text(d));
      if (d) {
        for (const auto& c : children_of(d))
          if (c.class_name == L"Button" && c.id == IDOK)
            PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(c.window));
        // Until it is gone.
        for (int i = 0; i < 100 && IsWindow(d); ++i) Sleep(50);
        if (IsWindow(d)) ADD_FAILURE() << "the dialog was still up 5 s after OK";
      }
      if ((run.status = child.wait(50ms))) break;
    }
    run.err = child.stderr_text();
  }
  // Each handler the program started has ended before its record is read.
  run.log = read_lines(log);
  auto handoffs = standin::collect_handoffs(run.log, opened, kTimeout);
  if (!handoffs.problems.empty()) ADD_FAILURE() << handoffs.problems;
  run.opened = std::move(handoffs.records);
  CopyFileW(log.c_str(), (widen(VELMORA_ARTIFACTS) + L"\\startup-" + name + L".log").c_str(),
            FALSE);
  return run;
}

json call(std::uint64_t id, const std::string& cmd, json args, const std::string& url) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}, {"url", url}};
}

// A foreign address of exactly `length` characters.
std::string address_of_length(std::size_t length) {
  std::string a = "https://foreign.test/";
  a.resize(length, 'a');
  return a;
}

// ---- the order of the first steps -----------------------------------------------

// The process is per-monitor aware before anything is sized: the default
// icon, read on the context thread, is read at the monitor's real size.
TEST(Startup, MakesTheProcessDpiAwareBeforeTheIconIsSized) {
  Outcome run = run_program(L"dpi", {{"steps", json::array({json{{"do", "close"}}})}}, true);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status) << "did not end";
  EXPECT_EQ(*run.status, 0u) << run.err;

  auto set = run.of("dpi_awareness_set");
  auto metrics = run.of("system_metric");
  ASSERT_FALSE(set.empty()) << "no SetProcessDpiAwarenessContext call was seen";
  ASSERT_EQ(metrics.size(), 2u) << "the large-icon size was not read once each way";
  // Wine makes a process per-monitor aware by itself and refuses the call
  // as made before; on Windows the call is what makes it so.
  const std::size_t asked = set.front().first;
  for (const auto& [at, line] : metrics) {
    SCOPED_TRACE(line.dump());
    EXPECT_GT(at, asked) << "the icon was sized before the awareness was set";
    EXPECT_EQ(line["awareness"], "per-monitor");
    // On the context thread, which started after the awareness was set.
    EXPECT_NE(line["thread"], set.front().second["thread"]);
  }
}

// ---- hand-offs ------------------------------------------------------------------

// A refused navigation is handed off after the engine's handler has
// returned, on the window's thread, which has a message loop; open_url on
// the task pool, which has none, waits for the shell to finish. Neither lets
// the shell show a message; an address past the shell's limit is not handed
// over and fails like a failed open; a scheme without a handler changes
// nothing and shows nothing.
TEST(HandOff, RunsAfterTheHandlerWithTheFlagsOfItsThread) {
  ASSERT_TRUE(register_recorder({L"http", L"https", L"mailto"}));  // no telephony handler
  const std::string local = kLocalOrigin + "/";
  // (Wine's own shell fails on addresses far shorter than the limit, so the
  // longest that passes is not played here.)
  const std::string too_long = address_of_length(kMaxUrl);
  json steps = json::array();
  auto add = [&](json step) {
    steps.push_back(std::move(step));
    return static_cast<int>(steps.size()) - 1;
  };
  auto navigate = [&](const std::string& uri) {
    return add({{"do", "navigate"}, {"uri", uri}, {"user", true}});
  };
  auto open_url = [&](std::uint64_t id, const std::string& url) {
    return add({{"do", "message"},
                {"source", local},
                {"string", call(id, "plugin:opener|open_url", {{"url", url}}, local).dump()},
                {"answer", id}});
  };
  const int plain = navigate("https://foreign.test/handoff");
  const int over_limit = navigate(too_long);
  const int no_handler = navigate("tel:+15551234");
  add({{"do", "document"}, {"uri", local}});
  const int pooled = open_url(51, "https://foreign.test/pool");
  // Answered once the shell has returned.
  const int pooled_over = open_url(52, too_long);
  add({{"do", "close"}});
  Outcome run = run_program(L"handoff", {{"steps", steps}});
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status) << "did not end";
  EXPECT_EQ(*run.status, 0u) << run.err;
  EXPECT_TRUE(run.dialogs.empty()) << "the shell showed: " << narrow(run.dialogs.front());
  for (const auto& [at, line] : run.of("wait_expired")) ADD_FAILURE() << line.dump();

  const unsigned kWindowThread = SEE_MASK_FLAG_NO_UI;
  const unsigned kWorker = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  struct Case {
    int step;
    std::optional<std::string> file;  // what the shell is handed
    bool window_thread;
    bool started;  // the handler ran
  } cases[] = {
      {plain, "https://foreign.test/handoff", true, true},
      {over_limit, std::nullopt, true, false},
      {no_handler, "tel:+15551234", true, false},
      {pooled, "https://foreign.test/pool", false, true},
      {pooled_over, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step));
    auto calls = run.of("shell_execute", c.step);
    if (!c.file) {
      EXPECT_TRUE(calls.empty()) << "handed over past the limit";
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    const json& call = calls[0].second;
    EXPECT_EQ(call["lpFile"], *c.file);
    EXPECT_EQ(call["ui_thread"], c.window_thread);
    EXPECT_EQ(call["fMask"], c.window_thread ? kWindowThread : kWorker);
    EXPECT_EQ(call["result"], c.started);
    if (c.window_thread) {
      // The engine logs its event once every handler has returned.
      auto starting = run.of("navigation_starting", c.step);
      ASSERT_EQ(starting.size(), 1u);
      EXPECT_TRUE(starting[0].second["cancelled"]);
      EXPECT_GT(calls[0].first, starting[0].first) << "handed over inside the engine's handler";
    }
  }
  // The page is told of the failed open in the system's words.
  const std::string too_long_text = shell::platform::os_error_text(ERROR_FILENAME_EXCED_RANGE);
  bool told = false;
  for (const auto& [at, reply] : run.of("reply"))
    told |= reply.value("text", "").find(too_long_text) != std::string::npos;
  EXPECT_TRUE(told) << "no answer carries \"" << too_long_text << "\"";
  EXPECT_EQ(run.opened.size(), 2u);
}

// ---- the missing-runtime path -----------------------------------------------------

// However the runtime is found missing, the user is told in a dialog titled
// Error, and once it is closed the program ends with the setup hook's
// message: when the system cannot make task dialogs, a message box says the
// same; when only environment creation finds the runtime missing, at once
// or through its handler, the dialog comes then.
TEST(MissingRuntime, EveryWayItIsReportedShowsTheDialog) {
  const std::wstring box_words[] = {
      L"The WebView2 Runtime was not found.\n\n",
      L"WebView2 download page (https://developer.microsoft.com/microsoft-edge/webview2/)",
      L"An installation under another user account does not count"};
  struct Case {
    const wchar_t* name;
    json script;
    const char* seen;  // the stand-in's line for the failure
    bool message_box;
  } cases[] = {
      {L"task-dialog-fails",
       {{"runtime", nullptr}, {"task_dialog", "fails"}},
       "task_dialog_failed",
       true},
      {L"environment-file-not-found",
       {{"environment_error", "file-not-found"}},
       "environment_failed",
       false},
      {L"environment-uninstalled-later",
       {{"environment_error", "product-uninstalled"}, {"environment_error_later", true}},
       "environment_failed",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    json script = c.script;
    script["steps"] = json::array();
    Outcome run = run_program(c.name, script);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.status) << "did not end";
    EXPECT_EQ(*run.status, 101u);
    EXPECT_EQ(run.err, kSetupFailed + kRuntimeMissing + "\r\n");
    EXPECT_EQ(run.of(c.seen).size(), 1u);
    ASSERT_EQ(run.dialogs.size(), 1u);
    const std::wstring& text = run.dialogs[0];
    if (c.message_box) {
      for (const auto& words : box_words)
        EXPECT_NE(text.find(words), std::wstring::npos) << narrow(words) << " in " << narrow(text);
    } else {
      // The task dialog, with its link.
      EXPECT_NE(text.find(L"The WebView2 Runtime was not found"), std::wstring::npos);
      EXPECT_NE(text.find(L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"),
                std::wstring::npos)
          << narrow(text);
    }
  }
}

// ---- the data folder -----------------------------------------------------------

// A data folder the engine cannot make (a file in its place, WebView2.idl
// 8595: "User data folder cannot be created because a file with the same
// name already exists"): the user is told in a box with the product's name
// that shows the line standard error gets, and the program ends with 101.
TEST(DataFolder, OneThatCannotBeMadeIsToldThenFails) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base = std::wstring(temp) + L"velmora-startup-file-folder";
  CreateDirectoryW(base.c_str(), nullptr);
  const std::wstring in_place = base + L"\\" + widen(VELMORA_IDENTIFIER);
  RemoveDirectoryW(in_place.c_str());
  std::ofstream(narrow(in_place), std::ios::binary) << "not a folder";
  Outcome run =
      run_program(L"file-folder", {{"local_app_data", narrow(base)}, {"steps", json::array()}});
  DeleteFileW(in_place.c_str());
  RemoveDirectoryW(base.c_str());
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status) << "did not end";
  EXPECT_EQ(*run.status, 101u);
  const std::string line =
      "Failed to setup app: error encountered during setup hook: the WebView2 environment could "
      "not be created: ";
  ASSERT_TRUE(run.err.starts_with(line)) << run.err;
  ASSERT_TRUE(run.err.ends_with("\r\n")) << run.err;
  EXPECT_EQ(run.of("environment_failed").size(), 1u);
  EXPECT_TRUE(run.dialogs.empty());
  ASSERT_EQ(run.boxes.size(), 1u) << "the user was not told";
  EXPECT_NE(run.boxes[0].find(widen(run.err.substr(0, run.err.size() - 2)) + L"\n"),
            std::wstring::npos)
      << narrow(run.boxes[0]);
}

// A local application data folder redirected to a network share, or given
// in the verbatim form, holds the engine's data like one on a drive.
TEST(DataFolder, OnANetworkShareOrVerbatimIsUsed) {
  const std::string folders[] = {"\\\\server\\share\\Users\\u\\AppData\\Local",
                                 "\\\\?\\UNC\\server\\share\\u\\AppData\\Local\\",
                                 "\\\\?\\C:\\Users\\u\\AppData\\Local"};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    Outcome run = run_program(L"data-folder", {{"local_app_data", folder},
                                               {"steps", json::array({json{{"do", "close"}}})}});
    ASSERT_TRUE(run.status) << "did not end";
    EXPECT_EQ(*run.status, 0u) << run.err;
    auto environment = run.of("environment");
    ASSERT_EQ(environment.size(), 1u);
    std::string expected = folder;
    if (expected.back() == '\\') expected.pop_back();
    EXPECT_EQ(environment[0].second["data_folder"], expected + "\\" VELMORA_IDENTIFIER);
  }
}

}  // namespace
