// Graphic data output, which is also the whole Simulation job.
#ifndef VORNAK_REPORT_GRDATA_H_
#define VORNAK_REPORT_GRDATA_H_

#include <string>
#include <vector>

#include "console/input.h"
#include "core/problem.h"

namespace vornak {

// Asks for parameters (paraset, or pcur: the last fit's, with a warning
// when run_stopped says that run was abandoned), the state variables, a
// condition, an output interval, the observed block and a file, then
// integrates the condition and writes a line before each step of the
// output interval's stride (engine/schedule.h: output_stride, StrideSteps);
// repeats while the user asks for other output.  set.lsm 0 (Simulation)
// always asks for the parameters.
void grdata(const Problem& pb, const FitSettings& set, bool run_stopped, Input& in,
            const double* pcur);

// Prints "\nSet parameter for simulation\n" and reads p[1..n].
void paraset(const Problem& pb, Input& in, double* p);

// The integers of a "%d,%d,...,%d" answer: at most ten, up to the first
// character that does not fit the pattern.
std::vector<int> parse_selection(const std::string& answer);

}  // namespace vornak

#endif  // VORNAK_REPORT_GRDATA_H_
