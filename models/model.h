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

// The limits of a problem, shared by the models, the engine and the dialog.
inline constexpr int kMaxEquations = 20;        // m: state variables x[1..m]
inline constexpr int kMaxParameters = 20;       // n: parameters p[1..n]
inline constexpr int kMaxObserved = 20;         // nx: observed columns
inline constexpr int kMaxConditions = 10;       // nc: conditions
inline constexpr int kMaxConditionParams = 10;  // ncp: condition parameters c[1..ncp]
inline constexpr int kMaxSelected = 10;         // state variables in one graphic-data block

// The lengths of the vectors that count from 1, slot 0 included.
inline constexpr int kXSlots = kMaxEquations + 1;        // x[0..20], dx, the initial state
inline constexpr int kPSlots = kMaxParameters + 1;       // p[0..20], pcur, perm, a factor's sides
inline constexpr int kObsSlots = kMaxObserved + 1;       // obx[0..20]
inline constexpr int kCondSlots = kMaxConditions + 1;    // per condition, [0..10]
inline constexpr int kCSlots = kMaxConditionParams + 1;  // c[0..10]
// Rows of a table indexed by state variable, parameter or observed column.
inline constexpr int kTableRows = kXSlots > kPSlots ? (kXSlots > kObsSlots ? kXSlots : kObsSlots)
                                                    : (kPSlots > kObsSlots ? kPSlots : kObsSlots);

struct ModelIo {
  double x[kXSlots] = {};   // current state x[1..m]
  double dx[kXSlots] = {};  // derivatives dx[1..m], written by function()
  double p[kPSlots] = {};   // parameters p[1..n] as the model sees them
  double c[kCSlots] = {};   // condition parameters c[1..ncp] of the condition integrated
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

// Whether the model's p[q] cannot be negative (a rate or equilibrium
// constant, say), for q = 1..model_n(); false for any other q.  A fit that
// ends with such a parameter below zero is warned of and marked in the
// results record: the model has no meaning there.
bool model_nonnegative(int q);

}  // namespace vornak

#endif  // VORNAK_MODELS_MODEL_H_
