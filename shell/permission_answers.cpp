#include "shell/permission_answers.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <system_error>

#include "shell/log.h"
#include "shell/platform/small_file.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::array<std::pair<PermissionKind, std::string_view>, 5> kNames{{
    {PermissionKind::notifications, "notifications"},
    {PermissionKind::location, "location"},
    {PermissionKind::camera, "camera"},
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::clipboard_read, "clipboard-read"},
}};

fs::path to_path(std::string_view utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}

// A name no other writer of the same folder picks at the same moment.
std::string unique_name(const std::string& path, std::string_view suffix) {
  std::random_device random;
  std::ostringstream name;
  name << path << '.' << std::hex << random() << random() << suffix;
  return name.str();
}

std::string temp_name(const std::string& path) {
  return unique_name(path, ".tmp");
}

// Whether the text has the file's shape: an object with a list of answers.
bool well_shaped(const json& doc) {
  if (!doc.is_object()) return false;
  auto list = doc.find("answers");
  return list != doc.end() && list->is_array();
}

// What the file holds, or no answers: a file that cannot be read as answers
// is moved aside under a name of its own (kept for whoever wants to see
// it) and the program starts as if there were none.
std::string read_answers(const std::string& path) {
  if (path.empty()) return {};
  auto text = platform::read_small_file(path, kAnswersFileLimit);
  std::string reason;
  if (!text) {
    reason = text.error().message;
  } else if (!*text) {
    return {};
  } else if (!well_shaped(json::parse(**text, nullptr, false))) {
    reason = "not a list of answers";
  } else {
    return std::move(**text);
  }
  const std::string aside = unique_name(path, ".unreadable");
  std::error_code error;
  fs::rename(to_path(path), to_path(aside), error);
  log::warning(
      "the permission answers in " + path + " were not read (" + reason + ")" +
      (error ? "; it could not be moved aside: " + error.message() : "; moved aside as " + aside));
  return {};
}

}  // namespace

std::string_view permission_name(PermissionKind kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return name;
  return {};
}

std::optional<PermissionKind> permission_from_name(std::string_view name) {
  for (const auto& [kind, n] : kNames)
    if (n == name) return kind;
  return std::nullopt;
}

PermissionAnswers::PermissionAnswers(std::string path)
    : path_(std::move(path)), answers_(from_text(read_answers(path_))) {}

std::optional<PermissionAnswer> PermissionAnswers::find(std::string_view host,
                                                        PermissionKind kind) const {
  auto it = answers_.find({std::string(host), kind});
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> PermissionAnswers::hosts(PermissionKind kind,
                                                  PermissionAnswer answer) const {
  std::vector<std::string> out;
  for (const auto& [key, a] : answers_)
    if (key.second == kind && a == answer) out.push_back(key.first);
  return out;
}

Result<void> PermissionAnswers::remember(std::string_view host, PermissionKind kind,
                                         PermissionAnswer answer) {
  answers_[{std::string(host), kind}] = answer;
  return save();
}

Result<void> PermissionAnswers::forget_all() {
  answers_.clear();
  return save();
}

std::string PermissionAnswers::to_text() const {
  json list = json::array();
  for (const auto& [key, answer] : answers_)
    list.push_back({{"host", key.first},
                    {"kind", permission_name(key.second)},
                    {"answer", answer == PermissionAnswer::allow ? "allow" : "block"}});
  return json{{"answers", std::move(list)}}.dump(1, ' ', false, json::error_handler_t::replace) +
         "\n";
}

std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> PermissionAnswers::from_text(
    std::string_view text) {
  std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> answers;
  const json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return answers;
  auto list = doc.find("answers");
  if (list == doc.end() || !list->is_array()) return answers;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    auto host = entry.find("host");
    auto kind = entry.find("kind");
    auto answer = entry.find("answer");
    if (host == entry.end() || kind == entry.end() || answer == entry.end()) continue;
    if (!host->is_string() || !kind->is_string() || !answer->is_string()) continue;
    const auto& host_text = host->get_ref<const std::string&>();
    auto k = permission_from_name(kind->get_ref<const std::string&>());
    const auto& a = answer->get_ref<const std::string&>();
    if (host_text.empty() || !k || (a != "allow" && a != "block")) continue;
    answers[{host_text, *k}] = a == "allow" ? PermissionAnswer::allow : PermissionAnswer::block;
  }
  return answers;
}

