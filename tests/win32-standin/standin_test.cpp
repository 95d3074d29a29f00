// The real program, unchanged, end to end under Wine: a copy of it runs with
// our stand-in WebView2Loader.dll beside it, which plays a script of engine
// events and logs what the program answered. A recording handler stands in
// for the system's browser, mail and telephone programs.

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "close_cases.h"
#include "config/navigation_table.h"
#include "handoffs.h"
#include "opener/opener.h"
#include "parity.h"
#include "paths.h"
#include "shell/backend.h"
#include "shell/bridge/bridge.h"
#include "shell/local/local.h"
#include "shell/platform/win32/text.h"
#include "shell/recovery.h"
#include "url_handlers.h"

namespace {

using namespace win32_test;
using nlohmann::json;

const std::string kAppUrl = "https://workbay.velmora.com/";
const std::string kAppOrigin = "https://workbay.velmora.com";
const std::string kLocalOrigin = "http://velmora.localhost";  // its http form
const std::string kSetupFailed = "Failed to setup app: error encountered during setup hook: ";
const std::string kRuntimeMissing = "the WebView2 Runtime is not installed for the current user";
constexpr auto kTimeout = 120s;

std::string read_text(const std::wstring& path) {
  std::ifstream in(narrow(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<json> read_lines(const std::wstring& path) {
  std::vector<json> out;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

// The recorder as the handler of the four schemes, in this run's own prefix
// (which is thrown away afterwards).
bool register_recorder() {
  return standin::register_handler(L"\"" + widen(VELMORA_RECORDER) + L"\" \"%1\"",
                                   {L"http", L"https", L"mailto", L"tel"});
}

// One run of the program with the stand-in, and what it left behind.
struct Outcome {
  bool started = false;
  std::optional<DWORD> status;
  std::string err;
  std::vector<json> log;
  std::vector<json> opened;     // the recorder's lines
  std::vector<Dialog> dialogs;  // boxes with the product's name, closed after the script's part

  std::vector<json> of(const std::string& kind, std::optional<int> step = {}) const {
    std::vector<json> out;
    for (const auto& l : log)
      if (l.value("kind", "") == kind && (!step || l.value("step", -2) == *step)) out.push_back(l);
    return out;
  }
  // The script's waits that ran out, and what each waited for.
  std::string expired() const {
    std::string out;
    for (const auto& l : of("wait_expired"))
      out +=
          "step " + std::to_string(l.value("step", -2)) + ": " + l.value("waited_for", "") + "\n";
    return out;
  }
  // Whether the program made an answer for `document` between the two steps
  // and dropped it, as its debug channel says: the document was not shown.
  bool dropped_answer(const std::string& document, int from, int to) const {
    for (const auto& l : of("debug")) {
      const int step = l.value("step", -2);
      if (step >= from && step <= to &&
          l.value("text", "").find("a bridge answer for " + document + " was dropped") !=
              std::string::npos)
        return true;
    }
    return false;
  }
  std::string unimplemented() const {
    std::string out;
    for (const auto& l : of("not_implemented")) out += l.value("method", "") + " ";
    for (const auto& l : of("query_interface")) out += "QI " + l.value("iid", "") + " ";
    return out;
  }
};

// Copies the program (or another build of its start-up) and the stand-in
// into a folder of their own, plays `script`, and waits for the end;
// `during` runs while the program does.
Outcome run_program(const std::wstring& name, const json& script,
                    const std::function<void(Child&)>& during = {},
                    const std::string& source = VELMORA_PROGRAM,
                    std::chrono::milliseconds timeout = kTimeout) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velmora-standin-" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = folder + L"\\velmora-workbay.exe";
  const std::wstring log = folder + L"\\standin.log", opened = folder + L"\\opened";
  const std::wstring script_path = folder + L"\\script.json";
  DeleteFileW(log.c_str());
  CreateDirectoryW(opened.c_str(), nullptr);
  standin::clear_records(opened);
  Outcome run;
  if (!CopyFileW(widen(source).c_str(), program.c_str(), FALSE) ||
      !CopyFileW(widen(VELMORA_STANDIN_LOADER).c_str(), (folder + L"\\WebView2Loader.dll").c_str(),
                 FALSE))
    return run;
  std::ofstream(narrow(script_path), std::ios::binary) << script.dump();

  Setting s1(L"VELMORA_STANDIN_SCRIPT", script_path), s2(L"VELMORA_STANDIN_LOG", log),
      s3(L"VELMORA_URL_LOG", opened),
      s4(L"VELMORA_STANDIN_WAITER", std::to_wstring(GetCurrentProcessId()));
  {
    Child child(program, folder);
    run.started = child.ok();
    if (!run.started) return run;
    if (during) during(child);
    // A failure's box is read and closed, as its user would.
    run.status = wait_closing_dialogs(child, timeout, {widen(VELMORA_PRODUCT_NAME)}, run.dialogs);
    run.err = child.stderr_text();
  }
  // Each handler the program started has ended before its record is read.
  run.log = read_lines(log);
  auto handoffs = standin::collect_handoffs(run.log, opened, kTimeout);
  if (!handoffs.problems.empty()) ADD_FAILURE() << handoffs.problems;
  run.opened = std::move(handoffs.records);
  // Kept in the build tree for whoever reads a failure.
  CopyFileW(log.c_str(), (widen(VELMORA_ARTIFACTS) + L"\\standin-" + name + L".log").c_str(),
            FALSE);
  return run;
}

// ---- what the engine is made to do, and what the rules say must follow ----

// Navigations as the engine reports them, with the outcome the navigation
// rules give on every platform: loads in the window or not, and what is
// handed to the system (as the URL parser writes it).
enum class How { click, script, redirect };
struct Navigation {
  const char* address;
  bool loads;
  const char* opened;
  How how = How::click;
};
const Navigation kNavigations[] = {
    // The application's two hosts, with any path, scheme or port.
    {"https://workbay.velmora.com/a/b?c=d#e", true, nullptr},
    {"http://workbay.velmora.com/base", true, nullptr},
    {"http://workbay.velmora.app/second", true, nullptr},
    {"http://WORKBAY.VELMORA.COM:8080/caps", true, nullptr},
    {"file://workbay.velmora.com/share", true, nullptr},
    // In-window schemes.
    {"about:blank", true, nullptr},
    {"data:text/html,hi", true, nullptr},
    {"blob:https://workbay.velmora.com/1234", true, nullptr},
    // Elsewhere: handed to the system.
    {"https://foreign.test/plain", false, "https://foreign.test/plain"},
    {"mailto:someone@foreign.test", false, "mailto:someone@foreign.test"},
    {"http://foreign.test/top", false, "http://foreign.test/top", How::script},
    {"http://foreign.test/redirected", false, "http://foreign.test/redirected", How::redirect},
    {"http://workbay.velmora.com/moved", true, nullptr, How::redirect},
    {"tel:+15551234", false, "tel:+15551234"},
    {"http://workbay.velmora.com./dot", false, "http://workbay.velmora.com./dot"},
    {"https://app.workbay.velmora.com/", false, "https://app.workbay.velmora.com/"},
    {"https://b\xc3\xbc"
     "cher.example/",
     false, "https://xn--bcher-kva.example/"},
    {"http://velmora.localhost/", false, "http://velmora.localhost/"},  // the local origin
    // Neither kept nor handed off.
    {"file:///etc/passwd", false, nullptr},
    {"velmora-other://x/", false, nullptr},
    {"javascript:alert(1)", false, nullptr},
    // Addresses that are no URL.
    {"https://exa mple.com/", false, nullptr},
    {"http://[::1", false, nullptr},
    {"", false, nullptr},
    {"not a url", false, nullptr},
};

const char* const kNewWindows[] = {"https://foreign.test/popup", "about:blank",
                                   "https://workbay.velmora.com/inner", "velmora-other://x/", ""};

json call(std::uint64_t id, const std::string& cmd, json args, const std::string& url) {
  return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}, {"url", url}};
}

std::string refused(const std::string& cmd) {
  return "Command " + cmd + " not allowed by ACL";
}

// A bridge message from `source` while the view shows `document`, and the
// answer the bridge's rules give: {"result": ...} or {"error": ...}; a
// null expectation, for a sender that is not the document shown, means the
// answer is made but reaches no document.
struct Message {
  std::string document;
  std::string source;
  std::string text;
  json id;
  json expected;
  const char* opened = nullptr;
  bool as_json = false;  // posted as the JSON it is rather than as text
};

std::vector<Message> messages() {
  const std::string app = kAppUrl, local = kLocalOrigin + "/";
  auto m = [](std::string doc, std::string source, json c, json expected,
              const char* opened = nullptr) {
    return Message{doc, source, c.dump(), c["id"], std::move(expected), opened};
  };
  const std::string oversized =
      call(23, "plugin:app|name", {{"pad", std::string(1 << 20, 'x')}}, local).dump();
  // As the relay writes a call, id first: answered under that id unread.
  const std::string relayed_oversized = R"({"id":24,"cmd":"plugin:app|name","args":{"pad":")" +
                                        std::string(1 << 20, 'x') + R"("},"url":")" + local + "\"}";
  const std::string relayed_deep = R"({"id":25,"cmd":"plugin:app|name","args":{"a":)" +
                                   std::string(100, '[') + std::string(100, ']') + R"(},"url":")" +
                                   local + "\"}";
  return {
      // A document whose address is no URL is refused, and told so.
      m("not a url", "not a url", call(5, "plugin:app|name", json::object(), "not a url"),
        {{"error", shell::bridge::no_longer_shown("plugin:app|name")}}),
      // A page of the hosted application.
      m(app, app, call(1, "plugin:app|name", json::object(), app),
        {{"error", refused("plugin:app|name")}}),
      m(app, app, call(2, "plugin:window|title", json::object(), app),
        {{"error", refused("plugin:window|title")}}),
      m(app, app, call(3, "plugin:opener|open_url", {{"url", "https://example.com/"}}, app),
        {{"result", nullptr}}, "https://example.com/"),
      // A sender that is not the document shown (a frame, or a page gone).
      m(app, local, call(4, "plugin:app|name", json::object(), local), nullptr),
      // The local origin, in the window "main".
      m(local, local, call(11, "plugin:app|name", json::object(), local),
        {{"result", VELMORA_PRODUCT_NAME}}),
      m(local, local, call(12, "plugin:app|version", json::object(), local),
        {{"result", VELMORA_VERSION}}),
      m(local, local, call(13, "plugin:window|title", json::object(), local),
        {{"result", VELMORA_PRODUCT_NAME}}),
      m(local, local, call(14, "plugin:window|close", json::object(), local),
        {{"error", refused("plugin:window|close")}}),
      m(local, local, call(15, "plugin:opener|open_path", {{"path", "C:\\windows"}}, local),
        {{"error", refused("plugin:opener|open_path")}}),
      m(local, local, call(16, "plugin:nosuch|thing", json::object(), local),
        {{"error", refused("plugin:nosuch|thing")}}),
      m(local, local,
        call(17, "plugin:opener|open_url", {{"url", "HTTPS://foreign.test/caps"}}, local),
        {{"error", "Not allowed to open url HTTPS://foreign.test/caps"}}),
      m(local, local,
        call(18, "plugin:opener|open_url", {{"url", "https://foreign.test/lower"}}, local),
        {{"result", nullptr}}, "https://foreign.test/lower"),
      m(local, local,
        call(19, "plugin:opener|open_url",
             {{"url", "https://foreign.test/with"}, {"with", "firefox"}}, local),
        {{"error", "Not allowed to open url https://foreign.test/with with firefox"}}),
      m(local, local, call(20, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, local),
        {{"error", "Not allowed to open url file:///etc/passwd"}}),
      m(local, local, call(21, "plugin:opener|open_url", json::object(), local),
        {{"error",
          "invalid args `url` for command `plugin:opener|open_url`: missing required key url"}}),
      // Messages that are no call at all.
      {local, local, "not json", nullptr, {{"error", "bridge message is not JSON"}}},
      {local, local, "[1, 2]", nullptr, {{"error", "bridge message is not an object"}}},
      {local,
       local,
       R"({"cmd": "plugin:app|name"})",
       nullptr,
       {{"error", "bridge message has no call id"}}},
      {local,
       local,
       R"({"id": -1, "cmd": "plugin:app|name", "url": ")" + local + "\"}",
       nullptr,
       {{"error", "bridge message has no call id"}}},
      m(local, local, call(22, "plugin:app|name", json::array({1}), local),
        {{"error", "arguments of plugin:app|name are not an object"}}),
      {local,
       local,
       std::string(100, '[') + std::string(100, ']'),
       nullptr,
       {{"error", "bridge message nests deeper than 64 levels"}}},
      {local,
       local,
       oversized,
       nullptr,
       {{"error", "bridge message of " + std::to_string(oversized.size()) +
                      " bytes is over the limit of 1048576"}}},
      {local,
       local,
       relayed_oversized,
       24,
       {{"error", "bridge message of " + std::to_string(relayed_oversized.size()) +
                      " bytes is over the limit of 1048576"}}},
      {local, local, relayed_deep, 25, {{"error", "bridge message nests deeper than 64 levels"}}},
      // Posted as an object rather than as text: read as the JSON it came as.
      {local,
       local,
       R"({"id": 99})",
       99,
       {{"error", "bridge message names no command"}},
       nullptr,
       true},
  };
}

