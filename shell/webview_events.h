#pragma once

// One web view's state, in shared code: its current document, whether the
// program's own page is shown there, its recovery budget, and every
// decision made for it. A backend feeds it what its engine reports (a
// navigation asked, answered or failed; a document committed; a process
// ended or stopped answering; a bridge message; a local request) and
// carries out the answers. It decides nothing of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/local/local.h"
#include "shell/own_page.h"
#include "shell/recovery.h"
#include "shell/window.h"

namespace shell {

// A script every top-level document of a web view gets before its own.
struct DocumentScript {
  enum class World { page, bridge };  // the page's scripts, or the bridge's own isolated one
  std::string source;
  World world = World::page;
  bool top_frame_only = true;
};

// The scripts of every top-level document, in order: the bridge's
// page-facing script, a backend's `relay` to its native end, then the
// plug-ins' scripts; each for the top frame alone.
std::vector<DocumentScript> ordered_document_scripts(std::string_view relay,
                                                     std::vector<std::string> plugin_scripts);

// What a new-window request gets: refused, always; nothing opens.
enum class NewWindow { refuse };

// Who sent a bridge message. `attested` is the engine's own word on the
// sending document, where it gives one; otherwise the document address in
// the message (written by the bridge's isolated relay) counts.
struct BridgeSender {
  std::optional<std::string> attested;
  std::string current;  // the address the web view reports now
};

// A navigation as the engine reports it. Engines ask at different moments:
// WebView2 before any request of the top document; WebKitGTK before every
// request of any frame without saying which, then again for the top
// document's response, and it reports a failed top-document load.
struct NavigationFact {
  enum class Phase { asked, response, failed };
  enum class Frame { top, sub, unknown };
  std::string_view address;
  Phase phase = Phase::asked;
  Frame frame = Frame::top;
  // Asked: the engine follows a redirect of the load under way.
  bool redirect = false;
  // Failed: the view's own rule list stopped the load before its request.
  bool blocked = false;
};

// What the engine is told: let the navigation go on, or stop it (the
// window keeps its page). For a failed load, stop means the failure is
// answered here and the engine shows nothing of it.
enum class EngineAnswer { go_on, stop };

// What the answer texts call a refusal on the program's own page.
inline constexpr std::string_view kNoBridgeOnOwnPage = "no bridge on the error page";

class WebviewEvents {
 public:
  WebviewEvents(const AppHandle& app, WindowAttributes attrs,
                RecoveryRule recovery = kPageRecovery);
  ~WebviewEvents();
  WebviewEvents(const WebviewEvents&) = delete;
  WebviewEvents& operator=(const WebviewEvents&) = delete;

  const WindowAttributes& attributes() const { return attrs_; }
  const std::string& label() const { return attrs_.label; }

  // ---- navigations (window thread) ----

  // The verdict for one navigation fact. A hand-off is carried out on the
  // window thread once the engine's handler has returned; each address is
  // put to the navigation hook once per top-document load.
  EngineAnswer navigation(const NavigationFact& fact);
  // The engine is about to navigate the top document to `address` and asks
  // first. True: let it load.
  bool navigation_starting(std::string_view address);
  // A load of the top document has begun: what was judged for the last one
  // no longer counts.
  void load_started();

  // The page (by script, target, middle-click or menu) asks for a window.
  static NewWindow new_window_requested(std::string_view address);

  // ---- documents ----

  // A new document has replaced the last one in the web view, or the last
  // one went with its process: what it registered goes with it.
  void document_committed();
  std::uint64_t document() const;

  // ---- the program's own page (window thread) ----

  // Whether a failed load of `address` gets the program's own page: the
  // application's own addresses on the web do; the rest never load in the
  // window anyway.
  bool failure_gets_own_page(std::string_view address) const;
  // The page the program shows for a failed load of `address`, or for a
  // page whose process ended again; the next document is it. A page that
  // failed for want of the network tries again by itself.
  OwnPage own_page(PageFailure kind, std::string detail, std::string address);
  bool own_page_shown() const { return own_page_shown_; }
  // The system says the network is back: true when the shown page is to
  // try its address now.
  bool network_back();

  // ---- the address (window thread) ----

  // The web view shows `address` now, a change within the document
  // (pushState, a fragment) included.
  void address_changed(std::string_view address);
  // The address the user was on: what a recovery loads.
  const std::string& last_address() const { return last_address_; }

  // ---- processes (window thread) ----

  // The engine's processes failed under this web view: what to do. For
  // show, own_page(PageFailure::process_ended, ...) gives the page.
  Recovery engine_failed(EngineFailure failure);

  // The engine says the page does not answer: true when the window is to
  // ask the user now whether to wait or reload.
  bool page_unresponsive();
  // The user chose to wait.
  void hang_wait();
  // The page answers again (or was reloaded): true when the question is
  // to go.
  bool page_responsive();
  bool hang_asking() const { return hang_.asking(); }

  // ---- local requests (any thread) ----

  // The web view asks for `request_url` on the local origin, in the local
  // scheme's own form.
  local::Response local_request(std::string_view request_url) const;
  // The same for a request made with `method`: a preflight (OPTIONS) gets
  // what the local origin allows.
  local::Response local_request(std::string_view request_url, std::string_view method) const;
  // The answer to a request the backend could not put to the handler.
  local::Response local_failure(std::string_view why) const;
  // The origin this web view answers local requests for.
  const std::string& window_origin() const { return window_origin_; }

  // ordered_document_scripts with this app's plug-ins' scripts.
  std::vector<DocumentScript> document_scripts(std::string_view relay) const;

  // ---- the bridge (window thread) ----

  // A bridge message. `answer` gets the encoded answer exactly once,
  // possibly on another thread.
  using Reply = std::function<void(std::string)>;
  void bridge_message(std::string_view message, const BridgeSender& sender, Reply answer) const;

 private:
  // One address of the current top-document load, as the hook saw it.
  struct Judged {
    std::string address;
    std::optional<url::Url> url;  // none: no URL, never loads
    NavigationVerdict verdict;
    bool acted = false;
    bool loads = false;  // once acted
  };
  Judged& judge(std::string_view address, bool fresh);
  EngineAnswer act(Judged& j);
  bool kept_out(const url::Url& url) const;

  WeakAppHandle app_;
  WindowAttributes attrs_;
  std::string window_origin_;
  mutable std::mutex document_mutex_;
  std::uint64_t document_ = 1;
  // The window thread's.
  std::vector<Judged> judged_;  // this top-document load's addresses, as the hook saw them
  std::string redirect_;        // the last redirect of this load
  RecoveryBudget recovery_;
  Hang hang_;
  RetrySchedule retries_;
  std::string last_address_;
  bool own_page_coming_ = false, own_page_shown_ = false;
  bool retry_coming_ = false, retry_when_online_ = false;
};

}  // namespace shell