// Written whole to a file of its own and renamed over the old one, so that
// a reader sees the old answers or the new, never half of them.
Result<void> PermissionAnswers::save() const {
  if (path_.empty()) return {};
  std::error_code error;
  const fs::path target = to_path(path_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  const std::string temp = temp_name(path_);
  {
    std::ofstream out(to_path(temp), std::ios::binary | std::ios::trunc);
    const std::string text = to_text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      fs::remove(to_path(temp), error);
      return fail_with("the permission answers could not be written to " + temp);
    }
  }
  fs::rename(to_path(temp), target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(to_path(temp), ignored);
    return fail_with("the permission answers could not be saved as " + path_ + ": " +
                     error.message());
  }
  return {};
}

// Allowed when every kind is remembered as allowed, refused when any is
// remembered as blocked; otherwise the user is asked.
std::optional<bool> PermissionPrompts::remembered(const PermissionRequest& request) const {
  bool all_allowed = true;
  for (PermissionKind kind : request.kinds) {
    auto answer = answers_.find(request.host, kind);
    if (answer == PermissionAnswer::block) return false;
    if (!answer) all_allowed = false;
  }
  if (all_allowed) return true;
  return std::nullopt;
}

PromptStep PermissionPrompts::request(PermissionRequest request) {
  PromptStep step;
  if (request.host.empty() || request.kinds.empty()) {
    step.settled.push_back({request.id, false});
    return step;
  }
  if (auto known = remembered(request)) {
    step.settled.push_back({request.id, *known});
    return step;
  }
  queued_.push_back(std::move(request));
  if (!shown_) next(step);
  return step;
}

PromptStep PermissionPrompts::answer(PermissionAnswer answer) {
  PromptStep step;
  if (!shown_) return step;
  for (PermissionKind kind : shown_->kinds)
    if (auto saved = answers_.remember(shown_->host, kind, answer); !saved)
      step.warning = saved.error().message;
  step.settled.push_back({shown_->id, answer == PermissionAnswer::allow});
  shown_.reset();
  next(step);
  return step;
}

PromptStep PermissionPrompts::dismiss() {
  PromptStep step;
  if (!shown_) return step;
  step.settled.push_back({shown_->id, false});
  shown_.reset();
  next(step);
  return step;
}

PromptStep PermissionPrompts::document_gone(std::uint64_t document) {
  PromptStep step;
  for (auto it = queued_.begin(); it != queued_.end();) {
    if (it->document != document) {
      ++it;
      continue;
    }
    step.settled.push_back({it->id, false});
    it = queued_.erase(it);
  }
  if (shown_ && shown_->document == document) {
    step.settled.push_back({shown_->id, false});
    shown_.reset();
    step.close_shown = true;
    next(step);
  }
  return step;
}

PromptStep PermissionPrompts::forget_all() {
  PromptStep step;
  if (auto saved = answers_.forget_all(); !saved) step.warning = saved.error().message;
  return step;
}

// Queued requests that remembered answers now settle are settled; the first
// one left is shown.
void PermissionPrompts::next(PromptStep& step) {
  for (auto it = queued_.begin(); it != queued_.end();) {
    if (auto known = remembered(*it)) {
      step.settled.push_back({it->id, *known});
      it = queued_.erase(it);
    } else {
      ++it;
    }
  }
  if (queued_.empty()) return;
  shown_ = std::move(queued_.front());
  queued_.pop_front();
  step.show = shown_;
}

}  // namespace shell
