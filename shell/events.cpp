#include "shell/events.h"

#include <algorithm>

namespace shell {

bool EventBus::valid_name(std::string_view event) {
  if (event.empty()) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string EventBus::full_text() {
  return "a document may hold at most " + std::to_string(kMaxPerDocument) + " event listeners";
}

Result<std::uint64_t, EventBus::Refusal> EventBus::listen(std::string event, std::string window,
                                                          std::uint64_t document,
                                                          std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  // Checked under the same lock as document_committed drops, so that no
  // listener of a replaced document is added after its drop.
  if (auto shown = shown_.find(window); shown != shown_.end() && shown->second > document)
    return fail(Refusal::replaced);
  std::size_t& held = held_[{window, document}];
  if (held >= kMaxPerDocument) return fail(Refusal::full);
  ++held;
  const std::uint64_t id = next_++;
  listeners_.push_back({id, std::move(event), std::move(window), document, handler});
  return id;
}

bool EventBus::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const std::size_t before = listeners_.size();
  drop_if([&](const Listener& l) { return l.id == id && l.event == event; });
  return listeners_.size() < before;
}

void EventBus::drop_if(const std::function<bool(const Listener&)>& which) {
  std::erase_if(listeners_, [&](const Listener& l) {
    if (!which(l)) return false;
    auto held = held_.find({l.window, l.document});
    if (held != held_.end() && --held->second == 0) held_.erase(held);
    return true;
  });
}

std::vector<EventBus::Listener> EventBus::listeners(std::string_view event,
                                                    std::optional<std::string_view> window) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& l : listeners_)
    if (l.event == event && (!window || l.window == *window)) out.push_back(l);
  return out;
}

void EventBus::document_committed(std::string_view window, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  auto shown = shown_.find(window);
  if (shown == shown_.end())
    shown_.emplace(std::string(window), document);
  else
    shown->second = std::max(shown->second, document);
  drop_if([&](const Listener& l) { return l.window == window && l.document != document; });
}

void EventBus::forget_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  drop_if([&](const Listener& l) { return l.window == window; });
  if (auto shown = shown_.find(window); shown != shown_.end()) shown_.erase(shown);
}

std::size_t EventBus::count(std::string_view window) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.window == window; }));
}

}  // namespace shell