// Paths of the local origin, asked for in its http form; every one is
// answered with the start page, typed by its suffix or else by sniffing.
struct LocalRequest {
  const char* path;
  const char* method = "GET";
};
const LocalRequest kLocalRequests[] = {{"/"},
                                       {"/index.html"},
                                       {"/index.html/"},
                                       {"/index"},
                                       {"/index%2Ehtml"},
                                       {"/index.html?q=1"},
                                       {"/settings/profile"},
                                       {"/main.js"},
                                       {"/site.css"},
                                       {"/STYLE.CSS"},
                                       {"/%FF%FE"},
                                       {"/..%2F..%2Fetc%2Fpasswd"},
                                       {"/a%5Cb"},
                                       {"//index.html"},
                                       {"/index.html%00.js"},
                                       {"/%"},
                                       {"/index.html", "POST"}};

// Requests the local origin must answer although it cannot serve them: a
// CORS preflight gets what the origin allows, a request that cannot be
// read or whose answer cannot be made gets a plain-text 500.
struct LocalFault {
  const char* path;
  const char* method;
  const char* fail;  // the stand-in's fault, if any
  int status;
};
const LocalFault kLocalFaults[] = {
    {"/", "OPTIONS", nullptr, 204},        {"/data.json", "OPTIONS", nullptr, 204},
    {"/index.html", "GET", "uri", 500},    {"/index.html", "GET", "response", 500},
    {"/main.js", "POST", "response", 500},
};

// Pages asking the engine to launch another program: from a frame, always
// cancelled with nothing opened; from the top document, the navigation
// rules decide (the engine asks only after the navigation was let through).
struct Launch {
  const char* uri;
  bool frame;
  const char* opened;
};
const Launch kLaunches[] = {
    {"mailto:frame@foreign.test", true, nullptr},
    {"tel:+15550001", true, nullptr},
    {"velmora-other://frame/", true, nullptr},
    {"mailto:top@foreign.test", false, "mailto:top@foreign.test"},
    {"velmora-other://top/", false, nullptr},
};
const std::string kWidgetOrigin = "https://widget.foreign.test";

// The local page moves within its document while a call of its own is under
// way: the call is answered there, once, and the engine loads nothing.
struct SameDocument {
  const char* how;
  const char* from;  // paths on the local origin
  const char* to;
  std::uint64_t id;
};
const SameDocument kSameDocuments[] = {
    {"push_state", "/", "/pushed", 80},
    {"fragment", "/pushed", "/pushed#part", 81},
    {"push_state", "/pushed#part", "/pushed#part", 82},  // the same address: Source stays
};

std::string type_for(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.ends_with(".js")) return "text/javascript";
  if (lower.ends_with(".css")) return "text/css";
  return "text/html";
}

// Replies as the page would get them: a string message holding the JSON
// answer, a JSON message, or a script carrying it.
std::vector<json> answers_in(const json& reply) {
  std::vector<json> out;
  const std::string text = reply.value("text", "");
  auto take = [&](const json& j) {
    if (j.is_string()) {
      json inner = json::parse(j.get<std::string>(), nullptr, false);
      if (inner.is_object()) out.push_back(inner);
    } else if (j.is_object()) {
      out.push_back(j);
    }
  };
  const std::string via = reply.value("via", "");
  if (via == "string") {
    take(json(text));
  } else if (via == "json") {
    take(json::parse(text, nullptr, false));
  } else {
    // Any balanced {...} in the script that reads as an answer.
    for (std::size_t start = text.find('{'); start != std::string::npos;
         start = text.find('{', start + 1)) {
      int depth = 0;
      bool in_string = false, escaped = false;
      for (std::size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
          if (escaped)
            escaped = false;
          else if (c == '\\')
            escaped = true;
          else if (c == '"')
            in_string = false;
        } else if (c == '"') {
          in_string = true;
        } else if (c == '{') {
          ++depth;
        } else if (c == '}' && --depth == 0) {
          take(json::parse(text.substr(start, i - start + 1), nullptr, false));
          break;
        }
      }
    }
  }
  return out;
}

// Every answer the pages got under call id `id`, events left out.
std::vector<json> answers_to(const Outcome& run, const json& id) {
  std::vector<json> out;
  for (const auto& r : run.of("reply")) {
    if (r.value("text", "").find("__event(") != std::string::npos) continue;
    for (auto& a : answers_in(r))
      if (a.value("id", json()) == id) out.push_back(a);
  }
  return out;
}

// ---- the one long session that the tests below read -------------------------

struct Plan {
  json steps = json::array();
  std::vector<int> navigation_steps, new_window_steps, message_steps, request_steps;
  std::vector<int> resize_steps;
  int add(json step) {
    steps.push_back(std::move(step));
    return static_cast<int>(steps.size()) - 1;
  }
};

