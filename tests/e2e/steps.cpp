/*
 * Records what the engine reports to a web view, and drives a table of test steps on the main
 * loop. Journal appends policy questions, load events and load failures to one vector, which since
 * and describe read from a given index onward. Steps moves by callbacks: next starts an act, await
 * polls that step's waits in turn, the outcome is stored under the step's name, and an idle source
 * calls next again. Steps are added before run, and outcomes are read once it has finished.
 */
#include "steps.h"

#include <cctype>
#include <memory>

#include "engine.h"

namespace e2e {
namespace {

// The values hold the view, the decision and its type, in that order. A new-window question
// carries a navigation decision just as a navigation does, so only a response needs the other
// cast.
gboolean on_decision(GSignalInvocationHint*, guint, const GValue* values, gpointer events) {
  auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
  const auto type = WebKitPolicyDecisionType(g_value_get_enum(&values[2]));
  WebKitURIRequest* request =
      type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE
          ? webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision))
          : webkit_navigation_action_get_request(
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  const char* uri = webkit_uri_request_get_uri(request);
  static_cast<std::vector<Event>*>(events)->push_back(
      {type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE            ? "response"
       : type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window"
                                                               : "navigation",
       uri ? uri : ""});
  // TRUE keeps the hook installed; FALSE would remove it after its first event.
  return TRUE;
}

gboolean on_failed(GSignalInvocationHint*, guint, const GValue* values, gpointer events) {
  const char* uri = g_value_get_string(&values[2]);
  static_cast<std::vector<Event>*>(events)->push_back({"failed", uri ? uri : ""});
  return TRUE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer events) {
  const char* kind = event == WEBKIT_LOAD_STARTED     ? "started"
                     : event == WEBKIT_LOAD_COMMITTED ? "committed"
                     : event == WEBKIT_LOAD_FINISHED  ? "finished"
                                                      : nullptr;
  // A redirect has no kind here and leaves no event.
  if (!kind) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<std::vector<Event>*>(events)->push_back({kind, uri ? uri : ""});
}

}  // namespace

Journal::Journal() = default;

Journal::~Journal() {
  for (auto [signal, hook] : hooks_)
    if (hook) g_signal_remove_emission_hook(signal, hook);
}

void Journal::watch(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &events_);
  // The signals exist once the class does, as it does now.
  if (!hooks_.empty()) return;
  // These hooks cover the whole class, so a second set would record each event twice. Id 0 marks a
  // hook not yet added, which the destructor skips.
  hooks_.push_back({g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0});
  hooks_.back().second =
      g_signal_add_emission_hook(hooks_.back().first, 0, on_decision, &events_, nullptr);
  hooks_.push_back({g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0});
  hooks_.back().second =
      g_signal_add_emission_hook(hooks_.back().first, 0, on_failed, &events_, nullptr);
}

bool Journal::since(std::size_t from, const std::string& kind, const std::string& uri) const {
  for (std::size_t i = from; i < events_.size(); ++i)
    if (events_[i].kind == kind && (uri.empty() || events_[i].uri == uri)) return true;
  return false;
}

std::string Journal::describe(std::size_t from) const {
  std::string text;
  for (std::size_t i = from; i < events_.size(); ++i)
    text += " " + events_[i].kind + " " + events_[i].uri + ";";
  return text;
}

void Steps::add(std::string name, Act act, std::vector<Until> untils,
                std::function<std::string()> shown) {
  steps_.push_back({std::move(name), std::move(act), std::move(untils), std::move(shown)});
}

void Steps::run(std::function<void()> finished) {
  finished_ = std::move(finished);
  current_ = 0;
  next();
}

void Steps::next() {
  if (current_ == steps_.size()) return finished_();
  // Advanced before the act runs, so await finds the running step at current_ - 1.
  const std::size_t i = current_++;
  on_begin();
  // The bounds cover the waits alone: an act has to call its callback for the run to go on.
  steps_[i].act([this, i](std::string result) {
    await(0, [this, i, result](const Until* missing) {
      const Step& s = steps_[i];
      bool quiet = false;
      for (const auto& u : s.untils) quiet = quiet || u.quiet;
      Outcome& o = outcomes_[s.name];
      o.ran = true;
      o.result = s.shown ? s.shown() : result;
      o.page = page();
      // A wait that ran out is reported ahead of an unwanted load, for example "the bar did not
      // come within 5000 ms".
      if (missing)
        o.failure =
            missing->what + " did not come within " + std::to_string(missing->bound_ms) + " ms";
      else if (quiet && load_began())
        o.failure = "a load began in the window";
      if (!o.failure.empty()) o.failure += "; page " + o.page + "; the view saw:" + describe();
      // The idle source lets this step's callbacks return before the next one begins.
      g_idle_add(
          [](gpointer p) {
            static_cast<Steps*>(p)->next();
            return G_SOURCE_REMOVE;
          },
          this);
    });
  });
}

// Waits for each of the current step's untils in turn; `done` with the one
// that ran out, or null.
void Steps::await(std::size_t u, std::function<void(const Until*)> done) {
  const auto& untils = steps_[current_ - 1].untils;
  if (u == untils.size()) return done(nullptr);
  // This reference is held across the wait, so the table must not grow during a run.
  const Until& until = untils[u];
  if (until.start) until.start();
  wait_until(until.done, until.bound_ms, [this, u, done, &until](bool ok) {
    if (!ok) return done(&until);
    await(u + 1, done);
  });
}

const Outcome& Steps::outcome(const std::string& name) const {
  // An unknown name gives ran as false, which reached() reports as never reached.
  static const Outcome none{false, {}, {}, "the step never ran"};
  auto it = outcomes_.find(name);
  return it == outcomes_.end() ? none : it->second;
}

// "find open" becomes "find_open"; names differing only in punctuation come out equal.
std::string case_name(const std::string& name) {
  std::string out;
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// The view is captured by reference and read when the step runs, so a step can be added while the
// pointer is still null. The caller's variable must outlive the run.
Steps::Act script(WebKitWebView* const& view, std::string body, std::string arg) {
  return [&view, body = std::move(body), arg = std::move(arg)](auto done) {
    call_js(view, body, arg, std::move(done));
  };
}

}  // namespace e2e
