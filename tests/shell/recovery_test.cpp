#include <gtest/gtest.h>

#include "shell/recovery.h"

namespace {

using shell::EngineFailure;
using shell::Recovery;
using Clock = shell::RecoveryBudget::Clock;
using namespace std::chrono_literals;

// Failures at these times (seconds from the first) and what each gets.
TEST(RecoveryBudget, BoundedWithinTheSpanAndFinalOnceGivenUpWhereTheRuleSaysSo) {
  struct Case {
    const char* name;
    shell::RecoveryRule rule;
    std::vector<std::pair<double, EngineFailure>> failures;
    std::vector<Recovery> expected;
  };
  const auto page = EngineFailure::page_exited, hung = EngineFailure::page_unresponsive,
             engine = EngineFailure::engine_exited;
  const Case cases[] = {
      {"each kind's remedy",
       shell::kEngineRecovery,
       {{0, page}, {1, hung}, {2, engine}},
       {Recovery::reload, Recovery::reload, Recovery::rebuild}},
      {"a crash loop",
       shell::kEngineRecovery,
       {{0, page}, {0.1, page}, {0.2, page}, {0.3, page}, {0.4, page}},
       {Recovery::reload, Recovery::reload, Recovery::reload, Recovery::give_up,
        Recovery::give_up}},
      {"kinds share the budget",
       shell::kEngineRecovery,
       {{0, engine}, {1, page}, {2, hung}, {3, engine}},
       {Recovery::rebuild, Recovery::reload, Recovery::reload, Recovery::give_up}},
      // The oldest failure leaves the span just as the next one comes.
      {"failures spread out are forgiven",
       shell::kEngineRecovery,
       {{0, page}, {20, page}, {40, page}, {60, page}, {61, page}},
       {Recovery::reload, Recovery::reload, Recovery::reload, Recovery::reload, Recovery::give_up}},
      {"given up stays given up",
       shell::kEngineRecovery,
       {{0, page}, {1, page}, {2, page}, {3, page}, {600, page}},
       {Recovery::reload, Recovery::reload, Recovery::reload, Recovery::give_up,
        Recovery::give_up}},
      // The window's rule: one reload, then the failure is shown; the user
      // may try again, and a process that ends long after is reloaded again.
      {"one reload, then shown",
       shell::kPageRecovery,
       {{0, page}, {5, page}},
       {Recovery::reload, Recovery::show}},
      {"a crash loop reloads once",
       shell::kPageRecovery,
       {{0, page}, {1, page}, {2, page}, {3, page}},
       {Recovery::reload, Recovery::show, Recovery::show, Recovery::show}},
      {"shown, then forgiven once the span has passed",
       shell::kPageRecovery,
       {{0, page}, {5, page}, {10, page}, {11, page}},
       {Recovery::reload, Recovery::show, Recovery::reload, Recovery::show}},
      {"ends far apart each reload",
       shell::kPageRecovery,
       {{0, page}, {30, page}, {60, page}},
       {Recovery::reload, Recovery::reload, Recovery::reload}},
  };
  const auto start = Clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::RecoveryBudget budget(c.rule);
    std::vector<Recovery> got;
    for (const auto& [at, failure] : c.failures)
      got.push_back(
          budget.on_failure(failure, start + std::chrono::duration_cast<Clock::duration>(at * 1s)));
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
