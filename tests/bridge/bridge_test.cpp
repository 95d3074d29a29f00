#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "bridge_fixture.h"
#include "shell/bridge/bridge.h"

namespace {

using nlohmann::json;

TEST(Bridge, EveryMessageGetsOneClearAnswer) {
  test::BridgeFixture app;
  struct Case {
    std::string message;
    json expected;
  };
  const std::string deep(200, '[');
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
      {deep, {{"id", nullptr}, {"error", "bridge message nests deeper than 64 levels"}}},
      {std::string(shell::bridge::kMaxMessageBytes + 1, ' '),
       {{"id", nullptr},
        {"error", "bridge message of 1048577 bytes is over the limit of 1048576"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::parse(app.call(c.message)), c.expected) << c.message.substr(0, 80);
}

TEST(Bridge, AFloodOfCallsIsAnsweredCallByCall) {
  test::BridgeFixture app;
  std::atomic<int> answers{0}, results{0};
  const int calls = 5000;
  for (int i = 0; i < calls; ++i) {
    std::string m = R"({"id":)" + std::to_string(i) +
                    R"(,"cmd":"plugin:app|version","url":"velmora://localhost/"})";
    app.events().bridge_message(m, "velmora://localhost/", [&](std::string text) {
      auto reply = json::parse(text);
      if (reply.contains("result")) ++results;
      ++answers;
    });
  }
  // Those that found the queue full were answered at once with an error.
  app.call(R"({"id":0,"cmd":"plugin:app|name","url":"velmora://localhost/"})");
  while (answers.load() < calls) std::this_thread::yield();
  EXPECT_EQ(answers.load(), calls);
  EXPECT_GT(results.load(), 0);
}

TEST(Bridge, OriginsOfDocuments) {
  using shell::acl::CallOrigin;
  struct Case {
    const char* url;
    CallOrigin::Kind kind;
  };
  const Case cases[] = {
      {"velmora://localhost/", CallOrigin::Kind::local},
      {"velmora://localhost/index.html?x#y", CallOrigin::Kind::local},
      {"http://velmora.localhost/", CallOrigin::Kind::local},
      {"https://velmora.localhost/a", CallOrigin::Kind::local},
      {"http://velmora.localhost:8080/", CallOrigin::Kind::remote},
      {"velmora://elsewhere/", CallOrigin::Kind::remote},
      {"https://workbay.velmora.com/", CallOrigin::Kind::remote},
      {"http://velmora.localhost.evil.test/", CallOrigin::Kind::remote},
      {"not a url", CallOrigin::Kind::remote},
  };
  for (const auto& c : cases) {
    auto o = shell::bridge::origin_of(c.url);
    EXPECT_EQ(o.kind, c.kind) << c.url;
    if (o.kind == CallOrigin::Kind::remote) {
      EXPECT_EQ(o.url, c.url);
    }
  }
}

}  // namespace
