// The command line: --help, --version, --results FILE, --fix LIST,
// --profile[=LIST], --log LIST|all, --sigma=known|estimated,
// --data-steps=truncate|nearest and --threads N,
// getopt_long style.
#ifndef VORNAK_DRIVER_OPTIONS_H_
#define VORNAK_DRIVER_OPTIONS_H_

#include <stdexcept>

#include "driver/state.h"
#include "report/results.h"

namespace vornak {

// Reads the options.  Returns true when the dialog is to start (a results
// file, when named, is then open); false when the program is to end at
// once with *status: 0 after --help or --version, 2 after a wrong command
// line (the usage on standard error) or a results file that cannot be
// opened or is refused.
bool parse_options(int argc, char** argv, const ProgramInfo& info, int* status);

// What --fix and --profile ask of every fit.  Indices count from 1 and were
// checked against the model's number of parameters.
struct FitOptions {
  int list_n = 0;                   // the number of parameters the lists were checked against
  ThetaFlags fix;                   // --fix LIST: parameters held at their typed values
  const char* fix_list = nullptr;   // the LIST as given
  bool profile = false;        // --profile or --profile=LIST
  bool profile_every = false;  // --profile without a list: every determined free one
  ThetaFlags profile_of;            // --profile=LIST
  bool sigma_known = false;         // --sigma=known
  ThetaFlags log;                    // --log LIST: parameters fitted as ln p
  bool log_all = false;             // --log all: those the model says cannot be negative
  DataSteps data_steps = DataSteps::kTruncate;  // --data-steps=truncate|nearest
};
const FitOptions& fit_options();

// A usage error that the dialog's answers show (the program exits 2); what
// is wrong has been said on standard error.
class UsageInDialog : public std::runtime_error {
 public:
  UsageInDialog() : std::runtime_error("usage error in the dialog") {}
};

// Once the dialog has the number of parameters: s.fixed from --fix, and one
// line on standard error for each listed index beyond s.n, which is ignored.
// When --fix holds every one of the s.n parameters, one line says so and
// UsageInDialog is thrown: a fit needs a free parameter.
void apply_fix(State& s);

// Once the dialog has the number of parameters: s.log_scale from --log,
// and one line on standard error for each listed index beyond s.n (not
// for --log all, which takes those of the model's that the dialog has).
void apply_log(State& s);

// Once the dialog has the initial parameters: a parameter on the log scale
// whose value is not positive is named on standard error, and
// UsageInDialog thrown.
void check_log_start(const State& s);

// Once the dialog has the weight type: s.sigma_known from --sigma=known,
// which holds under weight type 3 only; under another, one line on
// standard error says that it is ignored.
void apply_sigma(State& s);

}  // namespace vornak

#endif  // VORNAK_DRIVER_OPTIONS_H_
