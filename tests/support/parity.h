#pragma once

// What the two engines must decide alike, because both ask the same shared
// decisions: one table, played through WebKitGTK (tests/e2e/parity_test)
// and through the WebView2 stand-in (tests/win32-standin).

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace parity {

// The page of the hosted application the cases start from.
inline const std::string kShown = "http://workbay.velmora.com/parity";

// Navigations a page starts by script: in the window, or not, and what the
// system's handler is given.
struct Navigation {
  std::string address;
  bool loads;
  std::optional<std::string> opened;
};
inline const std::vector<Navigation> kNavigations = {
    {"http://workbay.velmora.com/kept", true, std::nullopt},
    {"http://workbay.velmora.app/second", true, std::nullopt},
    {"mailto:parity@foreign.test", false, "mailto:parity@foreign.test"},
    {"http://foreign.test/handed", false, "http://foreign.test/handed"},
    {"velmora-other://parity/", false, std::nullopt},
};

// Windows a page asks for: none opens, nothing is handed off, the page stays.
inline const std::vector<std::string> kNewWindows = {
    "http://foreign.test/popup",
    "http://workbay.velmora.com/inner",
};

// The engine's failures under the window, each soon after the last, from
// the page the cases start from, and what the window's shared recovery
// says after each (its debug lines): the same on both engines. A crash is
// reloaded once, a second one soon after shows the program's page, and
// a crash loop stays there; a page that does not answer is asked about,
// never reloaded.
struct Failure {
  std::string name;
  std::vector<std::string> kinds;  // "crash" (the page's process ends) or "hang"
  std::vector<std::string> outcomes;
};
inline const std::string kReloading = "the engine failed under main: reloading";
inline const std::string kShowing = "the engine failed under main: showing the failure";
inline const std::string kAsking = "the page under main does not answer: asking the user";
inline const std::vector<Failure> kFailures = {
    {"crash", {"crash"}, {kReloading}},
    {"second_crash", {"crash", "crash"}, {kReloading, kShowing}},
    {"ten_crashes",
     std::vector<std::string>(10, "crash"),
     {kReloading, kShowing, kShowing, kShowing, kShowing, kShowing, kShowing, kShowing, kShowing,
      kShowing}},
    {"hung_page", {"hang"}, {kAsking}},
};
// Whether a debug line is one of the recovery's.
inline bool recovery_line(const std::string& text) {
  return text.rfind("the engine failed under main: ", 0) == 0 ||
         text.rfind("the page under main does not answer: ", 0) == 0;
}
inline void PrintTo(const Failure& f, std::ostream* out) {
  *out << f.name;
}

// A call whose document is not the one shown is refused, never run.
inline const std::string kStaleDocument = "http://workbay.velmora.com/gone";
inline const std::string kStaleCommand = "plugin:opener|open_url";
inline const std::string kStaleTarget = "https://foreign.test/stale";

}  // namespace parity
