// Graphic data output, which is also the whole Simulation job.
#ifndef VORNAK_REPORT_GRDATA_H_
#define VORNAK_REPORT_GRDATA_H_

#include <string>
#include <vector>

#include "console/input.h"
#include "core/state.h"

namespace vornak {

// Asks for parameters (paraset, or pcur), the state variables, a condition,
// an output interval, the observed block and a file, then integrates the
// condition and writes one line every `stride` steps; repeats while the user
// asks for other output.
void grdata(State& s, Input& in, const double* pcur, const Table& obs);

// Prints "\nSet parameter for simulation\n" and reads p[1..n].
void paraset(State& s, Input& in);

// The integers of a "%d,%d,...,%d" answer: at most ten, up to the first
// character that does not fit the pattern.
std::vector<int> parse_selection(const std::string& answer);

// Output interval / dt in long double, truncated toward zero; 0 becomes 1,
// a finite quotient beyond int is clamped; an infinite one (a zero computing
// interval) or NaN gives 0 and so 1, by the one rule of truncate_steps.
long long output_stride(double interval, double dt);

}  // namespace vornak

#endif  // VORNAK_REPORT_GRDATA_H_
