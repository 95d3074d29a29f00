#include "shell/zoom_steps.h"

#include <array>

namespace shell::zoom_steps {
namespace {

constexpr std::array kLevels{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                             1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
// A level set elsewhere (a page's pinch, a rounding) counts as the step it
// is within this of.
constexpr double kSlack = 0.001;

}  // namespace

double in(double level) {
  for (double l : kLevels)
    if (l > level + kSlack) return l;
  return kLevels.back();
}

double out(double level) {
  for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it)
    if (*it < level - kSlack) return *it;
  return kLevels.front();
}

}  // namespace shell::zoom_steps
