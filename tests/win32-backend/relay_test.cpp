// The bridge's scripts for WebView2 in a stand-in document (node), against
// the bridge's own decoder and encoder: what the page posts is what the
// native side reads, and its answers settle the calls they belong to.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/bridge.h"
#include "shell/win32/webview_rules.h"

namespace {

using nlohmann::json;

const std::string kLocal = "http://velmora.localhost/";
const std::string kPlugin = "window.__pluginRan = true;";

// Runs one document through the harness and returns its report.
json run_document(const json& plan) {
  // A file of this run's own: a fixed name is shared with any other run on
  // the machine at the same time.
  std::string path = ::testing::TempDir() + "relay_plan_XXXXXX";
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return json::object();
  close(fd);
  std::ofstream(path, std::ios::binary) << plan.dump();
  const std::string command =
      std::string("\"") + VELMORA_NODE + "\" \"" + VELMORA_RELAY_HARNESS + "\" \"" + path + "\"";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  std::remove(path.c_str());
  json report = json::parse(out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << "harness said: " << out;
  return report.is_discarded() ? json::object() : report;
}

json plan_for(double random, bool top, json calls, std::vector<std::string> replies = {}) {
  return {{"scripts", shell::win32::document_scripts(shell::ordered_document_scripts(
                          shell::win32::relay_script(), {kPlugin}))},
          {"url", kLocal},
          {"top", top},
          {"random", random},
          {"calls", std::move(calls)},
          {"replies", std::move(replies)}};
}

const json kCalls = json::array({{{"cmd", "plugin:app|name"}, {"args", json::object()}},
                                 {{"cmd", "plugin:window|close"}, {"args", {{"x", 1}}}},
                                 {{"cmd", "plugin:app|version"}, {"args", json::object()}}});

TEST(WebView2Relay, CallsReachTheNativeSideAndAnswersSettleThem) {
  // The document as it makes its calls.
  json first = run_document(plan_for(0.25, true, kCalls));
  ASSERT_EQ(first.value("bridge", ""), "object");
  ASSERT_EQ(first["posted"].size(), kCalls.size());
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < kCalls.size(); ++i) {
    auto request = shell::bridge::decode(first["posted"][i].get<std::string>());
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(request->command, kCalls[i]["cmd"]);
    EXPECT_EQ(request->args, kCalls[i]["args"]);
    EXPECT_EQ(request->document_url, kLocal);
    ids.push_back(request->id);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);

  // The same document again (same draw), now given the native answers, out
  // of order and among messages that are no answer of its.
  const std::vector<std::string> replies = {
      shell::bridge::encode_error(ids[1], "Command plugin:window|close not allowed by ACL"),
      "not json",
      shell::bridge::encode_result(ids[0] + 1000, "someone else's"),
      shell::bridge::encode_error(std::nullopt, "bridge message is not JSON"),
      shell::bridge::encode_result(ids[0], "Velmora Workbay"),
  };
  json second = run_document(plan_for(0.25, true, kCalls, replies));
  ASSERT_EQ(second["settled"].size(), kCalls.size());
  EXPECT_EQ(second["settled"][0], json({{"state", "resolved"}, {"value", "Velmora Workbay"}}));
  EXPECT_EQ(
      second["settled"][1],
      json({{"state", "rejected"}, {"value", "Command plugin:window|close not allowed by ACL"}}));
  EXPECT_EQ(second["settled"][2], json({{"state", "pending"}}));
  EXPECT_TRUE(second.value("pluginRan", false));

  // A later document at the same address draws anew: the first one's
  // answers settle none of its calls.
  json later = run_document(plan_for(0.75, true, kCalls, replies));
  for (const auto& s : later["settled"]) EXPECT_EQ(s, json({{"state", "pending"}}));
}

// Calls over the bridge's size and depth limits: the native side answers
// them unread, under the id the relay wrote first, and that answer settles
// the page's own promise.
TEST(WebView2Relay, CallsOverTheLimitsSettleWithTheirErrors) {
  json deep = "x";
  for (int i = 0; i < 100; ++i) deep = json::array({deep});
  const json calls =
      json::array({{{"cmd", "plugin:app|name"}, {"args", {{"pad", std::string(1100000, 'x')}}}},
                   {{"cmd", "plugin:app|name"}, {"args", {{"deep", deep}}}}});
  json first = run_document(plan_for(0.5, true, calls));
  ASSERT_EQ(first["posted"].size(), calls.size());
  std::vector<std::string> replies, errors;
  for (const auto& m : first["posted"]) {
    auto request = shell::bridge::decode(m.get<std::string>());
    ASSERT_FALSE(request);
    ASSERT_TRUE(request.error().id) << "no id for " << request.error().message;
    replies.push_back(shell::bridge::encode_error(request.error().id, request.error().message));
    errors.push_back(request.error().message);
  }
  EXPECT_NE(errors[0].find("over the limit"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "bridge message nests deeper than 64 levels");
  json second = run_document(plan_for(0.5, true, calls, replies));
  ASSERT_EQ(second["settled"].size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(second["settled"][i], json({{"state", "rejected"}, {"value", errors[i]}}));
}

// The page's own scripts run after ours: replacing the web view's functions
// then takes no call away from the native side.
TEST(WebView2Relay, APageCannotDivertTheCallsLater) {
  json plan = plan_for(0.25, true, kCalls);
  plan["scripts"].push_back(
      "window.chrome.webview.postMessage = () => { window.__diverted = true; };");
  json report = run_document(plan);
  EXPECT_EQ(report["posted"].size(), kCalls.size());
}

// Frames get none of it: no bridge, nothing posted, no plug-in script.
TEST(WebView2Relay, FramesGetNoScripts) {
  json frame = run_document(plan_for(0.25, false, kCalls));
  EXPECT_EQ(frame.value("bridge", ""), "undefined");
  EXPECT_TRUE(frame["posted"].empty());
  EXPECT_FALSE(frame.value("pluginRan", true));
  EXPECT_TRUE(frame["windowListeners"].empty());
}

}  // namespace
