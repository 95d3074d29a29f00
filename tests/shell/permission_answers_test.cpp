#include "shell/permission_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "shell/log.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using shell::PermissionAnswer;
using shell::PermissionAnswers;
using shell::PermissionKind;
using shell::PermissionPrompts;
using shell::PermissionRequest;
using shell::PermissionSettled;
using shell::PromptStep;

constexpr auto allow = PermissionAnswer::allow;
constexpr auto block = PermissionAnswer::block;
constexpr auto notifications = PermissionKind::notifications;
constexpr auto location = PermissionKind::location;
constexpr auto camera = PermissionKind::camera;
constexpr auto microphone = PermissionKind::microphone;

struct Folder {
  fs::path path;
  Folder() {
    std::random_device random;
    path = fs::temp_directory_path() / ("permission-answers-" + std::to_string(random()));
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string file(const char* name) const { return (path / name).string(); }
};

void write(const std::string& path, const std::string& text) {
  std::ofstream(fs::path(path), std::ios::binary) << text;
}

std::string read(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Texts a file may hold, and how many answers each gives; nothing in a bad
// one is ever read as a grant.
TEST(PermissionAnswersFile, ReadsWhatIsWellFormedAndNothingElse) {
  const std::string good = R"({"host":"a.test","kind":"notifications","answer":"allow"})";
  struct Case {
    const char* name;
    std::string text;
    std::size_t answers;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"not JSON", "{\"answers\": [", 0},
      {"binary", std::string("\0\xff\xfe{", 4), 0},
      {"a list, not an object", "[" + good + "]", 0},
      {"answers not a list", R"({"answers":{"a.test":"allow"}})", 0},
      {"one good", R"({"answers":[)" + good + "]}", 1},
      {"unknown kind", R"({"answers":[{"host":"a.test","kind":"telepathy","answer":"allow"}]})", 0},
      {"unknown answer", R"({"answers":[{"host":"a.test","kind":"location","answer":"yes"}]})", 0},
      {"answer of another type",
       R"({"answers":[{"host":"a.test","kind":"location","answer":true}]})", 0},
      {"empty host", R"({"answers":[{"host":"","kind":"location","answer":"allow"}]})", 0},
      {"missing answer", R"({"answers":[{"host":"a.test","kind":"location"}]})", 0},
      {"bad entries beside a good one", R"({"answers":[1,"x",null,)" + good + "]}", 1},
  };
  for (const auto& c : cases) {
    auto answers = PermissionAnswers::from_text(c.text);
    EXPECT_EQ(answers.size(), c.answers) << c.name;
    for (const auto& [key, answer] : answers) {
      EXPECT_EQ(key.first, "a.test") << c.name;
      EXPECT_EQ(answer, allow) << c.name;
    }
  }
}

TEST(PermissionAnswersFile, KeptAcrossInstancesWrittenWholeAndForgotten) {
  Folder folder;
  const std::string path = folder.file("sub/permissions.json");
  {
    PermissionAnswers answers(path);  // the folder does not exist yet
    EXPECT_FALSE(answers.find("a.test", notifications));
    ASSERT_TRUE(answers.remember("a.test", notifications, allow));
    ASSERT_TRUE(answers.remember("a.test", location, block));
    ASSERT_TRUE(answers.remember("b.test", notifications, block));
  }
  PermissionAnswers again(path);
  EXPECT_EQ(again.find("a.test", notifications), allow);
  EXPECT_EQ(again.find("a.test", location), block);
  EXPECT_EQ(again.find("b.test", notifications), block);
  EXPECT_FALSE(again.find("b.test", location));
  EXPECT_FALSE(again.find("A.test", notifications));
  // Only the file itself is left: no temporary one beside it.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "permissions.json");
  }
  EXPECT_EQ(files, 1u);

  ASSERT_TRUE(again.forget_all());
  EXPECT_FALSE(PermissionAnswers(path).find("a.test", notifications));
  EXPECT_EQ(PermissionAnswers::from_text(read(path)).size(), 0u);
}

