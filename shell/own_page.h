#pragma once

// The program's own page, shown in the window in place of the application
// when a load of it failed or its process ended again soon after a reload:
// what it says, and when it tries the address again by itself. Both
// engines show the same page, made here.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

enum class PageFailure {
  no_network,
  host_not_found,
  refused,
  timed_out,
  certificate,
  process_ended,
  other,
};

// What the page shows.
struct OwnPage {
  PageFailure kind = PageFailure::other;
  std::string detail;   // the engine's own words, in small type
  std::string product;  // the heading
  std::string address;  // what Retry, and each try by itself, loads
  // Seconds until the page tries again by itself; none: only on Retry.
  std::optional<long long> next_try;
};

// The page's document. Retry and each try by itself say "trying…" on the
// page before the address is loaded, so that a try is always seen.
std::string own_page_html(const OwnPage& page);

// Text made safe for an element's content or an attribute's value.
std::string html_escape(std::string_view text);

// When a page that failed for want of the network tries again: a few
// seconds after the first failure, each failed try waiting twice as long,
// up to a minute; and soon after the system says the network is back,
// once for a burst of such reports, since names do not resolve at once.
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kFirst{5};
  static constexpr std::chrono::seconds kLongest{60};
  // The network's reports within this time of a try it started make no
  // new one.
  static constexpr std::chrono::seconds kNetworkQuiet{3};

  // The page is shown after a failure: the wait before its next try.
  // `again`: the failure was a try of the page's own.
  std::chrono::seconds failed(bool again);
  // The network is back at `now`: true when a try is to start now.
  bool network_back(Clock::time_point now);
  void reset();

 private:
  std::size_t tries_ = 0;
  Clock::time_point network_try_{};
  bool network_tried_ = false;
};

}  // namespace shell
