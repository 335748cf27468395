// The observed-data file and the weight table.
#ifndef VORNAK_DRIVER_DATAFILE_H_
#define VORNAK_DRIVER_DATAFILE_H_

#include <string>

#include "driver/state.h"

namespace vornak {

// Parses the text of an observed-data file for weight type wg1 (3: a divisor
// follows every observed value) and m equations; '#' starts a comment that
// runs to the end of its line.  On success fills nx, nc, ncp, obx, nt, zc,
// pnt, obs and (type 3) the raw divisors in wt, sized by alloc_observed, and
// returns "".  Otherwise returns what is wrong and leaves the state as it
// was; `detail`, when given, receives the line(s) for standard error: where
// the problem was found and, where one fits, its likely cause.
std::string parse_data(State& s, const std::string& text, std::string* detail = nullptr);

// Opens the file named by path (as typed): a directory part, up to the last
// '/' or '\', that cannot be entered makes it a file that cannot be opened.
// On success the state is filled, the file's device and inode are kept,
// the current directory has become the file's directory, and "" is
// returned; otherwise the problem, and nothing has changed.
std::string read_data_file(State& s, const std::string& path, std::string* detail = nullptr);

// Prints the counts, condition parameters, observed columns and point counts.
void echo_data(const State& s);

}  // namespace vornak

#endif  // VORNAK_DRIVER_DATAFILE_H_