class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registered_ = register_recorder();
    plan_ = new Plan;
    Plan& p = *plan_;
    for (const auto& n : kNavigations)
      p.navigation_steps.push_back(p.add({{"do", "navigate"},
                                          {"uri", n.address},
                                          {"user", n.how == How::click},
                                          {"redirected", n.how == How::redirect}}));
    p.add({{"do", "document"}, {"uri", kAppUrl}});
    for (const char* uri : kNewWindows)
      p.new_window_steps.push_back(p.add({{"do", "new_window"}, {"uri", uri}}));
    // What must go unanswered is followed by a call of the shown document's
    // that the bridge refuses on arrival. Both are decided as they come and
    // answered through the window's queue in turn, so once the second's
    // answer is in, the first's has been made and dealt with.
    std::uint64_t next_probe = 70;
    auto probe = [&](const std::string& document) {
      const std::uint64_t id = next_probe++;
      return p.add({{"do", "message"},
                    {"source", document},
                    {"string", call(id, "plugin:nosuch|thing", json::object(), document).dump()},
                    {"answer", id}});
    };
    std::string shown;
    for (const auto& m : messages()) {
      if (m.document != shown) p.add({{"do", "document"}, {"uri", m.document}});
      shown = m.document;
      json step{{"do", "message"}, {"source", m.source}, {m.as_json ? "json" : "string", m.text}};
      if (m.expected.is_null())
        step["answered"] = false;
      else if (!m.id.is_null())
        step["answer"] = m.id;
      p.message_steps.push_back(p.add(std::move(step)));
      if (m.expected.is_null()) probe(m.document);
    }
    // A listener of one document, a new document, and an event: only the
    // new document's own listener hears it. An emit's events go out before
    // its answer.
    const std::string first = kLocalOrigin + "/", second = kLocalOrigin + "/second";
    auto message = [&](const std::string& source, json c, int events = 0) {
      return p.add({{"do", "message"},
                    {"source", source},
                    {"string", c.dump()},
                    {"answer", c["id"]},
                    {"events", events}});
    };
    p.add({{"do", "document"}, {"uri", first}});
    message(first, call(40, "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}, first));
    p.add({{"do", "document"}, {"uri", second}});
    stale_emit_step_ = message(second, call(41, "plugin:event|emit", {{"event", "ping"}}, second));
    message(second, call(42, "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}, second));
    own_emit_step_ = message(second, call(43, "plugin:event|emit", {{"event", "ping"}}, second), 1);
    // Same-document moves, each while a call is under way.
    p.add({{"do", "document"}, {"uri", kLocalOrigin + "/"}});
    for (const auto& d : kSameDocuments) {
      const std::string from = kLocalOrigin + d.from;
      p.add({{"do", "message"},
             {"source", from},
             {"string", call(d.id, "plugin:app|name", json::object(), from).dump()},
             {"answered", false}});
      same_document_steps_.push_back(
          p.add({{"do", "same_document"}, {"uri", kLocalOrigin + d.to}, {"how", d.how}}));
      p.add({{"do", "await"}, {"answer", d.id}});
    }
    // The table both engines play.
    p.add({{"do", "document"}, {"uri", parity::kShown}});
    for (const auto& n : parity::kNavigations)
      parity_navigation_steps_.push_back(
          p.add({{"do", "navigate"}, {"uri", n.address}, {"user", false}}));
    for (const auto& address : parity::kNewWindows)
      parity_window_steps_.push_back(p.add({{"do", "new_window"}, {"uri", address}}));
    // Where the navigations left it, the view shows the table's page again.
    p.add({{"do", "document"}, {"uri", parity::kShown}});
    parity_stale_step_ =
        p.add({{"do", "message"},
               {"source", parity::kStaleDocument},
               {"string", call(9, parity::kStaleCommand, {{"url", parity::kStaleTarget}},
                               parity::kStaleDocument)
                              .dump()},
               {"answered", false}});
    probe(parity::kShown);
    p.add({{"do", "document"}, {"uri", kAppUrl}});
    for (const auto& r : kLocalRequests)
      p.request_steps.push_back(
          p.add({{"do", "request"}, {"uri", kLocalOrigin + r.path}, {"method", r.method}}));
    other_request_step_ = p.add({{"do", "request"}, {"uri", "http://elsewhere.test/index.html"}});
    for (const auto& f : kLocalFaults) {
      json step{{"do", "request"}, {"uri", kLocalOrigin + f.path}, {"method", f.method}};
      if (f.fail) step["fail"] = f.fail;
      local_fault_steps_.push_back(p.add(std::move(step)));
    }
    for (const auto& l : kLaunches)
      launch_steps_.push_back(p.add({{"do", "launch"},
                                     {"uri", l.uri},
                                     {"frame", l.frame},
                                     {"origin", l.frame ? kWidgetOrigin : kAppOrigin}}));
    // The developer tools, asked for by the local page.
    p.add({{"do", "document"}, {"uri", kLocalOrigin + "/"}});
    devtools_step_ = p.add({{"do", "message"},
                            {"source", kLocalOrigin + "/"},
                            {"string", call(60, "plugin:webview|internal_toggle_devtools",
                                            json::object(), kLocalOrigin + "/")
                                           .dump()},
                            {"answer", 60}});
    p.add({{"do", "document"}, {"uri", kAppUrl}});
    p.resize_steps.push_back(p.add({{"do", "resize"}, {"width", 1500}, {"height", 900}}));
    p.resize_steps.push_back(p.add({{"do", "resize"}, {"width", 600}, {"height", 400}}));
    p.add({{"do", "close"}});
    run_ = new Outcome(run_program(L"session", {{"steps", p.steps}}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete plan_;
    run_ = nullptr;
    plan_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(run_->started);
    ASSERT_FALSE(run_->log.empty()) << "the stand-in logged nothing; stderr: " << run_->err;
  }

  static const Outcome& outcome() { return *run_; }
  static const Plan& plan() { return *plan_; }
  static inline Outcome* run_ = nullptr;
  static inline Plan* plan_ = nullptr;
  static inline bool registered_ = false;
  static inline int other_request_step_ = -1;
  static inline std::vector<int> local_fault_steps_, launch_steps_;
  static inline int devtools_step_ = -1;
  static inline int stale_emit_step_ = -1, own_emit_step_ = -1;
  static inline std::vector<int> parity_navigation_steps_, parity_window_steps_;
  static inline int parity_stale_step_ = -1;
  static inline std::vector<int> same_document_steps_;
};

// The program ran the whole script and ended as a user's close ends it.
TEST_F(Session, RunsTheScriptAndEndsWhenTheWindowCloses) {
  ASSERT_TRUE(outcome().status) << "did not end";
  EXPECT_EQ(*outcome().status, 0u) << outcome().err;
  EXPECT_EQ(outcome().err, "");
  EXPECT_EQ(outcome().of("close_sent").size(), 1u) << "the script did not reach its end";
  EXPECT_EQ(outcome().of("controller_closed").size(), 1u);
  EXPECT_TRUE(outcome().of("bad_step").empty());
  EXPECT_EQ(outcome().expired(), "") << "the script waited in vain";
  if (!outcome().unimplemented().empty())
    std::cout << "stand-in methods the program asked for: " << outcome().unimplemented() << "\n";
}

// The browser's keys (find, print, reload, zoom) are left to the engine,
// which decides with the page which of them the page keeps. The program
// takes none before the page: no AcceleratorKeyPressed handler, which runs
// first and whose Handled keeps the key from the page
// (WebView2.idl 7245-7253, "When the key is marked as handled anywhere along
// the path, the event propagation stops, and web content will not receive
// the key"), and the keys are never turned off (ICoreWebView2Settings3,
// WebView2.idl 9737: "The default value for `AreBrowserAcceleratorKeysEnabled`
// is TRUE").
TEST_F(Session, LeavesTheBrowsersKeysToTheEngineAndThePage) {
  for (const auto& l : outcome().of("not_implemented"))
    EXPECT_EQ(l.value("method", "").find("AcceleratorKeyPressed"), std::string::npos) << l.dump();
  for (const auto& l : outcome().of("query_interface"))
    EXPECT_NE(l.value("iid", ""), "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}") << "Settings3";
  for (const auto& l : outcome().of("setting"))
    EXPECT_NE(l.value("name", ""), "AreBrowserAcceleratorKeysEnabled");
}

// The program's own first navigation goes to the application URL and loads;
// every other navigation gets the outcome the rules give, and exactly the
// refused web, mail and telephone addresses reach the system, in order.
TEST_F(Session, NavigationsFollowTheRules) {
  auto navigations = outcome().of("navigate");
  ASSERT_FALSE(navigations.empty());
  EXPECT_EQ(navigations[0]["uri"], kAppUrl);
  // Besides the close's own navigation away, which asks the page.
  ASSERT_EQ(navigations.size(), 2u) << "the program navigated again by itself";
  EXPECT_EQ(navigations[1]["uri"], "about:blank");
  EXPECT_EQ(outcome().of("close_sent").size(), 1u);
  EXPECT_EQ(navigations[1]["step"], outcome().of("close_sent")[0]["step"]);
  auto first = outcome().of("navigation_starting", -1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["uri"], kAppUrl);
  EXPECT_FALSE(first[0]["cancelled"]);
  EXPECT_TRUE(outcome().of("shell_execute", -1).empty());

  for (std::size_t i = 0; i < std::size(kNavigations); ++i) {
    const auto& n = kNavigations[i];
    SCOPED_TRACE(n.address);
    const int step = plan().navigation_steps[i];
    auto seen = outcome().of("navigation_starting", step);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0]["handlers"].get<int>(), 1);
    EXPECT_EQ(seen[0]["cancelled"], !n.loads);
    std::vector<std::string> opened;
    for (const auto& e : outcome().of("shell_execute", step)) opened.push_back(e["lpFile"]);
    EXPECT_EQ(opened, n.opened ? std::vector<std::string>{n.opened} : std::vector<std::string>{});
  }
}

// What the system is handed: the plain record, from the window's thread for
// a navigation, and the handler started with the address alone.
TEST_F(Session, HandOffsCarryThePlainRecord) {
  ASSERT_TRUE(registered_);
  auto environment = outcome().of("environment");
  ASSERT_EQ(environment.size(), 1u);
  ASSERT_TRUE(environment[0]["watching_shell_execute"]) << "ShellExecuteExW is not imported";
  auto calls = outcome().of("shell_execute");
  ASSERT_FALSE(calls.empty());
  std::vector<std::string> files;
  for (const auto& c : calls) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(c["cbSize"], sizeof(SHELLEXECUTEINFOW));
    // No message from the shell; off the window's loop, done before it returns.
    EXPECT_EQ(c["fMask"],
              c["ui_thread"] ? SEE_MASK_FLAG_NO_UI : SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC);
    EXPECT_TRUE(c["hwnd"].is_null());
    EXPECT_TRUE(c["lpVerb"].is_null());
    EXPECT_TRUE(c["lpParameters"].is_null());
    EXPECT_TRUE(c["lpDirectory"].is_null());
    EXPECT_EQ(c["nShow"], SW_SHOWNORMAL);
    for (const char* zero : {"hInstApp", "lpIDList", "lpClass", "hkeyClass", "hIcon", "hProcess"})
      EXPECT_TRUE(c[zero].is_null()) << zero;
    EXPECT_EQ(c["dwHotKey"], 0);
    EXPECT_TRUE(c["result"]) << "the registered handler was not started";
    files.push_back(c["lpFile"]);
  }
  for (int step : plan().navigation_steps)
    for (const auto& c : outcome().of("shell_execute", step)) EXPECT_TRUE(c["ui_thread"]);

  std::vector<std::string> started;
  for (const auto& o : outcome().opened) {
    ASSERT_EQ(o["args"].size(), 1u) << o.dump();
    EXPECT_EQ(o["show"], SW_SHOWNORMAL) << o.dump();
    started.push_back(o["args"][0]);
  }
  std::sort(files.begin(), files.end());
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, files);
}

