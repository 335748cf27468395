// The command line: --help, --version and --results FILE, getopt_long style.
#ifndef VORNAK_DRIVER_OPTIONS_H_
#define VORNAK_DRIVER_OPTIONS_H_

#include "report/results.h"

namespace vornak {

// Reads the options.  Returns true when the dialog is to start (a results
// file, when named, is then open); false when the program is to end at
// once with *status: 0 after --help or --version, 2 after a wrong command
// line (the usage on standard error) or a results file that cannot be
// opened.
bool parse_options(int argc, char** argv, const ProgramInfo& info, int* status);

}  // namespace vornak

#endif  // VORNAK_DRIVER_OPTIONS_H_
