// The mathematical-error trap's report on standard output.
//
// The trap itself (guarded_sqrt, guarded_log, MathError, QuietTrap) sits
// below every layer, with the model contract (models/guarded.h); this unit
// installs the report that the dialog shows.
#ifndef VORNAK_CORE_MATHERR_H_
#define VORNAK_CORE_MATHERR_H_

#include "models/guarded.h"

namespace vornak {

// Prints "\nMathematical error. Break.\n", the kind word and the function
// with its argument on standard output.
void print_math_error(const MathErrorRecord& record);

// Installs print_math_error as the trap's report.
void install_math_error_report();

// Every program that includes this header has the report installed before
// main.
inline const bool kMathErrorReportInstalled = (install_math_error_report(), true);

}  // namespace vornak

#endif  // VORNAK_CORE_MATHERR_H_