// Every request for a new window is handled with no window given, and none
// opens anything.
TEST_F(Session, NewWindowRequestsAreHandledWithoutAWindow) {
  for (std::size_t i = 0; i < std::size(kNewWindows); ++i) {
    SCOPED_TRACE(kNewWindows[i]);
    const int step = plan().new_window_steps[i];
    auto seen = outcome().of("new_window", step);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0]["handlers"].get<int>(), 1);
    EXPECT_TRUE(seen[0]["handled"]);
    EXPECT_FALSE(seen[0]["new_window"]);
    EXPECT_TRUE(outcome().of("shell_execute", step).empty());
  }
}

// The bridge's page script and the link-click script are added, in that
// order, and the engine has confirmed every script before the first
// navigation.
TEST_F(Session, PageScriptsAreAddedBeforeAnyNavigation) {
  auto scripts = outcome().of("add_script");
  auto position = [&](std::string_view text) -> std::ptrdiff_t {
    for (std::size_t i = 0; i < scripts.size(); ++i)
      if (scripts[i]["script"].get<std::string>().find(text) != std::string::npos)
        return static_cast<std::ptrdiff_t>(i);
    return -1;
  };
  const auto bridge = position(shell::bridge::page_script());
  const auto relay = position("webview.postMessage.bind(webview)");  // the bridge's relay
  const auto click =
      position(opener::link_click_script(config::navigation_table().external_schemes));
  EXPECT_GE(bridge, 0) << "the bridge's page script was not added";
  EXPECT_GE(click, 0) << "the link-click script was not added";
  // In the shared order, each for the top document alone (the engine runs
  // them in every frame).
  EXPECT_EQ(std::vector<std::ptrdiff_t>({bridge, relay, click}),
            std::vector<std::ptrdiff_t>({0, 1, 2}));
  EXPECT_EQ(scripts.size(), 3u);
  for (const auto& s : scripts) {
    EXPECT_FALSE(s["after_navigate"]) << s["index"];
    EXPECT_TRUE(s["script"].get<std::string>().starts_with("if (window.top === window) {"))
        << s["index"];
  }
  auto navigations = outcome().of("navigate");
  ASSERT_FALSE(navigations.empty());
  EXPECT_EQ(navigations[0]["scripts_completed"], scripts.size())
      << "the first navigation did not wait for the scripts to be added";
}

// Bridge calls get the answers the permission table and the commands give,
// on the window's thread; a sender other than the shown document is
// answered to no document, and messages that are no call get the bridge's
// errors.
TEST_F(Session, BridgeAnswersByThePermissionTable) {
  auto environment = outcome().of("environment");
  ASSERT_EQ(environment.size(), 1u);
  ASSERT_TRUE(environment[0]["watching_debug_output"]) << "OutputDebugStringW is not imported";
  const auto list = messages();
  std::vector<std::pair<int, json>> answers;  // with the step they came in
  for (const auto& r : outcome().of("reply")) {
    EXPECT_TRUE(r["ui_thread"]) << "answered off the window's thread: " << r.dump();
    // Events delivered to listeners are no answers.
    if (r.value("text", "").find("__event(") != std::string::npos) continue;
    for (auto& a : answers_in(r)) answers.emplace_back(r["step"].get<int>(), a);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& m = list[i];
    SCOPED_TRACE(m.text.substr(0, 200));
    const int step = plan().message_steps[i];
    auto delivered = outcome().of("message", step);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_GE(delivered[0]["handlers"].get<int>(), 1) << "no WebMessageReceived handler";
    // A call is answered under its id; a message that is no call, right away.
    std::vector<json> mine;
    for (const auto& [at, a] : answers)
      if (a.value("id", json()) == m.id && (!m.id.is_null() || at == step)) mine.push_back(a);
    if (m.expected.is_null()) {
      // Decided (before the call that follows it was answered), and gone
      // nowhere: the document shown did not ask.
      EXPECT_TRUE(outcome().dropped_answer(m.source, step, step + 1))
          << "no answer was made for " << m.source;
      EXPECT_TRUE(mine.empty()) << "answers to this call: " << json(mine).dump();
      continue;
    }
    ASSERT_EQ(mine.size(), 1u) << "answers to this call: " << json(mine).dump();
    json got = mine[0];
    got.erase("id");
    EXPECT_EQ(got, m.expected);
    std::vector<std::string> opened;
    for (const auto& e : outcome().of("shell_execute", step)) opened.push_back(e["lpFile"]);
    EXPECT_EQ(opened, m.opened ? std::vector<std::string>{m.opened} : std::vector<std::string>{});
  }
}

// The table that the engine tests play through WebKitGTK, with the same
// outcomes here.
TEST_F(Session, DecidesTheSharedTable) {
  auto opened_at = [&](int step) {
    std::vector<std::string> files;
    for (const auto& e : outcome().of("shell_execute", step)) files.push_back(e["lpFile"]);
    return files;
  };
  for (std::size_t i = 0; i < parity::kNavigations.size(); ++i) {
    const auto& n = parity::kNavigations[i];
    SCOPED_TRACE(n.address);
    auto seen = outcome().of("navigation_starting", parity_navigation_steps_[i]);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["cancelled"], !n.loads);
    EXPECT_EQ(opened_at(parity_navigation_steps_[i]),
              n.opened ? std::vector<std::string>{*n.opened} : std::vector<std::string>{});
  }
  for (std::size_t i = 0; i < parity::kNewWindows.size(); ++i) {
    SCOPED_TRACE(parity::kNewWindows[i]);
    auto seen = outcome().of("new_window", parity_window_steps_[i]);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0]["handled"]);
    EXPECT_FALSE(seen[0]["new_window"]);
    EXPECT_TRUE(opened_at(parity_window_steps_[i]).empty());
  }
  // Refused and never run: nothing is opened, ever. Here the refusal is
  // made (before the call that follows it was answered) but not posted: the
  // document it names is not the one shown, and only that one may read it.
  EXPECT_TRUE(
      outcome().dropped_answer(parity::kStaleDocument, parity_stale_step_, parity_stale_step_ + 1))
      << "no answer was made for " << parity::kStaleDocument;
  EXPECT_EQ(answers_to(outcome(), 9), std::vector<json>{});
  for (const auto& e : outcome().of("shell_execute")) EXPECT_NE(e["lpFile"], parity::kStaleTarget);
}

// A listener goes with the document that registered it: the next document,
// whose callback ids start again, hears only its own.
TEST_F(Session, ListenersBelongToTheirDocument) {
  ASSERT_FALSE(outcome().of("content_loading").empty()) << "no ContentLoading was raised";
  auto events_in = [&](int from, int to) {
    std::vector<std::string> scripts;
    for (const auto& r : outcome().of("reply")) {
      const int step = r["step"].get<int>();
      if (step < from || step >= to || r.value("via", "") != "script") continue;
      const std::string text = r.value("text", "");
      if (text.find("__event(") != std::string::npos) scripts.push_back(text);
    }
    return scripts;
  };
  // Both emits ran to their answers, and their events went out first.
  for (int id : {41, 43})
    EXPECT_EQ(answers_to(outcome(), id), std::vector<json>{json({{"id", id}, {"result", nullptr}})})
        << id;
  EXPECT_EQ(events_in(stale_emit_step_, own_emit_step_), std::vector<std::string>{})
      << "the first document's listener was called in the second";
  auto own = events_in(own_emit_step_, static_cast<int>(plan().steps.size()));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_NE(own[0].find("__event(1, "), std::string::npos) << own[0];
}

