#pragma once

// Closing the window over a page that may ask first: one table, played in
// WebKitGTK with real input (tests/e2e/close_test) and through the WebView2
// stand-in (tests/win32-standin).

#include <string>
#include <vector>

namespace closing {

// What happens in turn: the user asks the window to close, or answers the
// page's question.
enum class Act { close, stay, leave };

struct Case {
  std::string name;
  bool page_asks;  // the page's beforeunload asks, every time it runs
  std::vector<Act> acts;
  // Questions the page got to ask (its beforeunload counts them).
  int questions;
  bool window_stays;  // otherwise the program ends, with status 0
};

inline const std::vector<Case> kCases = {
    {"page_without_handler_closes_at_once", false, {Act::close}, 0, false},
    {"stay_keeps_the_window_and_its_page", true, {Act::close, Act::stay}, 1, true},
    {"leave_closes", true, {Act::close, Act::leave}, 1, false},
    // A page that asks at every beforeunload: a request while the question
    // is up adds no question and is not lost; each later request asks again;
    // leave ends it.
    {"asking_every_time_ends_when_the_user_leaves",
     true,
     {Act::close, Act::close, Act::stay, Act::close, Act::stay, Act::close, Act::leave},
     3,
     false},
};

}  // namespace closing
