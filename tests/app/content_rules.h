#pragma once

// The engine's reading of a content rule list, for a top-level document:
// rules apply in order, a matching "block" blocks and a matching
// "ignore-previous-rules" undoes what came before. Filters are searched in
// the address as the engine does: without regard to case, unless the
// trigger's "url-filter-is-case-sensitive" is true.

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace test {

class TopLevelRules {
 public:
  explicit TopLevelRules(const std::string& json) {
    for (const auto& rule : nlohmann::json::parse(json)) {
      const auto& trigger = rule.at("trigger");
      // Each rule is for top-level documents only: a frame is never blocked.
      if (trigger.at("resource-type") != nlohmann::json::array({"document"}) ||
          trigger.at("load-context") != nlohmann::json::array({"top-frame"}))
        throw std::runtime_error("a rule not kept to top-level documents: " + rule.dump());
      auto flags = std::regex::ECMAScript;
      if (!trigger.value("url-filter-is-case-sensitive", false)) flags |= std::regex::icase;
      rules_.push_back({std::regex(trigger.at("url-filter").get<std::string>(), flags),
                        rule.at("action").at("type").get<std::string>() == "block"});
    }
  }

  bool blocks(const std::string& address) const {
    bool blocked = false;
    for (const auto& r : rules_)
      if (std::regex_search(address, r.filter)) blocked = r.block;
    return blocked;
  }

 private:
  struct Rule {
    std::regex filter;
    bool block;
  };
  std::vector<Rule> rules_;
};

}  // namespace test