// A pushState or a fragment is no new document: the engine raises
// SourceChanged (not a new document) and neither NavigationStarting nor
// ContentLoading, and a call the page made before it is answered in that
// same document, once, after the move.
TEST_F(Session, SameDocumentMovesKeepTheDocumentAndItsCalls) {
  for (std::size_t i = 0; i < std::size(kSameDocuments); ++i) {
    const auto& d = kSameDocuments[i];
    SCOPED_TRACE(std::string(d.how) + " " + d.from + " -> " + d.to);
    const int step = same_document_steps_[i];
    EXPECT_TRUE(outcome().of("content_loading", step).empty());
    EXPECT_TRUE(outcome().of("navigation_starting", step).empty());
    auto changed = outcome().of("source_changed", step);
    if (std::string(d.from) == d.to) {
      EXPECT_TRUE(changed.empty()) << "the address did not change";
    } else {
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_FALSE(changed[0]["new_document"]);
    }
    auto answers = answers_to(outcome(), d.id);
    ASSERT_EQ(answers.size(), 1u) << "answered " << answers.size() << " times";
    EXPECT_EQ(answers[0], json({{"id", d.id}, {"result", VELMORA_PRODUCT_NAME}}));
    // The message's step plays the move in the same turn of the loop, so
    // an answer under the move's step or later came after it.
    for (const auto& r : outcome().of("reply"))
      for (const auto& a : answers_in(r))
        if (a.value("id", json()) == d.id) {
          EXPECT_GE(r.value("step", -2), step) << "answered before the move";
        }
    EXPECT_FALSE(outcome().dropped_answer(kLocalOrigin + d.from, step - 1, step + 1));
  }
}

// Every path of the local origin is answered with the stored start page and
// the two headers, typed by the content-type rule; other hosts are left to
// the network.
TEST_F(Session, LocalOriginAnswersEveryPathWithTheStartPage) {
  EXPECT_FALSE(outcome().of("filter").empty()) << "no resource filter was added";
  const std::string page = velmora::test::read_file(VELMORA_START_PAGE);
  ASSERT_FALSE(page.empty());
  std::string page_hex;
  for (unsigned char c : page) {
    page_hex += "0123456789abcdef"[c >> 4];
    page_hex += "0123456789abcdef"[c & 15];
  }
  for (std::size_t i = 0; i < std::size(kLocalRequests); ++i) {
    const std::string path = kLocalRequests[i].path;
    SCOPED_TRACE(std::string(kLocalRequests[i].method) + " " + kLocalOrigin + path);
    auto seen = outcome().of("response", plan().request_steps[i]);
    ASSERT_EQ(seen.size(), 1u);
    const json& r = seen[0];
    ASSERT_TRUE(r["filtered"]) << "no filter covers the local origin";
    ASSERT_TRUE(r["response"]) << "no response was given";
    EXPECT_TRUE(r["completed"]);
    EXPECT_EQ(r["status"], 200);
    std::map<std::string, std::string> headers;
    for (const auto& h : r["headers"]) {
      std::string name = h[0];
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      headers[name] = h[1];
    }
    EXPECT_EQ(headers,
              (std::map<std::string, std::string>{{"access-control-allow-origin", kAppOrigin},
                                                  {"content-type", type_for(path)}}));
    EXPECT_TRUE(r["body_hex"] == page_hex) << "the body differs from the stored page";
  }
  auto other = outcome().of("response", other_request_step_);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_FALSE(other[0].value("response", false)) << other[0].dump();
}

std::map<std::string, std::string> header_map(const json& response) {
  std::map<std::string, std::string> headers;
  for (const auto& h : response["headers"]) {
    std::string name = h[0];
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    headers[name] = h[1];
  }
  return headers;
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// No request the local origin's filter caught goes on to the network: a
// preflight is answered with what the origin allows, and a request that
// cannot be read or answered gets a plain-text 500.
TEST_F(Session, LocalOriginAnswersEveryRequestItClaims) {
  for (std::size_t i = 0; i < std::size(kLocalFaults); ++i) {
    const auto& f = kLocalFaults[i];
    SCOPED_TRACE(std::string(f.method) + " " + f.path + " " + (f.fail ? f.fail : ""));
    auto seen = outcome().of("response", local_fault_steps_[i]);
    ASSERT_EQ(seen.size(), 1u);
    const json& r = seen[0];
    ASSERT_TRUE(r["filtered"]);
    EXPECT_FALSE(r["to_network"]) << "the request was left to the network";
    ASSERT_TRUE(r["response"]);
    EXPECT_EQ(r["status"], f.status);
    const auto headers = header_map(r);
    if (f.status == 204) {
      EXPECT_EQ(headers,
                (std::map<std::string, std::string>{
                    {"access-control-allow-origin", kAppOrigin},
                    {"access-control-allow-methods", std::string(shell::local::kAllowedMethods)},
                    {"access-control-allow-headers", std::string(shell::local::kAllowedHeaders)}}));
      EXPECT_EQ(r["body_hex"], "");
    } else {
      EXPECT_EQ(headers,
                (std::map<std::string, std::string>{{"access-control-allow-origin", kAppOrigin},
                                                    {"content-type", "text/plain"}}));
      EXPECT_TRUE(unhex(r["body_hex"]).starts_with("the request could not be answered: "))
          << unhex(r["body_hex"]);
    }
  }
  // Every request that reached the program's handler was answered.
  for (const auto& r : outcome().of("response")) {
    if (r.value("filtered", false)) {
      EXPECT_FALSE(r["to_network"]) << r.dump();
    }
  }
}

// A frame's launch of another program is cancelled, so the engine neither
// asks the user nor launches, and nothing is handed to the system; the top
// document's goes by the navigation rules before the engine would ask.
TEST_F(Session, ExternalLaunchesFromFramesAreCancelled) {
  for (std::size_t i = 0; i < std::size(kLaunches); ++i) {
    const auto& l = kLaunches[i];
    SCOPED_TRACE(l.uri);
    const int step = launch_steps_[i];
    std::vector<std::string> opened;
    for (const auto& e : outcome().of("shell_execute", step)) opened.push_back(e["lpFile"]);
    EXPECT_EQ(opened, l.opened ? std::vector<std::string>{l.opened} : std::vector<std::string>{});
    auto launches = outcome().of("launch", step);
    if (l.frame) {
      ASSERT_EQ(launches.size(), 1u);
      EXPECT_GE(launches[0]["handlers"].get<int>(), 1) << "no LaunchingExternalUriScheme handler";
      EXPECT_TRUE(launches[0]["cancelled"]) << "the engine would ask to launch it";
    } else {
      auto navigation = outcome().of("navigation_starting", step);
      ASSERT_EQ(navigation.size(), 1u);
      EXPECT_TRUE(navigation[0]["cancelled"]);
      EXPECT_TRUE(launches.empty()) << "a cancelled navigation launched";
    }
  }
}

// Developer tools are off in the web view's settings before anything
// loads, unless this is a debug build; asked for, the answer says so.
TEST_F(Session, DeveloperToolsAreOffAndTheToggleSaysSo) {
  if (shell::developer_tools_built()) GTEST_SKIP() << "a debug build has developer tools";
  std::vector<json> set;
  for (const auto& l : outcome().of("setting"))
    if (l["name"] == "AreDevToolsEnabled") set.push_back(l);
  ASSERT_EQ(set.size(), 1u) << "the engine's default (on) was kept";
  EXPECT_FALSE(set[0]["value"]);
  EXPECT_EQ(set[0]["step"], -1);
  EXPECT_TRUE(outcome().of("devtools_opened").empty());
  std::vector<json> answers;
  for (const auto& r : outcome().of("reply", devtools_step_))
    for (auto& a : answers_in(r))
      if (a.value("id", json()) == 60) answers.push_back(a);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], json({{"id", 60}, {"error", shell::texts::kDevToolsOff}}));
}

// The engine keeps its data under the user's local application data, in a
// folder named by the identifier.
TEST_F(Session, DataFolderIsLocalAppDataAndTheIdentifier) {
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const std::string folder = narrow(std::wstring(local) + L"\\" + widen(VELMORA_IDENTIFIER));
  CoTaskMemFree(local);
  auto environment = outcome().of("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0]["data_folder"], folder);
  auto controller = outcome().of("controller");
  ASSERT_EQ(controller.size(), 1u);
  EXPECT_EQ(controller[0]["parent_class"], "VelmoraWorkbayFrame");
}

// The main window sets no icon of its own, so it shows the default window
// icon: the application icon at the system's large-icon size, in colour.
TEST_F(Session, MainWindowHasTheDefaultWindowIcon) {
  auto controller = outcome().of("controller");
  ASSERT_EQ(controller.size(), 1u);
  const json expected{{"width", GetSystemMetrics(SM_CXICON)},
                      {"height", GetSystemMetrics(SM_CYICON)},
                      {"bits", 32}};
  EXPECT_EQ(controller[0]["icon_big"], expected);
  EXPECT_EQ(controller[0]["icon_small"], expected);
}

// The web view fills the window's client area from the start and after each
// resize, also one below the window's minimum size.
TEST_F(Session, ControllerBoundsFollowTheWindow) {
  auto bounds_before = [&](int step) -> json {
    json last;
    for (const auto& l : outcome().log) {
      if (l.value("kind", "") == "resized" && l.value("step", -2) == step) return last;
      if (l.value("kind", "") == "bounds") last = l["rect"];
    }
    return nullptr;
  };
  auto all = outcome().of("bounds");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0]["rect"], json({0, 0, 1280, 800}));
  const json wanted[] = {{0, 0, 1500, 900}, {0, 0, 1024, 700}};
  for (std::size_t i = 0; i < std::size(wanted); ++i) {
    const int step = plan().resize_steps[i];
    auto resized = outcome().of("resized", step);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0]["client"], wanted[i]);
    EXPECT_EQ(bounds_before(step), wanted[i]);
  }
}

