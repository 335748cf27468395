// The contract between a reaction model and the rest of the program.
//
// A model is a value, Model below: its name and its program's, its counts,
// the names and descriptions of its species and parameters, its sign marks,
// and its kernels.  The kernels exchange everything through ModelIo: they
// read x, p (and may read c, t, m, n, ncp), `rhs` writes dx[1..m], `derive`
// overwrites the entries of x that the model derives from the others.  A
// model keeps no state of its own.  All vectors count from 1; element 0 is
// unused.
//
// The Gill integrator over a model's right-hand side is compiled in the
// model's own translation unit (engine/rkg_kernels.h: model_kernels), so
// that the right-hand side is inlined into every stage; the rest of the
// engine reaches it through Model::kernels, once per integration.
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
  double dx[kXSlots] = {};  // derivatives dx[1..m], written by the right-hand side
  double p[kPSlots] = {};   // parameters p[1..n] as the model sees them
  double c[kCSlots] = {};   // condition parameters c[1..ncp] of the condition integrated
  double t = 0;        // time at the start of the current integration step
  int m = 0;           // number of equations
  int n = 0;           // number of parameters
  int ncp = 0;         // number of condition parameters
};

// The integrators compiled over one model's right-hand side
// (engine/rkg.h); model_kernels<Equations>() of engine/rkg_kernels.h makes them.
struct ModelKernels;

// A species (state variable), a parameter or a condition constant of a
// model: a short name and what it stands for.
struct Quantity {
  const char* name = "";
  const char* about = "";
};

// A conservation law of a model: sum over a = 1..m of weight[a] * x[a] is
// constant along every trajectory of the right-hand side (a linear
// combination with whole-number weights whose derivative is identically
// zero).  text writes it with the species' names, "x1 + x2 + x5 + x6",
// "A - 2 B": the weights with a magnitude other than 1 before the name,
// terms with weight 0 left out.
struct ConservationLaw {
  int weight[kXSlots] = {};  // weight[1..m]; weight[0] unused
  const char* text = "";
};

struct Model {
  const char* name = "";     // "binding": the model as the record and the messages name it
  const char* program = "";  // "vornak_binding": the program built on it
  // The counts the model is written for: its number of state variables
  // (equations) and of parameters.  The dialog takes the counts as typed and
  // only warns when they differ from these.
  int m = 0;
  int n = 0;
  Quantity species[kXSlots];     // species[1..m]
  Quantity parameters[kPSlots];  // parameters[1..n]

  // What the results record tells of the model beyond its name (the
  // record's model_info); plain data, written by hand or by the generator
  // of a model's module from its model file.
  //  * ncp, constants[1..ncp]: the condition constants c[1..ncp] that the
  //    model reads, their names and descriptions (ncp 0: none).  The dialog
  //    takes the count as typed, as it does m and n.
  //  * text_hash: the sha256 (64 lowercase hex digits) of the bytes of the
  //    model file the model is written from; "" when there is none.
  //  * laws[0..law_count-1]: a basis of the conservation laws, in the order
  //    `vornak-model check` prints them (nullptr and 0: none).  After a fit
  //    the record gives the largest drift of each over each condition.
  int ncp = 0;
  Quantity constants[kCSlots];  // constants[1..ncp]
  const char* text_hash = "";
  const ConservationLaw* laws = nullptr;
  int law_count = 0;
  // Whether p[q] cannot be negative (a rate or equilibrium constant, say),
  // for q = 1..n.  A fit that ends with such a parameter below zero is
  // warned of and marked in the results record: the model has no meaning
  // there.
  bool nonnegative_p[kPSlots] = {};
  // Right-hand side: dx[i] := f_i(x, p, c, t) for i = 1..m.
  void (*rhs)(ModelIo& io) = nullptr;
  // Initial-state hook, called at the start of each condition when some
  // typed initial value is 99999: recomputes the model's derived entries of x.
  void (*derive)(ModelIo& io) = nullptr;
  // The integrators over rhs (and derive).
  const ModelKernels* kernels = nullptr;

  // nonnegative_p[q] for q = 1..n; false for any other q.
  bool nonnegative(int q) const { return q >= 1 && q <= n && q < kPSlots && nonnegative_p[q]; }
};

}  // namespace vornak

#endif  // VORNAK_MODELS_MODEL_H_
