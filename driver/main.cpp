// The program's entry point: the command line, then the dialog on standard
// input and output.
#include <cstdio>

#include "console/input.h"
#include "core/outputs.h"
#include "driver/dialog.h"
#include "driver/options.h"
#include "core/stdout_check.h"
#include "models/model.h"

int main(int argc, char** argv) {
  // Before any other thread starts, so that every thread blocks the stop signals.
  vornak::outputs::install_signal_handling(VORNAK_PROGRAM);
  vornak::watch_stdout();
  // The build names the program, its version and its model; the model
  // gives its counts.
  const vornak::ProgramInfo info{VORNAK_PROGRAM, VORNAK_VERSION, VORNAK_MODEL, vornak::model_m(),
                                 vornak::model_n()};
  int status = 0;
  if (!vornak::parse_options(argc, argv, info, &status)) return status;
  vornak::Input in(stdin);
  return vornak::run_program(in);
}