// Without a runtime (as the loader says it in either of its ways) the
// program shows the task dialog, and once it is closed ends with status 101
// and the setup hook's message, never asking for an environment.
TEST(MissingRuntime, ShowsTheDialogThenFails) {
  const json runtimes[] = {nullptr, "file-not-found"};
  for (const auto& runtime : runtimes) {
    SCOPED_TRACE(runtime.dump());
    bool dialog = false;
    Outcome run = run_program(L"no-runtime", {{"runtime", runtime}, {"steps", json::array()}},
                              [&](Child& child) {
                                auto deadline = std::chrono::steady_clock::now() + 60s;
                                while (std::chrono::steady_clock::now() < deadline) {
                                  if (HWND d = find_window(child.pid(), L"#32770", L"Error")) {
                                    dialog = true;
                                    for (const auto& c : children_of(d))
                                      if (c.class_name == L"Button" && c.id == IDOK)
                                        PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                                     reinterpret_cast<LPARAM>(c.window));
                                    return;
                                  }
                                  if (child.wait(50ms)) return;
                                }
                              });
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(dialog) << "no dialog titled Error";
    ASSERT_TRUE(run.status) << "did not end";
    EXPECT_EQ(*run.status, 101u);
    EXPECT_EQ(run.err, kSetupFailed + kRuntimeMissing + "\r\n");
    EXPECT_FALSE(run.of("version_asked").empty());
    EXPECT_TRUE(run.of("environment").empty());
  }
}

// ---- when the engine's processes fail ---------------------------------------

const std::string kShown = kAppUrl + "a/b?c=d";
const std::string kRunFailed = "error while running Velmora Workbay: ";

std::vector<json> after(const std::vector<json>& lines, int step) {
  std::vector<json> out;
  for (const auto& l : lines)
    if (l.value("step", -2) >= step) out.push_back(l);
  return out;
}

// The lines of steps `from` up to, not including, `to`: what came before a
// close, whose own navigation away is the close's.
std::vector<json> between(const std::vector<json>& lines, int from, int to) {
  std::vector<json> out;
  for (const auto& l : lines)
    if (const int step = l.value("step", -2); step >= from && step < to) out.push_back(l);
  return out;
}

// Presses OK on the child's message box titled with the product name, if
// one comes before the child ends; true if it did.
bool dismiss_failure(Child& child, bool& seen, std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND d = find_window(child.pid(), L"#32770", widen(VELMORA_PRODUCT_NAME))) {
      seen = true;
      for (const auto& c : children_of(d)) {
        if (c.class_name == L"Static" && !c.text.empty()) text = narrow(c.text);
        if (c.class_name == L"Button")
          PostMessageW(d, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(c.window));
      }
      return true;
    }
    if (child.wait(50ms)) return false;
  }
  return false;
}

// A page whose process ended comes back at the address the user was on,
// a change within the document included. A page that does not answer, as
// the runtime reports it again and again, is not reloaded: the window asks,
// "Wait" keeps the page, and the question goes once the page answers.
TEST(EngineFailures, ACrashBringsBackTheLastAddressAndAHungPageIsAskedAbout) {
  const std::string pushed = kAppUrl + "a/pushed#part";
  json steps = json::array();
  steps.push_back({{"do", "document"}, {"uri", kShown}});
  steps.push_back({{"do", "same_document"}, {"uri", pushed}});
  const int exited = static_cast<int>(steps.size());
  steps.push_back({{"do", "process_failed"}, {"kind", "render_exited"}});
  const int hung = static_cast<int>(steps.size());
  steps.push_back({{"do", "process_failed"}, {"kind", "render_unresponsive"}, {"reports", 3}});
  const int asked = static_cast<int>(steps.size());
  steps.push_back({{"do", "look"}});
  steps.push_back({{"do", "press"}, {"button", "Wait"}});
  const int waited = static_cast<int>(steps.size());
  steps.push_back({{"do", "look"}});
  steps.push_back({{"do", "page_answers"}});
  const int closed = static_cast<int>(steps.size());
  steps.push_back({{"do", "close"}});
  Outcome run = run_program(L"page-failures", {{"steps", steps}});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.expired(), "");
  auto back = run.of("navigate", exited);
  ASSERT_EQ(back.size(), 1u) << "the page was not brought back (or more than once)";
  EXPECT_EQ(back[0]["uri"], pushed);
  EXPECT_GE(after(run.of("process_failed"), hung).size(), 3u);
  // Not reloaded, whatever the runtime reported.
  EXPECT_TRUE(between(run.of("navigate"), hung, closed).empty());
  EXPECT_TRUE(after(run.of("reload"), hung).empty());
  EXPECT_TRUE(run.of("navigate_to_string").empty());
  auto shown = run.of("own_buttons", asked);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["texts"], json({"Wait", "Reload"}));
  auto pressed = run.of("pressed");
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_TRUE(pressed[0]["found"]);
  auto gone = run.of("own_buttons", waited);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0]["texts"], json::array());
  auto answered = run.of("page_answers");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_GE(answered[0]["scripts_run"].get<int>(), 1) << "nothing waited for the page's answer";
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 0u) << run.err;
  EXPECT_EQ(run.of("environment").size(), 1u);
}

// The shared table of failures (tests/support/parity.h) as the runtime
// reports them: the render process's exit and its "unresponsive" report
// (COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED and _UNRESPONSIVE,
// WebView2.idl), each answered by the shared recovery under this backend's
// rule, as its debug channel says.
TEST(EngineFailures, EachFailureOfTheSharedTableGetsTheSharedRecoverysAnswer) {
  for (const auto& c : parity::kFailures) {
    SCOPED_TRACE(c.name);
    json steps = json::array();
    steps.push_back({{"do", "document"}, {"uri", parity::kShown}});
    for (const auto& kind : c.kinds)
      steps.push_back({{"do", "process_failed"},
                       {"kind", kind == "crash" ? "render_exited" : "render_unresponsive"}});
    steps.push_back({{"do", "close"}});
    Outcome run = run_program(widen("table-" + c.name), {{"steps", steps}});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.expired(), "");
    std::vector<std::string> outcomes;
    // Each line as the program wrote it: "velmora-workbay: <text>\n".
    const std::string program = "velmora-workbay: ";
    for (const auto& l : run.of("debug")) {
      std::string text = l.value("text", "");
      if (text.rfind(program, 0) == 0) text = text.substr(program.size());
      text = text.substr(0, text.find_first_of("\r\n"));
      if (parity::recovery_line(text)) outcomes.push_back(text);
    }
    EXPECT_EQ(outcomes, c.outcomes);
    ASSERT_TRUE(run.status);
    EXPECT_EQ(*run.status, 0u) << run.err;
  }
}

// The window's close over a page that may ask first: the shared table
// (tests/support/close_cases.h). The program puts each close request to the
// page as a navigation away; the stand-in asks the user when the page asks.
TEST(Closing, TheWindowClosesAsThePageAndTheUserSay) {
  using closing::Act;
  for (const auto& c : closing::kCases) {
    SCOPED_TRACE(c.name);
    json steps = json::array();
    steps.push_back({{"do", "document"}, {"uri", parity::kShown}});
    if (c.page_asks) steps.push_back({{"do", "page_asks"}});
    const int first = static_cast<int>(steps.size());
    int closes = 0;
    for (Act a : c.acts) {
      if (a == Act::close) {
        ++closes;
        steps.push_back({{"do", "close"}});
      } else {
        steps.push_back({{"do", "answer"}, {"leave", a == Act::leave}});
      }
    }
    // A window that stays is closed by the script's end, for good.
    const int end = static_cast<int>(steps.size());
    if (c.window_stays) {
      steps.push_back({{"do", "close"}});
      steps.push_back({{"do", "answer"}, {"leave", true}});
    }
    Outcome run = run_program(widen("close-" + c.name), {{"steps", steps}});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.expired(), "");
    auto before_end = [&](const std::string& kind) {
      int n = 0;
      for (const auto& l : run.of(kind)) {
        const int step = l.value("step", -2);
        if (step >= first && step < end) ++n;
      }
      return n;
    };
    EXPECT_EQ(before_end("beforeunload_question"), c.questions);
    EXPECT_EQ(before_end("no_question"), 0);
    // Every request reached the page, none held back or lost.
    int asked = 0;
    for (const auto& l : run.of("debug")) {
      const int step = l.value("step", -2);
      if (step >= first && step < end &&
          l.value("text", "").find("close asked of the page") != std::string::npos)
        ++asked;
    }
    EXPECT_EQ(asked, closes);
    // Until the page lets go, it stays as it is: no new document, no
    // navigation under way, the web view open.
    const bool stays = c.window_stays;
    EXPECT_EQ(before_end("content_loading"), 0);
    EXPECT_EQ(before_end("navigation_starting"), stays ? 0 : 1);
    EXPECT_EQ(before_end("controller_closed"), stays ? 0 : 1);
    // The close's own navigation, when the page let it go, stopped before
    // it loaded anything.
    for (const auto& l : run.of("navigation_starting")) {
      if (l.value("step", -2) < first) continue;
      EXPECT_EQ(l.value("uri", ""), "about:blank");
      EXPECT_TRUE(l.value("cancelled", false));
    }
    ASSERT_TRUE(run.status) << "did not end";
    EXPECT_EQ(*run.status, 0u) << run.err;
    EXPECT_EQ(run.of("controller_closed").size(), 1u);
  }
}

