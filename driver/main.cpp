// The body of every model's program: the command line, then the dialog on
// standard input and output.  Compiled once, in the library; each program's
// main (made by vornak_add_model) calls program_main with its model.
#include "driver/main.h"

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

namespace {

const char* g_program = "vornak";  // the program's name, for out_of_memory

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
  std::snprintf(line, sizeof line, vornak::msg::kNoMemoryLeft, g_program);
  if (::write(STDERR_FILENO, line, std::strlen(line)) < 0) _exit(1);
  _exit(1);
}

}  // namespace

int vornak::program_main(int argc, char** argv, const Model& model) {
  g_program = model.program;
  std::set_new_handler(out_of_memory);
  // Before any other thread starts, so that every thread blocks the stop signals.
  outputs::install_signal_handling(model.program);
  watch_stdout();
  // The model names the program and gives its counts; the library its version.
  const ProgramInfo info{model.program, VORNAK_VERSION, model.name, model.m, model.n, &model};
  int status = 0;
  if (!parse_options(argc, argv, info, &status)) return status;
  Input in(stdin);
  return run_program(in, model);
}
