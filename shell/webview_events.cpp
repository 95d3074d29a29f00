#include "shell/webview_events.h"

#include <algorithm>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/bridge/bridge.h"
#include "shell/commands.h"
#include "shell/events.h"
#include "shell/log.h"
#include "shell/task_pool.h"

namespace shell {
namespace {

// Addresses remembered for one top-document load: its redirects and what
// its frames asked; the oldest go first.
constexpr std::size_t kJudgedKept = 16;

bool is_web(const url::Url& u) {
  return u.scheme() == "http" || u.scheme() == "https";
}

bool hands_off(const NavigationVerdict& v) {
  return v.kind == NavigationVerdict::Kind::hand_off || v.kind == NavigationVerdict::Kind::stop;
}

}  // namespace

std::vector<DocumentScript> ordered_document_scripts(std::string_view relay,
                                                     std::vector<std::string> plugin_scripts) {
  std::vector<DocumentScript> scripts;
  scripts.push_back({std::string(bridge::page_script()), DocumentScript::World::page, true});
  scripts.push_back({std::string(relay), DocumentScript::World::bridge, true});
  for (auto& s : plugin_scripts)
    scripts.push_back({std::move(s), DocumentScript::World::page, true});
  return scripts;
}

WebviewEvents::WebviewEvents(const AppHandle& app, WindowAttributes attrs, RecoveryRule recovery)
    : app_(app),
      attrs_(std::move(attrs)),
      window_origin_(local::window_origin(attrs_.url.url)),
      recovery_(recovery),
      last_address_(attrs_.url.url.href()) {}

WebviewEvents::~WebviewEvents() {
  // A closed web view's listeners go with it.
  if (auto app = app_.lock()) app->events().forget_window(attrs_.label);
}

std::vector<DocumentScript> WebviewEvents::document_scripts(std::string_view relay) const {
  std::vector<std::string> plugin_scripts;
  if (auto app = app_.lock())
    for (const auto& plugin : app->plugins())
      for (auto& s : plugin->page_scripts()) plugin_scripts.push_back(std::move(s));
  return ordered_document_scripts(relay, std::move(plugin_scripts));
}

// ---- navigations -----------------------------------------------------------

// A window that opened on the web never shows the local origin as its
// document: only the platform's served form counts, and a frame of a page
// may still load it.
bool WebviewEvents::kept_out(const url::Url& url) const {
  return local::is_local_origin(url) && !local::is_local_origin(attrs_.url.url);
}

// The hook's word on `address`, asked once for this load unless `fresh`.
WebviewEvents::Judged& WebviewEvents::judge(std::string_view address, bool fresh) {
  auto it = std::find_if(judged_.begin(), judged_.end(),
                         [address](const Judged& j) { return j.address == address; });
  if (it != judged_.end()) {
    if (!fresh) return *it;
    judged_.erase(it);
  }
  if (judged_.size() >= kJudgedKept) judged_.erase(judged_.begin());
  Judged& j = judged_.emplace_back();
  j.address = std::string(address);
  if (auto parsed = url::Url::parse(address)) {
    j.url = std::move(parsed).value();
    j.verdict = attrs_.on_navigation ? attrs_.on_navigation(*j.url) : NavigationVerdict::load();
  } else {
    j.verdict = NavigationVerdict::cancel();
  }
  return j;
}

// Carries out a verdict once: a hand-off after the engine's handler, the
// end of the program, or nothing.
EngineAnswer WebviewEvents::act(Judged& j) {
  if (j.acted) return j.loads ? EngineAnswer::go_on : EngineAnswer::stop;
  j.acted = true;
  const char* what = "cancelled";
  auto app = app_.lock();
  if (!j.url) {
    what = "cancelled, no URL";
  } else if (!app) {
    what = "cancelled, the program is ending";
  } else {
    switch (j.verdict.kind) {
      case NavigationVerdict::Kind::load:
        j.loads = true;
        what = "loads";
        if (kept_out(*j.url)) {
          j.loads = false;
          what = "cancelled";
          break;
        }
        if (!app->backend().engine_loads(*j.url)) {
          j.loads = false;
          what = "cancelled, the engine cannot show it";
          break;
        }
        for (const auto& plugin : app->plugins())
          if (!plugin->on_navigation(*j.url)) {
            j.loads = false;
            what = "cancelled by a plug-in";
          }
        break;
      case NavigationVerdict::Kind::cancel:
        break;
      case NavigationVerdict::Kind::hand_off:
        what = "handed to the system";
        // After the engine's handler: the system's handler may take a while.
        if (j.verdict.hand_off) (void)app->backend().post(std::move(j.verdict.hand_off));
        break;
      case NavigationVerdict::Kind::stop:
        what = "cancelled, the program ends";
        app->backend().end_with(std::move(j.verdict.error));
        break;
    }
  }
  if (log::enabled())
    log::debug("navigation to " + (j.url ? std::string(j.url->href()) : j.address) + ": " + what);
  return j.loads ? EngineAnswer::go_on : EngineAnswer::stop;
}

EngineAnswer WebviewEvents::navigation(const NavigationFact& fact) {
  using Phase = NavigationFact::Phase;
  using Frame = NavigationFact::Frame;
  // The policy is the top document's; a frame known as one loads as the
  // engine says.
  if (fact.frame == Frame::sub) return EngineAnswer::go_on;
  switch (fact.phase) {
    case Phase::asked: {
      if (fact.frame == Frame::top) return act(judge(fact.address, true));
      // Not known to be the top document's: judged where the engine tells
      // the top document apart, unless it can be judged now alike for any
      // frame.
      auto parsed = url::Url::parse(fact.address);
      const bool web = parsed && is_web(*parsed);
      if (web) {
        if (fact.redirect) redirect_ = std::string(fact.address);
        // A fresh judgement at its response or failure.
        std::erase_if(judged_, [&](const Judged& j) { return j.address == fact.address; });
        return EngineAnswer::go_on;
      }
      // The local origin is refused here for any frame: once the engine has
      // begun a top-level load there, refusing it later costs the page its
      // own next request.
      Judged& j = judge(fact.address, true);
      // Handed off only for the top document, once its load fails.
      if (hands_off(j.verdict)) return EngineAnswer::go_on;
      return act(j);
    }
    case Phase::response:
      return act(judge(fact.address, false));
    case Phase::failed: {
      std::string_view address = fact.address;
      // Where the engine names the address a blocked redirect began with,
      // the one blocked is the redirect's.
      if (fact.blocked && !redirect_.empty() && address != redirect_) {
        Judged& first = judge(address, false);
        if (first.url && first.verdict.loads() && !kept_out(*first.url)) address = redirect_;
      }
      Judged& j = judge(address, false);
      if (!j.acted) {
        // A failure of what was never the policy's to stop is the engine's.
        const bool ours = j.url && (is_web(*j.url) || hands_off(j.verdict) || kept_out(*j.url));
        if (!ours) return EngineAnswer::go_on;
      }
      return act(j);
    }
  }
  return EngineAnswer::stop;
}

bool WebviewEvents::navigation_starting(std::string_view address) {
  return navigation({address, NavigationFact::Phase::asked, NavigationFact::Frame::top}) ==
         EngineAnswer::go_on;
}

void WebviewEvents::load_started() {
  redirect_.clear();
}

NewWindow WebviewEvents::new_window_requested(std::string_view address) {
  if (log::enabled()) log::debug("a new window for " + std::string(address) + " was refused");
  return NewWindow::refuse;
}

// ---- documents and the program's own page ------------------------------------

void WebviewEvents::document_committed() {
  std::uint64_t document = 0;
  {
    std::lock_guard lock(document_mutex_);
    document = ++document_;
  }
  own_page_shown_ = own_page_coming_;
  own_page_coming_ = false;
  retry_when_online_ = own_page_shown_ && retry_coming_;
  if (!own_page_shown_) retries_.reset();
  // A new document answers: whatever was asked of the last one goes.
  (void)hang_.answered();
  if (auto app = app_.lock()) app->events().document_committed(attrs_.label, document);
}

std::uint64_t WebviewEvents::document() const {
  std::lock_guard lock(document_mutex_);
  return document_;
}

bool WebviewEvents::failure_gets_own_page(std::string_view address) const {
  auto u = url::Url::parse(address);
  if (!u || !is_web(*u)) return false;
  return attrs_.on_navigation ? attrs_.on_navigation(*u).loads() : true;
}

OwnPage WebviewEvents::own_page(PageFailure kind, std::string detail, std::string address) {
  // Tried again by itself only where time may mend it: not a certificate,
  // never a page that keeps ending its process.
  const bool by_itself = kind != PageFailure::process_ended && kind != PageFailure::certificate;
  OwnPage page{kind, std::move(detail), {}, std::move(address), std::nullopt};
  if (auto app = app_.lock()) page.product = app->context().config.product_name;
  // A failed try of the page's own waits longer for the next.
  if (by_itself) page.next_try = retries_.failed(own_page_shown_).count();
  own_page_coming_ = true;
  retry_coming_ = by_itself;
  if (log::enabled())
    log::debug("the program's page for " + page.address +
               (page.next_try ? ": next try in " + std::to_string(*page.next_try) + " s"
                              : ": tried on request only"));
  return page;
}

bool WebviewEvents::network_back() {
  const bool retry =
      own_page_shown_ && retry_when_online_ && retries_.network_back(RetrySchedule::Clock::now());
  if (retry && log::enabled()) log::debug("the network is back: trying the page again");
  return retry;
}

void WebviewEvents::address_changed(std::string_view address) {
  // The program's own page is not where the user was.
  if (own_page_coming_ || own_page_shown_) return;
  auto u = url::Url::parse(address);
  if (!u || !(is_web(*u) || local::is_local_origin(*u))) return;
  last_address_ = std::string(address);
}

// ---- processes ------------------------------------------------------------------

Recovery WebviewEvents::engine_failed(EngineFailure failure) {
  // The document is gone with its process, and with it what it registered.
  own_page_coming_ = false;
  document_committed();
  Recovery r = recovery_.on_failure(failure, RecoveryBudget::Clock::now());
  if (log::enabled())
    log::debug(std::string("the engine failed under ") + attrs_.label +
               (r == Recovery::reload    ? ": reloading"
                : r == Recovery::rebuild ? ": building the web view again"
                                         : ": showing the failure"));
  return r;
}

bool WebviewEvents::page_unresponsive() {
  const bool ask = hang_.unresponsive(Hang::Clock::now());
  // Said once per question: the engine may report every few seconds.
  if (ask && log::enabled())
    log::debug("the page under " + attrs_.label + " does not answer: asking the user");
  return ask;
}

void WebviewEvents::hang_wait() {
  hang_.wait(Hang::Clock::now());
}

bool WebviewEvents::page_responsive() {
  const bool was = hang_.answered();
  if (was && log::enabled()) log::debug("the page under " + attrs_.label + " answers again");
  return was;
}

// ---- local requests ------------------------------------------------------------------

local::Response WebviewEvents::local_request(std::string_view request_url) const {
  auto app = app_.lock();
  if (!app) return local_failure(texts::kClosing);
  return local::handle_request(app->context().assets, request_url, window_origin_);
}

local::Response WebviewEvents::local_request(std::string_view request_url,
                                             std::string_view method) const {
  if (method == "OPTIONS") return local::preflight_response(window_origin_);
  return local_request(request_url);
}

local::Response WebviewEvents::local_failure(std::string_view why) const {
  return local::failure_response(window_origin_,
                                 "the request could not be answered: " + std::string(why));
}

// ---- the bridge ------------------------------------------------------------------

void WebviewEvents::bridge_message(std::string_view message, const BridgeSender& sender,
                                   Reply answer) const {
  auto found = app_.lock();
  auto request = bridge::decode(message);
  if (!found) {
    answer(bridge::encode_error(request ? std::optional(request->id) : request.error().id,
                                texts::kClosing));
    return;
  }
  const AppHandle& app = *found;
  app.count_call_received();
  Reply reply = [app, answer = std::move(answer)](std::string text) {
    app.count_call_answered();
    answer(std::move(text));
  };
  if (!request) {
    reply(bridge::encode_error(request.error().id, request.error().message));
    return;
  }
  const std::uint64_t id = request->id;
  if (app.backend().closing()) {
    reply(bridge::encode_error(id, texts::kClosing));
    return;
  }
  // The program's own page has the application's address, not its trust.
  if (own_page_shown_) {
    reply(bridge::encode_error(id, kNoBridgeOnOwnPage));
    return;
  }
  // Judged by the document that made the call: one that is no longer shown
  // (a navigation under way), or whose address is no URL, is refused.
  const std::string& document = sender.attested ? *sender.attested : request->document_url;
  if (!bridge::same_document(document, sender.current)) {
    reply(bridge::encode_error(id, bridge::no_longer_shown(request->command)));
    return;
  }
  Caller caller{attrs_.label, attrs_.label, bridge::origin_of(document), this->document()};
  auto grants = app.access().check(request->command, caller.window, caller.webview, caller.origin);
  if (!grants) {
    reply(bridge::encode_error(id, acl::refusal_text(request->command)));
    return;
  }
  const CommandHandler* handler = app.command(request->command);
  if (!handler) {
    reply(bridge::encode_error(id, not_provided_text(request->command)));
    return;
  }
  const std::string command = request->command;
  auto job = [app, caller = std::move(caller), grants = std::move(*grants),
              request = std::move(request).value(), handler, reply] {
    CommandCall call{app, caller, grants, request.command, request.args};
    Result<nlohmann::json> result = fail_with("command failed");
    try {
      result = (*handler)(call);
    } catch (const std::exception& e) {
      result = fail_with(std::string("Command ") + request.command + " failed: " + e.what());
    }
    reply(result ? bridge::encode_result(request.id, *result)
                 : bridge::encode_error(request.id, result.error().message));
  };
  if (!app.tasks().post(std::move(job)))
    reply(bridge::encode_error(id,
                               "too many calls are waiting; command " + command + " was not run"));
}

}  // namespace shell