// When the engine's main process ends, the web view is closed for good: once
// the old engine says it has let go of the data folder, the window gets a
// new environment (the same folder) and a new web view with the same
// scripts and handlers, back on the address it showed.
TEST(EngineFailures, EngineExitRebuildsTheWebViewOnTheSameAddress) {
  json steps = json::array();
  steps.push_back({{"do", "document"}, {"uri", kShown}});
  const int exited = static_cast<int>(steps.size());
  steps.push_back({{"do", "process_failed"}, {"kind", "browser_exited"}});
  // The new web view decides as the first did.
  const int foreign = static_cast<int>(steps.size());
  steps.push_back({{"do", "navigate"}, {"uri", "https://foreign.test/after"}});
  steps.push_back({{"do", "document"}, {"uri", kLocalOrigin + "/"}});
  const int called = static_cast<int>(steps.size());
  steps.push_back(
      {{"do", "message"},
       {"source", kLocalOrigin + "/"},
       {"string", call(7, "plugin:app|name", json::object(), kLocalOrigin + "/").dump()},
       {"answer", 7}});
  const int requested = static_cast<int>(steps.size());
  steps.push_back({{"do", "request"}, {"uri", kLocalOrigin + "/index.html"}});
  steps.push_back({{"do", "close"}});
  ASSERT_TRUE(register_recorder());
  Outcome run = run_program(L"engine-exit", {{"steps", steps}});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.expired(), "");
  ASSERT_TRUE(run.status) << "did not end";
  EXPECT_EQ(*run.status, 0u) << run.err;

  auto environments = run.of("environment");
  ASSERT_EQ(environments.size(), 2u) << "no new environment";
  EXPECT_EQ(environments[1]["step"], exited);
  // Made only once the old engine said it let go of the data folder.
  auto position = [&](const std::string& kind, std::size_t nth) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < run.log.size(); ++i)
      if (run.log[i].value("kind", "") == kind && seen++ == nth) return i;
    return run.log.size();
  };
  auto exited_told = run.of("browser_process_exited");
  ASSERT_EQ(exited_told.size(), 1u);
  EXPECT_EQ(exited_told[0]["handlers"], 1);
  EXPECT_LT(position("browser_process_exited", 0), position("environment", 1));
  EXPECT_EQ(environments[1]["data_folder"], environments[0]["data_folder"]);
  auto controllers = run.of("controller");
  ASSERT_EQ(controllers.size(), 2u);
  EXPECT_EQ(controllers[1]["parent_class"], "VelmoraWorkbayFrame");
  auto scripts = after(run.of("add_script"), exited);
  EXPECT_EQ(scripts.size(), 3u) << "the page scripts were not added again";
  auto navigations = run.of("navigate", exited);
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(navigations[0]["uri"], kShown);
  EXPECT_EQ(navigations[0]["scripts_completed"], 3);
  EXPECT_EQ(run.of("controller_closed").size(), 2u);

  auto refused = run.of("navigation_starting", foreign);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0]["cancelled"]);
  EXPECT_EQ(run.of("shell_execute", foreign).size(), 1u);
  std::vector<json> answered;
  for (const auto& r : run.of("reply", called))
    for (const auto& a : answers_in(r))
      if (a.value("id", json()) == 7) answered.push_back(a);
  EXPECT_EQ(answered, std::vector<json>{json({{"id", 7}, {"result", VELMORA_PRODUCT_NAME}})})
      << "the new web view's bridge does not answer";
  auto response = run.of("response", requested);
  ASSERT_EQ(response.size(), 1u);
  EXPECT_EQ(response[0].value("status", 0), 200);
}

// A page that brings its process down again and again ends on the
// program's own page, an engine that cannot start again on the window's
// own word and a try: the program never ends by itself, and closes with 0.
TEST(EngineFailures, RepeatedOrUnrecoverableFailuresEndOnTheProgramsPageNeverTheProgram) {
  struct Case {
    const wchar_t* name;
    std::string kind;
    int failures;
    bool restarts;
    std::size_t navigations, pages, environments;
    json buttons;
  };
  const Case cases[] = {
      {L"crash-loop", "render_exited", 10, true, 1, 9, 1, json::array()},
      {L"engine-gone", "browser_exited", 1, false, 0, 0, 2, json({"Try again"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    json steps = json::array();
    steps.push_back({{"do", "document"}, {"uri", kShown}});
    const int first = static_cast<int>(steps.size());
    for (int i = 0; i < c.failures; ++i)
      steps.push_back(
          {{"do", "process_failed"}, {"kind", c.kind}, {"engine_restarts", c.restarts}});
    steps.push_back({{"do", "look"}});
    const int closed = static_cast<int>(steps.size());
    steps.push_back({{"do", "close"}});
    Outcome run = run_program(c.name, {{"steps", steps}});
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.status) << "did not end";
    EXPECT_EQ(*run.status, 0u) << run.err;
    EXPECT_EQ(run.of("close_sent").size(), 1u);
    EXPECT_EQ(between(run.of("navigate"), first, closed).size(), c.navigations);
    auto pages = run.of("navigate_to_string");
    EXPECT_EQ(pages.size(), c.pages);
    for (const auto& p : pages)
      EXPECT_NE(p["html"].get<std::string>().find("The page stopped working twice"),
                std::string::npos);
    EXPECT_EQ(run.of("environment").size(), c.environments);
    auto looked = run.of("own_buttons");
    ASSERT_EQ(looked.size(), 1u);
    EXPECT_EQ(looked[0]["texts"], c.buttons);
  }
}

// WebView2.idl 1286-1330, COREWEBVIEW2_WEB_ERROR_STATUS in order: 12 is
// _CANNOT_CONNECT, 14 _OPERATION_CANCELED.
constexpr int kCannotConnect = 12, kOperationCanceled = 14;

// A top-level load of the application that fails for the network's sake
// shows the program's own page in place of the engine's, trying again by
// itself; a cancelled one, or one outside the application, does not.
TEST(OwnPage, AFailedLoadOfTheApplicationShowsTheProgramsPage) {
  json steps = json::array();
  steps.push_back({{"do", "document"}, {"uri", kShown}});
  const int failed = static_cast<int>(steps.size());
  steps.push_back({{"do", "failed_load"}, {"uri", kAppUrl + "down"}, {"status", kCannotConnect}});
  const int cancelled = static_cast<int>(steps.size());
  steps.push_back(
      {{"do", "failed_load"}, {"uri", kAppUrl + "stopped"}, {"status", kOperationCanceled}});
  steps.push_back({{"do", "close"}});
  Outcome run = run_program(L"own-page", {{"steps", steps}});
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 0u) << run.err;
  auto pages = run.of("navigate_to_string", failed);
  ASSERT_EQ(pages.size(), 1u);
  const std::string html = pages[0]["html"];
  EXPECT_NE(html.find("refused the connection"), std::string::npos) << html;
  EXPECT_NE(html.find(">Try again</button>"), std::string::npos);
  EXPECT_NE(html.find("let left = 5;"), std::string::npos);
  EXPECT_NE(html.find("\"" + kAppUrl + "down\""), std::string::npos);
  // The page's own navigation is let through, and is not the user's place.
  auto own = run.of("navigation_starting", failed);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[1]["uri"], "about:blank");
  EXPECT_FALSE(own[1]["cancelled"]);
  EXPECT_TRUE(run.of("navigate_to_string", cancelled).empty());
}

// A runtime older than the external-launch event: the program runs and
// decides the top document as before; a frame's launch is then the
// engine's own to ask about, since nothing can be told of it.
TEST(OlderRuntime, WithoutTheLaunchEventTheProgramRunsAndDecidesTheTopDocument) {
  json steps = json::array();
  steps.push_back({{"do", "document"}, {"uri", kAppUrl}});
  const int frame = static_cast<int>(steps.size());
  steps.push_back({{"do", "launch"},
                   {"uri", "mailto:frame@foreign.test"},
                   {"frame", true},
                   {"origin", kWidgetOrigin}});
  const int top = static_cast<int>(steps.size());
  steps.push_back({{"do", "launch"},
                   {"uri", "mailto:top@foreign.test"},
                   {"frame", false},
                   {"origin", kAppOrigin}});
  steps.push_back({{"do", "close"}});
  ASSERT_TRUE(register_recorder());
  Outcome run = run_program(L"older-runtime", {{"webview_version", 17}, {"steps", steps}});
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 0u) << run.err;
  auto launches = run.of("launch", frame);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0]["handlers"], 0);
  EXPECT_TRUE(run.of("shell_execute", frame).empty());
  std::vector<std::string> opened;
  for (const auto& e : run.of("shell_execute", top)) opened.push_back(e["lpFile"]);
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:top@foreign.test"});
  auto navigation = run.of("navigation_starting", top);
  ASSERT_EQ(navigation.size(), 1u);
  EXPECT_TRUE(navigation[0]["cancelled"]);
}