// Whatever sits at the file's path: the program starts at once as if there
// were no answers, grants nothing, says so in one line of the log and keeps
// what was there under a name of its own; the next answer makes a good file.
TEST(PermissionAnswersFile, WhatCannotBeReadIsSetAsideAndGrantsNothing) {
  const std::string grant =
      R"({"answers":[{"host":"a.test","kind":"notifications","answer":"allow"}]})";
  const auto padded = [&](std::size_t size) {
    return grant.substr(0, grant.size() - 1) + std::string(size - grant.size(), ' ') + "}";
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool read;  // its answers hold (and nothing is set aside)
  };
  const Case cases[] = {
      {"not JSON", [&](const std::string& p) { write(p, grant.substr(0, 20)); }, false},
      {"empty", [](const std::string& p) { write(p, ""); }, false},
      {"JSON of another shape", [](const std::string& p) { write(p, R"({"answers":{}})"); }, false},
      {"a list, not an object", [&](const std::string& p) { write(p, "[" + grant + "]"); }, false},
      {"a folder", [](const std::string& p) { fs::create_directories(fs::path(p) / "inside"); },
       false},
      {"one byte past the limit",
       [&](const std::string& p) { write(p, padded(shell::kAnswersFileLimit + 1)); }, false},
      {"a gigabyte",
       [](const std::string& p) {
         write(p, "");
         fs::resize_file(p, std::uintmax_t{1} << 30);
       },
       false},
#ifndef _WIN32
      // Opened as it is, a FIFO with no writer would wait for one forever
      // and /dev/zero would be read until memory runs out.
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       false},
      {"a link to a good file",
       [&](const std::string& p) {
         write(p + ".target", grant);
         fs::create_symlink(p + ".target", p);
       },
       true},
#endif
      {"good, at the limit",
       [&](const std::string& p) { write(p, padded(shell::kAnswersFileLimit)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string path = folder.file("permissions.json");
    c.make(path);
    std::vector<std::string> logged;
    shell::log::set_sink(
        [&](shell::log::Level, std::string_view text) { logged.emplace_back(text); });
    PermissionAnswers answers(path);
    shell::log::set_sink({});
    EXPECT_EQ(answers.find("a.test", notifications), c.read ? std::optional(allow) : std::nullopt);

    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder.path)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("permissions.json.") && name.ends_with(".unreadable"))
        aside.push_back(entry.path().string());
    }
    if (c.read) {
      EXPECT_TRUE(logged.empty());
      EXPECT_TRUE(aside.empty());
      continue;
    }
    ASSERT_EQ(logged.size(), 1u);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(logged[0].find(aside[0]), std::string::npos) << logged[0];
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // The next answer is saved in a good file of its own.
    ASSERT_TRUE(answers.remember("c.test", camera, allow));
    EXPECT_EQ(PermissionAnswers(path).find("c.test", camera), allow);
    EXPECT_FALSE(PermissionAnswers(path).find("a.test", notifications));
  }
}

// A new answer replaces a corrupt file with a good one; a file that cannot
// be written says why, and the answer holds in memory all the same.
TEST(PermissionAnswersFile, SavingFailsWithAReason) {
  Folder folder;
  write(folder.file("blocker"), "");
  const std::string path = folder.file("blocker/permissions.json");
  PermissionAnswers answers(path);
  auto saved = answers.remember("a.test", notifications, allow);
  EXPECT_FALSE(saved);
  if (!saved) {
    EXPECT_NE(saved.error().message.find(path), std::string::npos);
  }
  EXPECT_EQ(answers.find("a.test", notifications), allow);
}

PermissionRequest req(std::uint64_t id, std::string host, std::vector<PermissionKind> kinds,
                      std::uint64_t document = 1) {
  return {id, document, std::move(host), std::move(kinds)};
}

std::vector<std::pair<std::uint64_t, bool>> settled(const PromptStep& step) {
  std::vector<std::pair<std::uint64_t, bool>> out;
  for (const PermissionSettled& s : step.settled) out.emplace_back(s.id, s.allowed);
  return out;
}

using Settled = std::vector<std::pair<std::uint64_t, bool>>;

// A page that asks in a loop: one prompt at a time, the rest wait; one
// answer settles the requests it answers and no others.
TEST(PermissionPromptQueue, OnePromptAtATimeAndNoMoreAnswersThanGiven) {
  PermissionAnswers answers;
  PermissionPrompts prompts(answers);
  auto first = prompts.request(req(1, "a.test", {notifications}));
  ASSERT_TRUE(first.show);
  EXPECT_EQ(first.show->id, 1u);
  EXPECT_TRUE(first.settled.empty());
  for (std::uint64_t id = 2; id <= 50; ++id) {
    auto step = prompts.request(req(id, "a.test", {id % 2 ? notifications : location}));
    EXPECT_FALSE(step.show) << id;
    EXPECT_TRUE(step.settled.empty()) << id;
  }
  // Allowing notifications settles every queued notification request; the
  // first location request is shown next, none of them answered.
  auto step = prompts.answer(allow);
  Settled expected{{1, true}};
  for (std::uint64_t id = 3; id <= 49; id += 2) expected.push_back({id, true});
  EXPECT_EQ(settled(step), expected);
  ASSERT_TRUE(step.show);
  EXPECT_EQ(step.show->id, 2u);
  step = prompts.answer(block);
  expected = {{2, false}};
  for (std::uint64_t id = 4; id <= 50; id += 2) expected.push_back({id, false});
  EXPECT_EQ(settled(step), expected);
  EXPECT_FALSE(step.show);
  EXPECT_FALSE(prompts.shown());
  // No request is open: a stray answer settles nothing.
  EXPECT_TRUE(prompts.answer(allow).settled.empty());
  EXPECT_EQ(answers.find("a.test", location), block);
}

