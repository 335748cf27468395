// The run dialog: the program's entry point and its only main loop.
#ifndef VORNAK_DRIVER_DIALOG_H_
#define VORNAK_DRIVER_DIALOG_H_

#include "console/input.h"
#include "driver/state.h"

namespace vornak {

// Runs the whole dialog on `s`, reading answers from `in`, until End.
// Throws InputEnded when the answers run out before End.
void run_dialog(State& s, Input& in);

// The program of `model`: the dialog on standard input and output.  Returns
// the exit status: 0 at End; 1 when the input ended before End, or at End
// when some output file was not written in full (after one line on
// standard error naming them).
int run_program(Input& in, const Model& model);

}  // namespace vornak

#endif  // VORNAK_DRIVER_DIALOG_H_
