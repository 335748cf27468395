// The body of every model's program: the command line, then the dialog on
// standard input and output.
#ifndef VORNAK_DRIVER_MAIN_H_
#define VORNAK_DRIVER_MAIN_H_

#include "models/model.h"

namespace vornak {

// The program of `model`, called by its main with main's arguments; returns
// the exit status.  The program takes its name from the model
// (Model::program) and its version from the library.
int program_main(int argc, char** argv, const Model& model);

}  // namespace vornak

#endif  // VORNAK_DRIVER_MAIN_H_