TEST(PermissionPromptQueue, RememberedAnswersSettleAtOnceWithoutAPrompt) {
  struct Case {
    const char* name;
    std::vector<std::pair<PermissionKind, PermissionAnswer>> known;
    std::vector<PermissionKind> asked;
    std::optional<bool> at_once;  // none: the user is asked
  };
  const Case cases[] = {
      {"allowed", {{notifications, allow}}, {notifications}, true},
      {"blocked", {{location, block}}, {location}, false},
      {"another kind's answer does not count", {{notifications, allow}}, {location}, {}},
      {"both allowed", {{camera, allow}, {microphone, allow}}, {camera, microphone}, true},
      {"one of two allowed", {{camera, allow}}, {camera, microphone}, {}},
      {"one of two blocked", {{microphone, block}}, {camera, microphone}, false},
      {"allowed and blocked", {{camera, allow}, {microphone, block}}, {camera, microphone}, false},
  };
  for (const auto& c : cases) {
    PermissionAnswers answers;
    for (auto [kind, answer] : c.known) ASSERT_TRUE(answers.remember("a.test", kind, answer));
    PermissionPrompts prompts(answers);
    auto step = prompts.request(req(7, "a.test", c.asked));
    if (c.at_once) {
      EXPECT_EQ(settled(step), (Settled{{7, *c.at_once}})) << c.name;
      EXPECT_FALSE(step.show) << c.name;
    } else {
      EXPECT_TRUE(step.settled.empty()) << c.name;
      EXPECT_TRUE(step.show) << c.name;
    }
    // Another host never shares the answers.
    EXPECT_FALSE(prompts.request(req(8, "b.test", c.asked)).settled.size()) << c.name;
  }
}

TEST(PermissionPromptQueue, AnAnswerToTwoKindsIsRememberedForEach) {
  PermissionAnswers answers;
  PermissionPrompts prompts(answers);
  ASSERT_TRUE(prompts.request(req(1, "a.test", {camera, microphone})).show);
  EXPECT_EQ(settled(prompts.answer(allow)), (Settled{{1, true}}));
  EXPECT_EQ(answers.find("a.test", camera), allow);
  EXPECT_EQ(answers.find("a.test", microphone), allow);
  EXPECT_EQ(settled(prompts.request(req(2, "a.test", {microphone}))), (Settled{{2, true}}));
}

TEST(PermissionPromptQueue, WithoutAHostOrKindRefusedAtOnce) {
  PermissionAnswers answers;
  PermissionPrompts prompts(answers);
  auto step = prompts.request(req(1, "", {notifications}));
  EXPECT_EQ(settled(step), (Settled{{1, false}}));
  EXPECT_FALSE(step.show);
  EXPECT_EQ(settled(prompts.request(req(2, "a.test", {}))), (Settled{{2, false}}));
  EXPECT_FALSE(answers.find("", notifications));
}

TEST(PermissionPromptQueue, AGoneDocumentsRequestsAreRefusedAndTheNextIsShown) {
  PermissionAnswers answers;
  PermissionPrompts prompts(answers);
  ASSERT_TRUE(prompts.request(req(1, "a.test", {notifications}, 10)).show);
  (void)prompts.request(req(2, "a.test", {location}, 10));
  (void)prompts.request(req(3, "b.test", {location}, 11));
  (void)prompts.request(req(4, "a.test", {camera}, 10));

  // Another document's end leaves the shown prompt as it is.
  auto step = prompts.document_gone(12);
  EXPECT_TRUE(step.settled.empty());
  EXPECT_FALSE(step.close_shown);

  step = prompts.document_gone(10);
  EXPECT_EQ(settled(step), (Settled{{2, false}, {4, false}, {1, false}}));
  EXPECT_TRUE(step.close_shown);
  ASSERT_TRUE(step.show);
  EXPECT_EQ(step.show->id, 3u);
  // Refused, not answered: nothing is remembered for the gone requests.
  EXPECT_FALSE(answers.find("a.test", notifications));
  EXPECT_FALSE(answers.find("a.test", location));

  // A queued request of a gone document is refused while another is shown.
  (void)prompts.request(req(5, "c.test", {camera}, 13));
  step = prompts.document_gone(13);
  EXPECT_EQ(settled(step), (Settled{{5, false}}));
  EXPECT_FALSE(step.close_shown);
  EXPECT_EQ(prompts.shown()->id, 3u);
}

TEST(PermissionPromptQueue, ForgettingAllAsksAgain) {
  Folder folder;
  PermissionAnswers answers(folder.file("permissions.json"));
  PermissionPrompts prompts(answers);
  (void)prompts.request(req(1, "a.test", {notifications}));
  (void)prompts.answer(block);
  EXPECT_EQ(settled(prompts.request(req(2, "a.test", {notifications}))), (Settled{{2, false}}));
  EXPECT_TRUE(prompts.forget_all().warning.empty());
  auto step = prompts.request(req(3, "a.test", {notifications}));
  EXPECT_TRUE(step.settled.empty());
  EXPECT_TRUE(step.show);
  EXPECT_FALSE(PermissionAnswers(folder.file("permissions.json")).find("a.test", notifications));
}

}  // namespace
