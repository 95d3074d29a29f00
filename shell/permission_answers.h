#pragma once

// What the user answered when a site asked for a permission, remembered per
// host and kind, and the order in which requests are put to the user: one
// at a time, each answered by the user or by an answer remembered earlier,
// never by a guess.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace shell {

enum class PermissionKind { notifications, location, camera, microphone, clipboard_read };

// The kind's name in the answers file; a kind from a name, if it is one.
std::string_view permission_name(PermissionKind kind);
std::optional<PermissionKind> permission_from_name(std::string_view name);

enum class PermissionAnswer { allow, block };

// Far more than any real set of answers; a larger file is not read.
inline constexpr std::size_t kAnswersFileLimit = std::size_t{256} * 1024;

class PermissionAnswers {
 public:
  // Answers kept in memory only.
  PermissionAnswers() = default;
  // Answers kept in the file `path`; what it holds now is read. A missing
  // file holds no answers; one that cannot be read as answers (not a
  // regular file, larger than kAnswersFileLimit, not JSON, not of the
  // file's shape) holds none either, and is moved aside as
  // "<path>.<random>.unreadable" with a warning in the log.
  explicit PermissionAnswers(std::string path);

  std::optional<PermissionAnswer> find(std::string_view host, PermissionKind kind) const;
  // The hosts with `answer` remembered for `kind`.
  std::vector<std::string> hosts(PermissionKind kind, PermissionAnswer answer) const;
  // Each remembers and, with a file, writes it whole; an error says why the
  // file could not be written (the answers in memory hold all the same).
  Result<void> remember(std::string_view host, PermissionKind kind, PermissionAnswer answer);
  Result<void> forget_all();

  // The file's text for these answers, and answers from a file's text:
  // entries that are not well formed are dropped, and a text that is not
  // JSON gives none.
  std::string to_text() const;
  static std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> from_text(
      std::string_view text);

 private:
  Result<void> save() const;

  std::string path_;
  std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> answers_;
};

// One request of a page: its host and the kinds it asks for together
// (a camera and a microphone come in one request).
struct PermissionRequest {
  std::uint64_t id = 0;
  std::uint64_t document = 0;  // the requesting document; its requests end with it
  std::string host;
  std::vector<PermissionKind> kinds;
};

// The answer a request got.
struct PermissionSettled {
  std::uint64_t id = 0;
  bool allowed = false;
};

// What the window does after a step: settle these requests, then show the
// prompt for `show` (after closing the one shown, if `close_shown`).
struct PromptStep {
  std::vector<PermissionSettled> settled;
  bool close_shown = false;
  std::optional<PermissionRequest> show;
  std::string warning;  // why the answers could not be saved, if they could not
};

class PermissionPrompts {
 public:
  explicit PermissionPrompts(PermissionAnswers& answers) : answers_(answers) {}

  // A new request: answered at once by remembered answers (and refused at
  // once without a host or kind), else queued behind the one shown.
  PromptStep request(PermissionRequest request);
  // The user's answer to the request shown; remembered for each of its
  // kinds, and it settles queued requests that it now answers.
  PromptStep answer(PermissionAnswer answer);
  // The prompt was closed without an answer: refused this once, nothing
  // remembered.
  PromptStep dismiss();
  // The document has gone: its requests, shown or queued, are refused.
  PromptStep document_gone(std::uint64_t document);
  // Every remembered answer goes; what is asked from now on is asked anew.
  PromptStep forget_all();

  const std::optional<PermissionRequest>& shown() const { return shown_; }

 private:
  std::optional<bool> remembered(const PermissionRequest& request) const;
  void next(PromptStep& step);

  PermissionAnswers& answers_;
  std::optional<PermissionRequest> shown_;
  std::deque<PermissionRequest> queued_;
};

}  // namespace shell
