#pragma once

// The zoom levels the zoom keys step through: the factors the Windows
// engine offers, 25 % to 500 %.

namespace shell::zoom_steps {

constexpr double kReset = 1.0;

// The next level above (below) `level`; the largest (smallest) stays.
double in(double level);
double out(double level);

}  // namespace shell::zoom_steps
