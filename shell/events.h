#pragma once

// Events between pages: a page listens with a callback of its own page
// script; an emitted event reaches every listener of its name (emit) or the
// listeners in one window (emit_to). Listeners belong to the document that
// registered them, each document may hold only so many, and they go when
// the next document of their window commits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

class EventBus {
 public:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::string window;          // where the listening page lives
    std::uint64_t document = 0;  // which of the window's documents listened
    std::uint64_t handler = 0;
  };

  // Far more than a page needs; what a page holds past it would only grow
  // the program.
  static constexpr std::size_t kMaxPerDocument = 1000;

  enum class Refusal {
    replaced,  // the document is no longer the window's (document_committed)
    full,      // the document holds kMaxPerDocument listeners
  };
  // The text a page gets for a refusal for want of room.
  static std::string full_text();

  // Letters, digits, "-", "/", ":" and "_"; nothing else.
  static bool valid_name(std::string_view event);

  // A new listener's id, or why there is none.
  Result<std::uint64_t, Refusal> listen(std::string event, std::string window,
                                        std::uint64_t document, std::uint64_t handler);
  bool unlisten(std::string_view event, std::uint64_t id);
  // The listeners of `event`, all of them or those in `window`.
  std::vector<Listener> listeners(std::string_view event,
                                  std::optional<std::string_view> window = std::nullopt) const;
  // `document` has committed in `window`, replacing what it showed: the
  // listeners of every other document of the window go, and a listen from
  // an earlier document, still on its way, is refused. Documents are
  // numbered upwards per window; a backend calls this for each one.
  void document_committed(std::string_view window, std::uint64_t document);
  // The window is gone: its listeners go.
  void forget_window(std::string_view window);
  // How many listeners `window` holds (of any document).
  std::size_t count(std::string_view window) const;

 private:
  mutable std::mutex mutex_;
  void drop_if(const std::function<bool(const Listener&)>& which);

  std::vector<Listener> listeners_;
  // The document each window shows, once one has committed.
  std::map<std::string, std::uint64_t, std::less<>> shown_;
  // How many listeners each (window, document) holds, for the limit.
  std::map<std::pair<std::string, std::uint64_t>, std::size_t> held_;
  std::uint64_t next_ = 1;
};

}  // namespace shell
