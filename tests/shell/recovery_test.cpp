#include <gtest/gtest.h>

#include "shell/recovery.h"

namespace {

using shell::EngineFailure;
using shell::Recovery;
using Clock = shell::RecoveryBudget::Clock;
using namespace std::chrono_literals;

// Failures at these times (seconds from the first) and what each gets.
TEST(RecoveryBudget, OneRecoveryWithinTheSpanThenShownNeverGivenUp) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, EngineFailure>> failures;
    std::vector<Recovery> expected;
  };
  const auto page = EngineFailure::page_exited, engine = EngineFailure::engine_exited;
  const Case cases[] = {
      {"each kind's remedy", {{0, page}, {10, engine}}, {Recovery::reload, Recovery::rebuild}},
      {"one reload, then shown", {{0, page}, {5, page}}, {Recovery::reload, Recovery::show}},
      {"kinds share the budget", {{0, engine}, {1, page}}, {Recovery::rebuild, Recovery::show}},
      {"a crash loop reloads once and never ends",
       {{0, page},
        {1, page},
        {2, page},
        {3, page},
        {4, page},
        {5, page},
        {6, page},
        {7, page},
        {8, page},
        {9, page}},
       {Recovery::reload, Recovery::show, Recovery::show, Recovery::show, Recovery::show,
        Recovery::show, Recovery::show, Recovery::show, Recovery::show, Recovery::show}},
      // The first leaves the span just as the third comes.
      {"shown, then forgiven once the span has passed",
       {{0, page}, {5, page}, {10, page}, {11, page}},
       {Recovery::reload, Recovery::show, Recovery::reload, Recovery::show}},
      {"ends far apart each reload",
       {{0, page}, {30, page}, {60, page}},
       {Recovery::reload, Recovery::reload, Recovery::reload}},
  };
  const auto start = Clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::RecoveryBudget budget;
    std::vector<Recovery> got;
    for (const auto& [at, failure] : c.failures)
      got.push_back(
          budget.on_failure(failure, start + std::chrono::duration_cast<Clock::duration>(at * 1s)));
    EXPECT_EQ(got, c.expected);
  }
}

// Reports of a page that does not answer, at these times, and whether each
// asks: at once, then again only once the chosen wait is over.
TEST(Hang, AskedAtOnceAndAgainOnlyAfterTheWait) {
  enum Act { report, wait, answer };
  struct Case {
    const char* name;
    std::vector<std::pair<double, Act>> acts;
    std::vector<bool> asked;  // per report
  };
  const Case cases[] = {
      {"repeated reports ask once", {{0, report}, {3, report}, {6, report}}, {true, false, false}},
      {"asked again after the wait",
       {{0, report}, {1, wait}, {4, report}, {10.9, report}, {11, report}, {14, report}},
       {true, false, false, true, false}},
      {"an answer ends it; a new hang asks at once",
       {{0, report}, {1, wait}, {2, answer}, {3, report}},
       {true, true}},
  };
  const auto start = Clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::Hang hang;
    std::vector<bool> asked;
    for (const auto& [at, act] : c.acts) {
      const auto now = start + std::chrono::duration_cast<Clock::duration>(at * 1s);
      if (act == report) asked.push_back(hang.unresponsive(now));
      if (act == wait) hang.wait(now);
      if (act == answer) EXPECT_TRUE(hang.answered());
    }
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
