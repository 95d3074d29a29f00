/*
 * Drives a running application on a recording backend with JSON messages and checks the JSON that
 * comes back. Seven of the tests own a test::BridgeFixture: a message goes in through app.call,
 * which blocks until its answer arrives, and the parsed reply is compared. The event tests also
 * read app.scripts(), because an event reaches the page as a script run in it. The flood test
 * calls events().bridge_message itself, so that calls can pile up. The last two tests need no
 * application and query the bridge's address functions directly. Error texts are mostly compared
 * word for word, so rewording one in the shell means changing it here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "bridge_fixture.h"
#include "shell/bridge/bridge.h"
#include "shell/events.h"
#include "shell/local/local.h"

namespace {

using nlohmann::json;

// Our test messages name the local page in its own form; each platform's
// local page is the one it serves.
std::string local(std::string text) {
  const std::string own = "velmora://localhost/";
  // The search resumes one past the last hit, not at it. Where local_page() is this very text, a
  // search from the same position would find the replacement again and never end.
  for (std::size_t at = text.find(own); at != std::string::npos; at = text.find(own, at + 1))
    text.replace(at, own.size(), test::BridgeFixture::local_page());
  return text;
}

// Sends one message per row to a single application, in order, so a message that upset the bridge
// would also show in the rows after it. The rows cover a normal result, an access refusal, each
// malformed field, and the limits on size and depth.
TEST(Bridge, EveryMessageGetsOneClearAnswer) {
  test::BridgeFixture app;
  struct Case {
    std::string message;
    // Compared as a whole object, so a reply with an extra or missing key fails as well.
    json expected;
  };
  // 200 opening brackets that are never closed. This is both too deep and not valid JSON, and the
  // row below expects the depth error, so the nesting limit has to be noticed before the parser
  // reaches the missing end.
  const std::string deep(200, '[');
  // The padding alone is as long as the limit, so the text around it takes the message over. The
  // id stands at the front, and the answer must still carry it.
  const std::string big = R"({"id":12,"cmd":"plugin:app|name","args":{"pad":")" +
                          std::string(shell::bridge::kMaxMessageBytes, 'x') + R"("}})";
  // The id in a reply is the one sent whenever it can be read, and null otherwise: -4 is not
  // accepted as a call id, so that row expects null, while "cmd":7 fails later and is answered
  // under id 5. In rows 9 and 10 the address in the message differs from the local page that
  // app.call reports as the sender's document, and the command is refused rather than run.
  const Case cases[] = {
      {R"({"id":1,"cmd":"plugin:app|name","args":{},"url":"velmora://localhost/"})",
       {{"id", 1}, {"result", "Velmora Workbay"}}},
      {R"({"id":2,"cmd":"plugin:app|identifier","url":"velmora://localhost/"})",
       {{"id", 2}, {"result", "com.velmora.workbay.desktop"}}},
      {R"({"id":3,"cmd":"plugin:window|close","args":{},"url":"velmora://localhost/"})",
       {{"id", 3}, {"error", "Command plugin:window|close not allowed by ACL"}}},
      {"not json", {{"id", nullptr}, {"error", "bridge message is not JSON"}}},
      {"[1,2]", {{"id", nullptr}, {"error", "bridge message is not an object"}}},
      {R"({"cmd":"plugin:app|name","url":"velmora://localhost/"})",
       {{"id", nullptr}, {"error", "bridge message has no call id"}}},
      {R"({"id":-4,"cmd":"plugin:app|name","url":"velmora://localhost/"})",
       {{"id", nullptr}, {"error", "bridge message has no call id"}}},
      {R"({"id":5,"cmd":7,"url":"velmora://localhost/"})",
       {{"id", 5}, {"error", "bridge message names no command"}}},
      {R"({"id":6,"cmd":"plugin:app|name","args":[1],"url":"velmora://localhost/"})",
       {{"id", 6}, {"error", "arguments of plugin:app|name are not an object"}}},
      {R"({"id":7,"cmd":"plugin:app|name"})",
       {{"id", 7}, {"error", "bridge message carries no document address"}}},
      {R"({"id":8,"cmd":"plugin:resources|close","args":{"rid":"x"},"url":"velmora://localhost/"})",
       {{"id", 8},
        {"error",
         "invalid args `rid` for command `plugin:resources|close`: expected an unsigned integer"}}},
      {R"({"id":9,"cmd":"plugin:app|name","url":"https://workbay.velmora.com/"})",
       {{"id", 9},
        {"error", "Command plugin:app|name refused: the calling document is no longer shown"}}},
      {R"({"id":10,"cmd":"plugin:app|name","url":"not a url"})",
       {{"id", 10},
        {"error", "Command plugin:app|name refused: the calling document is no longer shown"}}},
      {deep, {{"id", nullptr}, {"error", "bridge message nests deeper than 64 levels"}}},
      {std::string(shell::bridge::kMaxMessageBytes + 1, ' '),
       {{"id", nullptr},
        {"error", "bridge message of 1048577 bytes is over the limit of 1048576"}}},
      // A call over a limit is still answered under its id, so its promise settles.
      {R"({"id":11,"cmd":"plugin:app|name","args":{"a":)" + std::string(100, '[') +
           std::string(100, ']') + "}}",
       {{"id", 11}, {"error", "bridge message nests deeper than 64 levels"}}},
      {big,
       {{"id", 12},
        {"error", "bridge message of " + std::to_string(big.size()) +
                      " bytes is over the limit of 1048576"}}},
  };
  // A call that gets no answer yields the fixture's kNoAnswer text, which is not JSON, so
  // json::parse throws and the test fails. The failure message shows just the first 80 characters
  // because two of the messages are over a megabyte long.
  for (const auto& c : cases)
    EXPECT_EQ(json::parse(app.call(local(c.message))), c.expected) << c.message.substr(0, 80);
}

// More calls than the pool may hold: each is answered once, under its own
// id, either with the command's result or with the refusal for a full queue,
// and the calls the queue always has room for (it starts empty) all run.
TEST(Bridge, AFloodOfCallsIsAnsweredCallByCall) {
  test::BridgeFixture app;
  // Has to be larger than kMaxPendingCalls, or the check on the number of results at the end could
  // not hold.
  const int calls = 5000;
  struct Answers {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> per_id;
    std::vector<std::string> wrong;
    int total = 0, results = 0, refused = 0;
  };
  // Shared with every callback, because an early return from a failed ASSERT destroys this
  // function's locals while calls may still be waiting. A late answer then writes to memory its
  // callback keeps alive, not to a dead stack frame.
  auto answers = std::make_shared<Answers>();
  answers->per_id.assign(calls, 0);
  // Asked for before the flood, while the queue is empty, so this call cannot be refused and its
  // result can serve as the expected value for the others.
  const std::string version = json::parse(app.call(
      local(R"({"id":0,"cmd":"plugin:app|version","url":"velmora://localhost/"})")))["result"];
  const std::string full = "too many calls are waiting; command plugin:app|version was not run";
  for (int i = 0; i < calls; ++i) {
    std::string m = local(R"({"id":)" + std::to_string(i) +
                          R"(,"cmd":"plugin:app|version","url":"velmora://localhost/"})");
    // Returns without waiting for the answer, unlike app.call, which would keep no more than one
    // call in flight and never fill the queue.
    app.events().bridge_message(m, {std::nullopt, test::BridgeFixture::local_page()},
                                [answers, version, full, i](std::string text) {
                                  // With exceptions turned off, a reply that is not JSON becomes a
                                  // discarded value. It fails is_object() below and is recorded as
                                  // wrong, where a throw would escape into the shell's code that
                                  // runs the callback.
                                  auto reply = json::parse(text, nullptr, false);
                                  std::lock_guard lock(answers->m);
                                  ++answers->total;
                                  // A missing id reads as null, which equals no call number, so an
                                  // answer without an id or under another call's id lands in the
                                  // wrong list.
                                  const bool own =
                                      reply.is_object() && reply.value("id", json()) == i;
                                  if (own && reply.value("result", json()) == version) {
                                    ++answers->results;
                                  } else if (own && reply.value("error", json()) == full) {
                                    ++answers->refused;
                                  } else {
                                    answers->wrong.push_back(std::to_string(i) + ": " + text);
                                  }
                                  // Counted for wrong answers too: this tracks how often callback
                                  // i ran, whatever it was given.
                                  ++answers->per_id[i];
                                  answers->cv.notify_all();
                                });
  }
  std::unique_lock lock(answers->m);
  // The total alone proves little. If call 3 were answered twice and call 4 never, it would still
  // reach 5000; the loop over per_id below is what finds that.
  ASSERT_TRUE(
      answers->cv.wait_for(lock, std::chrono::seconds(60), [&] { return answers->total >= calls; }))
      << answers->total << " of " << calls << " calls answered in 60 s";
  // front() is safe on this line because the message is only built when the expectation fails, and
  // then the list is not empty.
  EXPECT_TRUE(answers->wrong.empty())
      << answers->wrong.size() << " wrong answers, first " << answers->wrong.front();
  for (int i = 0; i < calls; ++i) ASSERT_EQ(answers->per_id[i], 1) << "answers to call " << i;
  EXPECT_EQ(answers->results + answers->refused, calls);
  EXPECT_GE(answers->results, static_cast<int>(shell::bridge::kMaxPendingCalls));
  // Released before the next call is made. A surplus answer from the flood would take this mutex
  // in its callback, and holding it here while waiting for another answer could block the thread
  // that has to deliver that answer.
  lock.unlock();
  // The queue drains: a call after the flood runs.
  EXPECT_EQ(json::parse(app.call(local(
                R"({"id":1,"cmd":"plugin:app|version","url":"velmora://localhost/"})")))["result"],
            version);
}

// Builds a message that already names this platform's local page, so it needs no pass through
// local(). The id can be 1 each time because app.call waits for its answer before the next message
// is sent.
std::string call(std::string_view cmd, const json& args) {
  return json{{"id", 1}, {"cmd", cmd}, {"args", args}, {"url", test::BridgeFixture::local_page()}}
      .dump();
}

// Runs the path commands through the whole bridge and compares results in the platform's own form.
// Inputs use forward slashes on both platforms; where the answer's separators differ, native picks
// the expected text.
TEST(Bridge, PathCommands) {
  test::BridgeFixture app;
  struct Case {
    const char* cmd;
    json args;
    json expected;  // {"result": ..} or {"error": ..}
  };
#ifdef _WIN32
  const auto native = [](const char*, const char* windows) { return std::string(windows); };
#else
  const auto native = [](const char* posix, const char*) { return std::string(posix); };
#endif
  const std::string home = native("/home/test", "C:\\Users\\test");
  const std::string docs = native("/home/test/docs", "C:\\Users\\test\\docs");
  const std::string joined = native("a/c", "a\\c");
  // Turns the choice made by the preprocessor into a value: native returns "w" only in the Windows
  // build. It is needed for the row where "/" counts as absolute on POSIX but not on Windows,
  // where it names no drive.
  const bool windows = native("", "w") == "w";
  // Several rows pin down edges. Joining a, b, .., c drops b and gives a/c, while normalizing
  // a/./b/../c/ keeps its closing separator. An ext equal to the whole name c.txt is not stripped,
  // since nothing would be left. A leading dot starts a name and not an extension, so .profile has
  // none, yet "a." has an empty one. An empty path under home adds a separator, and climbing four
  // levels from /home/test stops at the root.
  const Case cases[] = {
      {"plugin:path|basename", {{"path", "a/b/c.txt"}}, {{"result", "c.txt"}}},
      {"plugin:path|basename", {{"path", "a/b/c.txt"}, {"ext", ".txt"}}, {{"result", "c"}}},
      {"plugin:path|dirname", {{"path", "a/b/c.txt"}}, {{"result", "a/b"}}},
      {"plugin:path|extname", {{"path", "a/b/c.tar.gz"}}, {{"result", "gz"}}},
      {"plugin:path|extname", {{"path", "a/b/c"}}, {{"error", "path a/b/c has no extension"}}},
      {"plugin:path|join", {{"paths", {"a", "b", "..", "c"}}}, {{"result", joined}}},
      {"plugin:path|resolve_directory", {{"directory", "home"}}, {{"result", home}}},
      {"plugin:path|resolve_directory",
       {{"directory", "home"}, {"path", "docs"}},
       {{"result", docs}}},
      {"plugin:path|resolve_directory",
       {{"directory", "nowhere"}},
       {{"error", "the folder nowhere is not known on this platform"}}},
      {"plugin:path|join",
       {{"paths", "a"}},
       {{"error",
         "invalid args `paths` for command `plugin:path|join`: expected a list of strings"}}},
      {"plugin:path|basename",
       json::object(),
       {{"error",
         "invalid args `path` for command `plugin:path|basename`: missing required key path"}}},
      {"plugin:path|basename", {{"path", "a/b/"}}, {{"error", "path a/b/ has no final component"}}},
      {"plugin:path|basename", {{"path", "c.txt"}, {"ext", "c.txt"}}, {{"result", "c.txt"}}},
      {"plugin:path|dirname", {{"path", "a"}}, {{"error", "path a has no parent"}}},
      {"plugin:path|dirname", {{"path", ""}}, {{"error", "path  has no parent"}}},
      {"plugin:path|dirname", {{"path", "/"}}, {{"result", "/"}}},
      {"plugin:path|extname", {{"path", "a."}}, {{"result", ""}}},
      {"plugin:path|extname",
       {{"path", ".profile"}},
       {{"error", "path .profile has no extension"}}},
      {"plugin:path|is_absolute", {{"path", home}}, {{"result", true}}},
      {"plugin:path|is_absolute", {{"path", "/"}}, {{"result", !windows}}},
      {"plugin:path|normalize", {{"path", "a/./b/../c/"}}, {{"result", native("a/c/", "a\\c\\")}}},
      {"plugin:path|normalize", {{"path", ""}}, {{"result", ""}}},
      {"plugin:path|join",
       {{"paths", {"d\u00e9j\u00e0", "\u20ac.txt"}}},
       {{"result", native("d\u00e9j\u00e0/\u20ac.txt", "d\u00e9j\u00e0\\\u20ac.txt")}}},
      {"plugin:path|join",
       {{"paths", {"//srv/share", "../x"}}},
       {{"result", native("/srv/x", "\\\\srv\\x")}}},
      {"plugin:path|resolve",
       {{"paths", json::array()}},
       {{"error", "cannot resolve the path: Invalid argument"}}},
      {"plugin:path|resolve",
       {{"paths", {""}}},
       {{"error", "cannot resolve the path: Invalid argument"}}},
      {"plugin:path|resolve",
       {{"paths", {home, "..", "x"}}},
       {{"result", native("/home/x", "C:\\Users\\x")}}},
      {"plugin:path|resolve",
       {{"paths", {"//srv/share/a/.."}}},
       {{"result", native("/srv/share/", "\\\\srv\\share\\")}}},
      {"plugin:path|resolve_directory",
       {{"directory", "home"}, {"path", ""}},
       {{"result", home + native("/", "\\")}}},
      {"plugin:path|resolve_directory",
       {{"directory", "home"}, {"path", "../../../.."}},
       {{"result", native("/", "C:\\")}}},
  };
  for (const auto& c : cases) {
    json reply = json::parse(app.call(call(c.cmd, c.args)));
    // The id is 1 in each of these replies, so it is removed and the rows list just the result or
    // the error.
    reply.erase("id");
    EXPECT_EQ(reply, c.expected) << c.cmd << " " << c.args.dump();
  }
}

// Follows one listener from listen to unlisten. Each count is read as soon as app.call returns, so
// the test relies on an event's script being recorded before the emit that caused it is answered.
TEST(Bridge, EventsReachTheListeningPage) {
  test::BridgeFixture app;
  auto listen =
      json::parse(app.call(call("plugin:event|listen", {{"event", "ping"}, {"handler", 7}})));
  ASSERT_TRUE(listen.contains("result")) << listen;
  // The shell's own number for the listener. It is separate from the handler 7 chosen by the page:
  // the script calls the handler, while unlisten takes this id.
  const auto id = listen["result"].get<std::uint64_t>();

  app.call(call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}));
  // Neither this event, aimed at a target other than the window "main", nor "pong", which has no
  // listener, may add a script. Of the three emits only the first does.
  app.call(call("plugin:event|emit_to", {{"target", "other"}, {"event", "ping"}}));
  app.call(call("plugin:event|emit", {{"event", "pong"}}));
  // Stops the test here if nothing was recorded, because the next check reads element 0.
  ASSERT_EQ(app.scripts().size(), 1u);
  // The script is compared as exact text, so the order of the keys and the spacing count as well.
  EXPECT_EQ(app.scripts()[0], "window.__VELMORA_BRIDGE__.__event(7, {\"event\":\"ping\",\"id\":" +
                                  std::to_string(id) + ",\"payload\":{\"n\":1}});");

  app.call(call("plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}));
  app.call(call("plugin:event|emit", {{"event", "ping"}}));
  // Still one: the emit after unlisten found no listener.
  EXPECT_EQ(app.scripts().size(), 1u);

  // The event name contains a space, which makes it an invalid argument.
  auto bad = json::parse(app.call(call("plugin:event|emit", {{"event", "no spaces"}})));
  EXPECT_TRUE(bad["error"].get<std::string>().starts_with("invalid args `event`")) << bad;
}

// How many listeners of `event` the page holds: one script per listener
// when it is emitted.
std::size_t listeners_of(test::BridgeFixture& app, const std::string& event) {
  // Measured by difference since scripts() keeps everything run so far. The emit is real and
  // leaves its own scripts behind, so a later look at the list sees them too.
  const std::size_t before = app.scripts().size();
  app.call(call("plugin:event|emit", {{"event", event}}));
  return app.scripts().size() - before;
}

// One document holds at most the limit, and a refusal names it; a listener
// given back frees its place, and the next document starts with none.
TEST(Bridge, ADocumentHoldsAtMostTheListenerLimit) {
  test::BridgeFixture app;
  const auto listen = [&](std::uint64_t handler) {
    return json::parse(
        app.call(call("plugin:event|listen", {{"event", "tick"}, {"handler", handler}})));
  };
  std::uint64_t first = 0;
  for (std::uint64_t n = 1; n <= shell::EventBus::kMaxPerDocument; ++n) {
    auto reply = listen(n);
    ASSERT_TRUE(reply.contains("result")) << n << ": " << reply;
    // Kept so that one listener can be given back further down; unlisten needs the id and not the
    // handler.
    if (n == 1) first = reply["result"].get<std::uint64_t>();
  }
  // Tried three times, so that a refusal which still took or freed a place would show here or in
  // the count that follows. The text spells out 1000 and has to change together with
  // kMaxPerDocument.
  for (int over = 0; over < 3; ++over) {
    auto refused = listen(5000);
    EXPECT_EQ(refused["error"], "a document may hold at most 1000 event listeners") << refused;
  }
  EXPECT_EQ(listeners_of(app, "tick"), shell::EventBus::kMaxPerDocument);

  // One place is freed, so exactly one of the next two listens fits: handler 6000 is accepted and
  // 6001 refused.
  app.call(call("plugin:event|unlisten", {{"event", "tick"}, {"eventId", first}}));
  EXPECT_TRUE(listen(6000).contains("result"));
  EXPECT_TRUE(listen(6001).contains("error"));

  // Stands for a navigation. The window and the application stay the same, so the listeners must
  // be dropped by this notice and not by a teardown.
  app.events().document_committed();
  EXPECT_EQ(listeners_of(app, "tick"), 0u);
  EXPECT_TRUE(listen(7000).contains("result"));
  EXPECT_EQ(listeners_of(app, "tick"), 1u);
}

// After each of many navigations whose documents listened, the page holds
// the listeners of the document it shows, and only those are called.
TEST(Bridge, AReplacedDocumentsListenersGoWhenTheNextCommits) {
  test::BridgeFixture app;
  for (std::uint64_t document = 1; document <= 100; ++document) {
    app.events().document_committed();
    for (std::uint64_t k = 0; k < 3; ++k)
      ASSERT_TRUE(json::parse(app.call(call("plugin:event|listen",
                                            {{"event", "nav"}, {"handler", document * 10 + k}})))
                      .contains("result"));
    // Were the listeners of earlier documents kept, this count would go 3, 6, 9 and so on with
    // each round.
    ASSERT_EQ(listeners_of(app, "nav"), 3u) << "after navigation " << document;
  }
  auto scripts = app.scripts();
  // The indices are unsigned: with fewer than three scripts, size() - 3 would wrap to a huge
  // number and the loop would check nothing.
  ASSERT_GE(scripts.size(), 3u);
  // The last three scripts come from the emit in round 100, whose handlers are 100 * 10 + k, that
  // is 1000, 1001 and 1002. All three start with the digits looked for; handlers 990 to 992 of the
  // round before do not.
  for (std::size_t i = scripts.size() - 3; i < scripts.size(); ++i)
    EXPECT_NE(scripts[i].find("__event(100"), std::string::npos) << scripts[i];
}

// Calls each command that the configuration grants, to show that a handler stands behind the
// grant. No arguments are sent, so an error about a missing one is a good answer here; only the
// reply that the shell does not provide the command fails.
TEST(Bridge, EveryGrantedCoreCommandHasAnAnswer) {
  test::BridgeFixture app;
  const auto ctx = config::create_context({}).value();
  int checked = 0;
  for (const auto& [id, grants] : ctx.permissions.allowed) {
    if (id.starts_with("plugin:opener|")) continue;  // the URL opener's own
    json reply = json::parse(app.call(call(id, json::object())));
    if (reply.contains("error")) {
      EXPECT_NE(reply["error"], "Command " + id + " is not provided by this shell") << id;
    }
    ++checked;
  }
  // Pins the number of granted commands outside the opener. It keeps the loop from passing on an
  // empty list, and it must be updated when a grant is added or removed.
  EXPECT_EQ(checked, 97);
}

// A call counts only from the document the web view shows: the same
// address, fragments aside; an address that is no URL never matches.
TEST(Bridge, SameDocument) {
  // Rows worth noting: a missing slash after the host makes no difference, a different query or
  // path does, and two equal strings still do not match when they are no URL or are empty, so
  // plain string comparison would not do.
  struct Case {
    const char* sender;
    const char* current;
    bool same;
  } cases[] = {
      {"http://velmora.localhost/", "http://velmora.localhost/", true},
      {"http://velmora.localhost/#top", "http://velmora.localhost/#bottom", true},
      {"http://velmora.localhost", "http://velmora.localhost/", true},
      {"velmora://localhost/", "velmora://localhost/#x", true},
      {"http://velmora.localhost/?a", "http://velmora.localhost/?b", false},
      {"http://velmora.localhost/", "https://workbay.velmora.com/", false},
      {"https://workbay.velmora.com/", "https://workbay.velmora.com/other", false},
      {"https://frame.test/", "https://workbay.velmora.com/", false},
      {"not a url", "not a url", false},
      {"", "https://workbay.velmora.com/", false},
      {"https://workbay.velmora.com/", "", false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::bridge::same_document(c.sender, c.current), c.same)
        << c.sender << " while showing " << c.current;
}

// Local is the one form of the local origin that this platform serves;
// the other platform's form and every look-alike are remote.
TEST(Bridge, OriginsOfDocuments) {
  using shell::acl::CallOrigin;
  // Each platform serves one of the two forms, so a single run sees just one of them as local. The
  // rows built from served and other swap their meaning with it.
  const bool http_form = shell::local::served_in_http_form();
  const std::string served = http_form ? "http://velmora.localhost" : "velmora://localhost";
  const std::string other = http_form ? "velmora://localhost" : "http://velmora.localhost";
  EXPECT_EQ(shell::local::origin(), served);
  struct Case {
    std::string url;
    CallOrigin::Kind kind;
  };
  // The look-alikes each change one thing: the scheme, an added port, a longer host name, a dash
  // for the dot, or the local origin placed inside another site's path. An address that cannot be
  // parsed counts as remote, the side with fewer rights to assume.
  const Case cases[] = {
      {served + "/", CallOrigin::Kind::local},
      {served + "/index.html?x#y", CallOrigin::Kind::local},
      {served, CallOrigin::Kind::local},
      {other + "/", CallOrigin::Kind::remote},
      {"https://velmora.localhost/a", CallOrigin::Kind::remote},
      {"velmora://localhost.evil/", CallOrigin::Kind::remote},
      {served + ":8080/", CallOrigin::Kind::remote},
      {"velmora://elsewhere/", CallOrigin::Kind::remote},
      {"http://velmora.localhost.evil.test/", CallOrigin::Kind::remote},
      {"http://velmora-localhost/", CallOrigin::Kind::remote},
      {"https://evil.test/" + served + "/", CallOrigin::Kind::remote},
      {"https://workbay.velmora.com/", CallOrigin::Kind::remote},
      {"not a url", CallOrigin::Kind::remote},
  };
  for (const auto& c : cases) {
    auto o = shell::bridge::origin_of(c.url);
    EXPECT_EQ(o.kind, c.kind) << c.url;
    if (o.kind == CallOrigin::Kind::remote) {
      // A remote origin keeps the address exactly as given, even when it is no URL.
      EXPECT_EQ(o.url, c.url);
    }
  }
}

}  // namespace
