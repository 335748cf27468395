// The program's entry point: the command line, then the dialog on standard
// input and output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/input.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "driver/dialog.h"
#include "driver/options.h"
#include "core/stdout_check.h"
#include "models/model.h"

namespace {

// Called when an allocation fails.  Where a little memory is still there,
// the failure goes on as std::bad_alloc, and the code that asked says what
// could not be had.  Where none is (an address-space limit just above what
// the program needs to load), not even that exception could be made: the
// program ends with one line instead of an abort.
void out_of_memory() {
  if (void* room = std::malloc(64 * 1024)) {
    std::free(room);
    throw std::bad_alloc();
  }
  std::fflush(nullptr);
  char line[160];
  std::snprintf(line, sizeof line, vornak::msg::kNoMemoryLeft, VORNAK_PROGRAM);
  if (::write(STDERR_FILENO, line, std::strlen(line)) < 0) _exit(1);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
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
