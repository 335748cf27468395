// The contract between a reaction model and the rest of the program.
//
// A model is one module with the two entry points below, linked into its own
// executable.  It exchanges everything through ModelIo: it reads x, p (and may
// read c, t, m, n, ncp), `function` writes dx[1..m], `function2` overwrites
// the entries of x that the model derives from the others.  It keeps no state
// of its own.  All vectors count from 1; element 0 is unused.
#ifndef VORNAK_MODELS_MODEL_H_
#define VORNAK_MODELS_MODEL_H_

namespace vornak {

struct ModelIo {
  double x[21] = {};   // current state x[1..m]
  double dx[21] = {};  // derivatives dx[1..m], written by function()
  double p[21] = {};   // parameters p[1..n] as the model sees them
  double c[11] = {};   // condition parameters c[1..ncp] of the condition integrated
  double t = 0;        // time at the start of the current integration step
  int m = 0;           // number of equations
  int n = 0;           // number of parameters
  int ncp = 0;         // number of condition parameters
};

// Right-hand side: dx[i] := f_i(x, p, c, t) for i = 1..m.
void function(ModelIo& io);

// Initial-state hook, called at the start of each condition when some typed
// initial value is 99999: recomputes the model's derived entries of x.
void function2(ModelIo& io);

// The counts the model is written for: its number of state variables
// (equations) and of parameters.  The dialog takes the counts as typed and
// only warns when they differ from these.
int model_m();
int model_n();

}  // namespace vornak

#endif  // VORNAK_MODELS_MODEL_H_