// ---- the local origin from frames, whatever the runtime ----------------------

// A request to the local origin from the top document, a frame of its
// origin, a frame of another and a service worker, and a frame sent to the
// local origin itself. A current runtime shows the program every source's
// requests; one without ICoreWebView2_22 only the top document's origin's,
// so there a frame of another origin never loads: its request is never
// made, rather than made to the network.
struct FrameCase {
  const char* frame;  // the frame's address; null: the top document's request
  const char* from;
  bool frame_loads_current, frame_loads_older;
};
const FrameCase kFrameCases[] = {
    {nullptr, "top", true, true},
    {"https://workbay.velmora.com/inner", "frame", true, true},
    {"about:blank", "frame", true, true},
    {"https://widget.foreign.test/embed", "frame", true, false},
    {"data:text/html,x", "frame", true, false},
    {"http://velmora.localhost/", "frame", false, false},
};

TEST(LocalOriginFrames, EveryRequestIsTheProgramsWhateverTheRuntime) {
  struct Runtime {
    const wchar_t* name;
    int version;
    bool current;
  };
  for (const Runtime runtime :
       {Runtime{L"frames-current", 27, true}, Runtime{L"frames-older", 21, false}}) {
    SCOPED_TRACE("ICoreWebView2_" + std::to_string(runtime.version));
    json steps = json::array();
    steps.push_back({{"do", "document"}, {"uri", kAppUrl}});
    std::vector<int> frame_steps, request_steps;
    for (const auto& c : kFrameCases) {
      frame_steps.push_back(static_cast<int>(steps.size()));
      if (c.frame) steps.push_back({{"do", "frame"}, {"uri", c.frame}});
      request_steps.push_back(static_cast<int>(steps.size()));
      steps.push_back({{"do", "request"}, {"uri", kLocalOrigin + "/index.html"}, {"from", c.from}});
    }
    int worker = -1;
    if (runtime.current) {
      worker = static_cast<int>(steps.size());
      steps.push_back({{"do", "request"}, {"uri", kLocalOrigin + "/"}, {"from", "service_worker"}});
    }
    steps.push_back({{"do", "close"}});
    Outcome run =
        run_program(runtime.name, {{"webview_version", runtime.version}, {"steps", steps}});
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.status);
    EXPECT_EQ(*run.status, 0u) << run.err;
    EXPECT_EQ(run.expired(), "");
    auto filters = run.of("filter");
    ASSERT_EQ(filters.size(), 1u);
    // Every source where the runtime has them (WebView2.idl 1403: ALL).
    EXPECT_EQ(filters[0].contains("source_kinds"), runtime.current);
    if (runtime.current) EXPECT_EQ(filters[0]["source_kinds"], 0xFFFFFFFFu);
    for (std::size_t i = 0; i < std::size(kFrameCases); ++i) {
      const auto& c = kFrameCases[i];
      SCOPED_TRACE(c.frame ? c.frame : "the top document");
      const bool loads = runtime.current ? c.frame_loads_current : c.frame_loads_older;
      if (c.frame) {
        auto nav = run.of("frame_navigation_starting", frame_steps[i]);
        ASSERT_EQ(nav.size(), 1u);
        EXPECT_EQ(nav[0]["cancelled"], !loads);
      }
      auto seen = run.of("response", request_steps[i]);
      ASSERT_EQ(seen.size(), 1u);
      if (!loads) {
        EXPECT_TRUE(seen[0].value("no_frame", false)) << seen[0].dump();
        continue;
      }
      EXPECT_TRUE(seen[0]["filtered"]) << "the request went to the network";
      EXPECT_EQ(seen[0].value("status", 0), 200);
    }
    if (worker >= 0) {
      auto seen = run.of("response", worker);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_TRUE(seen[0]["filtered"]) << "the worker's request went to the network";
      EXPECT_EQ(seen[0].value("status", 0), 200);
    }
    for (const auto& r : run.of("response")) EXPECT_FALSE(r.value("to_network", false)) << r.dump();
  }
}

// ---- in-window addresses the engine cannot show -------------------------------

// The policy keeps these in the window, but WebView2 shows none of them:
// each would reach the engine's "Open ...?" prompt for the program
// registered for it. They are cancelled instead, the page staying.
TEST(UnshownSchemes, AreCancelledAndTheWindowKeepsItsPage) {
  const char* const kAddresses[] = {"velmora://localhost/", "asset://localhost/logo.png",
                                    "velmora-test://workbay.velmora.com/open",
                                    "velmora-test://workbay.velmora.app/second"};
  ASSERT_TRUE(standin::register_handler(L"\"" + widen(VELMORA_RECORDER) + L"\" \"%1\"",
                                        {L"velmora", L"asset", L"velmora-test"}));
  json steps = json::array();
  steps.push_back({{"do", "document"}, {"uri", kAppUrl}});
  std::vector<int> at;
  for (const char* a : kAddresses) {
    at.push_back(static_cast<int>(steps.size()));
    steps.push_back({{"do", "navigate"}, {"uri", a}});
  }
  steps.push_back({{"do", "close"}});
  Outcome run = run_program(L"unshown-schemes", {{"steps", steps}});
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 0u) << run.err;
  for (std::size_t i = 0; i < std::size(kAddresses); ++i) {
    SCOPED_TRACE(kAddresses[i]);
    auto nav = run.of("navigation_starting", at[i]);
    ASSERT_EQ(nav.size(), 1u);
    EXPECT_TRUE(nav[0]["cancelled"]);
    EXPECT_TRUE(run.of("launch", at[i]).empty()) << "the engine was left to offer it";
    EXPECT_TRUE(run.of("shell_execute", at[i]).empty());
    EXPECT_TRUE(run.of("source_changed", at[i]).empty()) << "the page was replaced";
    EXPECT_TRUE(run.of("content_loading", at[i]).empty()) << "the page was replaced";
  }
  EXPECT_TRUE(run.opened.empty());
}

// ---- the Windows backend's settings, through the program's own start-up ------

Outcome run_harness(const std::wstring& name, const json& script,
                    std::vector<std::pair<const wchar_t*, std::wstring>> settings,
                    std::chrono::milliseconds timeout = kTimeout) {
  std::vector<std::unique_ptr<Setting>> set;
  for (const auto& [n, v] : settings) set.push_back(std::make_unique<Setting>(n, v));
  return run_program(name, script, {}, VELMORA_HARNESS, timeout);
}

// The wait for the engine is the backend's setting: shortened, an engine
// that never answers fails start-up as soon as it runs out (well before
// the program's own minute). The two seconds are the wait under test; the
// test waits for the program's end, and half a minute tells the two apart.
TEST(BackendSettings, EngineWaitIsTheBackendsSetting) {
  Outcome run = run_harness(L"engine-wait", {{"environment", "never"}, {"steps", json::array()}},
                            {{L"VELMORA_HARNESS_ENGINE_WAIT_MS", L"2000"}}, 30s);
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status) << "did not end within 30 s";
  EXPECT_EQ(*run.status, 101u);
  EXPECT_EQ(run.err,
            kSetupFailed + "the WebView2 environment did not complete within 2 seconds\r\n");
  EXPECT_EQ(run.of("environment").size(), 1u);
  // Told to the user too, in the same words.
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_NE(run.dialogs[0].text.find(widen(run.err.substr(0, run.err.size() - 2)) + L"\n"),
            std::wstring::npos)
      << narrow(run.dialogs[0].text);
}

// Where the backend has developer tools, the web view keeps them and the
// toggle opens them.
TEST(BackendSettings, DeveloperToolsWhereTheyAreOn) {
  const std::string local = kLocalOrigin + "/";
  json steps = json::array();
  steps.push_back({{"do", "document"}, {"uri", local}});
  steps.push_back(
      {{"do", "message"},
       {"source", local},
       {"string", call(8, "plugin:webview|internal_toggle_devtools", json::object(), local).dump()},
       {"answer", 8}});
  steps.push_back({{"do", "close"}});
  Outcome run =
      run_harness(L"dev-tools", {{"steps", steps}}, {{L"VELMORA_HARNESS_DEV_TOOLS", L"1"}});
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, 0u) << run.err;
  std::vector<json> set;
  for (const auto& l : run.of("setting"))
    if (l["name"] == "AreDevToolsEnabled") set.push_back(l);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_TRUE(set[0]["value"]);
  auto opened = run.of("devtools_opened", 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0]["enabled"]);
  EXPECT_EQ(run.expired(), "");
  std::vector<json> answered;
  for (const auto& r : run.of("reply", 1))
    for (const auto& a : answers_in(r))
      if (a.value("id", json()) == 8) answered.push_back(a);
  EXPECT_EQ(answered, std::vector<json>{json({{"id", 8}, {"result", nullptr}})});
}

}  // namespace
