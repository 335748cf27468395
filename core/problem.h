// The parts of an estimation problem, by lifetime.
//
// A Problem is what the dialog fills and every fit only reads: the model,
// the counts, the conditions and their domain, the initial values, the
// observed data, the weights, the sampling schedule and the map from the
// fit's parameters to each condition's.  FitSettings are the choices of
// one fit (method, loop limit, thresholds, damping, held parameters);
// ExecPolicy how its passes are spread over threads, which changes the
// time and never a result.  FitTables are what one fit writes; each fit
// has its own.  Every vector and table counts from 1; slot 0 holds data
// only where noted (obs row 0: the times, sens row 0: the weighted
// residuals, nn[0]: the total step count, cov column 0: the damped
// Gauss-Newton step).
#ifndef VORNAK_CORE_PROBLEM_H_
#define VORNAK_CORE_PROBLEM_H_

#include <cmath>
#include <string>
#include <vector>

#include "core/break_even.h"
#include "core/parameter_map.h"
#include "core/theta.h"
#include "models/model.h"

namespace vornak {

// A row table: kTableRows row references (rows 0..20), of which the rows in
// use are allocated zero-filled at their length.
using Row = std::vector<double>;
using Table = std::vector<Row>;

// Everything one integration writes: the model's vectors x, dx, p, c, t
// (with the counts m, n, ncp the model may read) and the Gill carry vector.
// The stage increment and correction of each equation are doubles of the
// step itself, read only by the same stage.
struct Workspace : ModelIo {
  double q[kXSlots] = {};   // Gill carry vector
  // The fit's parameters theta[0..n] of a mapped integration, from which
  // each condition's p is loaded as it starts; unused without a map.
  const double* theta = nullptr;
  // The time at the end of the step being taken, for the models whose calls
  // see their stages' times (engine/rkg_kernels.h: kStageTime).
  double t_end = 0;
};

// How a data point's time becomes a step count (--data-steps).
enum class DataSteps {
  kTruncate,  // tau / dt truncated toward zero
  kNearest,   // the nearest whole number when within 1e-9 of it, else truncated
};

struct Problem {
  // The model fitted: its kernels integrate every condition.
  const Model* model = nullptr;

  // Counts.
  int m = 0;           // number of equations, 1..kMaxEquations
  int n = 0;           // number of parameters of the fit (the dialog asks 1..kMaxParameters);
                       // under a map, its size
  int ncp = 0;         // number of condition parameters, 0..kMaxConditionParams
  char qyn = 0;        // 'Y' when observed data were loaded, else the typed 'N'/'n'
  int nc = 0;          // number of conditions, 1..kMaxConditions
  int nx = 0;          // number of observed columns, 1..kMaxObserved
  int nt = 0;          // number of data points over all conditions
  int tn = 0;          // number of residuals nt*nx
  int wg1 = 0;         // weight type: 1 none, 2 1/y, 3 user's weight
  int obx[kObsSlots] = {};   // obx[i]: state variable measured by observed column i
  int pnt[kCondSlots] = {};  // pnt[k]: data points of condition k

  std::string sbnm;    // subject name, or the data-file path as typed

  // Conditions and calculation domain.
  double zc[kCondSlots][kCSlots] = {};  // zc[k][j]: condition parameter j of condition k
  double t0[kCondSlots] = {};           // initial time of condition k
  double tf[kCondSlots] = {};           // final time of condition k
  double dt[kCondSlots] = {};           // computing interval of condition k
  long long nn[kCondSlots] = {};        // nn[k]: steps of condition k; nn[0]: total

  // Initial state.
  double x1[kCondSlots][kXSlots] = {};  // initial values as typed
  double x0[kCondSlots][kXSlots] = {};  // initial state the integrators start from (99999 kept)
  int fnt = 0;                          // 1 when some typed initial value is exactly 99999

  double sq1 = 1 - std::sqrt(0.5);  // Gill constants
  double sq2 = 1 + std::sqrt(0.5);

  // The observed-data file that was read, by device and inode, so that no
  // report or graphic-data file is written over it.
  bool data_known = false;
  unsigned long long data_dev = 0;
  unsigned long long data_ino = 0;

  Table obs = Table(kTableRows);  // rows 0..nx of nt+1: times, observed values
  Table wt = Table(kTableRows);   // rows 1..nx of nt+1: weight of each residual
  std::vector<long long> stepat;  // nt+2: step count at which point K is sampled; [nt+1] = 0
  DataSteps data_steps = DataSteps::kTruncate;  // the rule of data_step()

  // The fit's parameters theta[1..n] as each condition's p: empty for the
  // identity (theta is p in every condition), else one entry per theta,
  // global or local to a condition (core/parameter_map.h).
  ParameterMap map;
};

struct FitSettings {
  int lsm = 0;         // job type: 0 Simulation, 1 Damping Gauss-Newton, 2 Marquardt
  int maxloop = 100;   // maximum number of iterations
  double conv_ss = 0;  // convergence threshold on the relative decrease of ss (fraction)
  double conv_p = 0;   // convergence threshold on the relative change of p[i] (fraction)
  double damp = 0;     // damping factor of Damping Gauss-Newton, as typed
  double d = 0.000001; // relative increment of the finite differences
  // Parameters that the fit holds at their start values (--fix, a
  // profile's parameter); the others are the free ones that it determines.
  ThetaFlags fixed;
  // The weights are 1/s.d. of known measurement errors (weight type 3 and
  // --sigma=known): ss is a chi-square, and the intervals take (J^T J)^-1
  // as the covariance, without the factor ss / (tn - free).
  bool sigma_known = false;
  // Parameters fitted as ln p (--log): their finite-difference increments
  // and their steps act on ln p, their convergence test stays on p.  Their
  // values must be positive, and stay so.
  ThetaFlags log_scale;
};

// Parallel execution.  Results never depend on these, only the time does.
struct ExecPolicy {
  int threads = 1;                         // threads of a parallel pass; 1: serially
  long long par_min_steps = kParMinSteps;  // fewest Gill steps per thread of a parallel pass
  long long par_min_solve = kParMinSolve;  // fewest solver elements per thread of a parallel pivot
  int lockstep = 0;  // trajectories per lockstep group: 0 chosen per pass, else forced
};

// What one fit writes.
struct FitTables {
  // The tables over the parameters have room for the dialog's parameters
  // from the start; size_parameter_tables makes room for those of a larger
  // problem.
  ThetaVector p = ThetaVector(kPSlots);     // parameters p[1..n] of the integrations
  Table ybase = Table(kTableRows);      // rows 1..nx of nt+1: computed columns at the base
  Table calc = Table(kTableRows);       // rows 1..m of nt+2: computed x[a] at each data point
  Table sens = Table(kTableRows);       // rows 0..n (at least) of wg2: residuals and sensitivities
  Table sens_keep = Table(kTableRows);  // rows 0..n (at least) of tn+1: Marquardt copy of the undamped rows
  int wg2 = 0;                          // row length of sens

  ThetaVector pcur = ThetaVector(kPSlots);  // current parameter estimate
  ThetaVector pold = ThetaVector(kPSlots);  // parameters at the start of the current iteration
  ThetaVector dp = ThetaVector(kPSlots);    // least-squares step
  ThetaMatrix cov = ThetaMatrix(kMaxParameters);  // R, then the unscaled variances on the diagonal
  std::vector<int> perm = std::vector<int>(kPSlots);  // pivot order; perm[1..rank] determined

  // Tables a pass fills before its results are kept, so that a pass that
  // traps leaves the fit's tables as the serial program does.
  std::vector<Table> col_calc;  // per sensitivity column: its sampled rows (all 1..m for the last)
  Table scratch_calc;           // calc rows an integration fills before it is kept
};

// One fit's view of its parts: what it reads and the tables it writes.
struct FitContext {
  const Problem& pb;
  const FitSettings& set;
  const ExecPolicy& pol;
  FitTables& w;
};

// The parameters a fit determines: those of 1..n not held fixed.
int free_count(const Problem& pb, const FitSettings& set);
inline int free_count(const FitContext& f) { return free_count(f.pb, f.set); }
// free[1..count] := the free parameters in increasing order; returns count.
int free_list(const Problem& pb, const FitSettings& set, int* free);
// The degrees of freedom of the residual variance: the residuals tn less
// the free parameters.  Every statistic, band, profile and record that
// divides by them takes them from here.
int residual_dof(const Problem& pb, const FitSettings& set);

// Makes room in the tables over the parameters for a fit with n of them:
// p, pcur, pold, dp and perm of 0..n at least, cov of 0..n by 0..n at
// least, and the rows 0..n of sens and sens_keep.  A table with that room
// is kept as it is; one made larger is zero-filled beyond what it held (cov
// all through).
void size_parameter_tables(int n, FitTables& w);

// Sizes the tables of a fit of pb by the method of set: those over the
// parameters (size_parameter_tables), sens rows 0..n of
// tn+1 (tn+n+1 under Marquardt), sens_keep under Marquardt, ybase rows
// 1..nx of nt+1 and calc rows 1..m of nt+2.  A row already of its length
// is kept as it is.
void size_fit_tables(const Problem& pb, const FitSettings& set, FitTables& w);
// Releases col_calc and scratch_calc when a fit ends.
void release_pass_tables(FitTables& w);

// The saturating conversion of a quotient to a whole number of steps, used
// for every step count (the steps of a condition, the step of a data point,
// the output stride): truncated toward zero; a finite quotient beyond the
// range of int saturates at INT_MAX or INT_MIN, so the order of the
// quotients is kept; an infinite quotient (a zero interval) or one that is
// not a number gives 0, so no pass counts steps without end.
long long truncate_steps(long double quotient);

// The parts of a Problem that follow from the rest, each by one rule:
// what the dialog, a data file or a program gives (the counts, the
// observed data with the weight type and, for type 3, each value's
// divisor, and the calculation domain) makes the residual count tn, the
// weights, the steps nn of every condition and the sampling schedule.
// make_problem derives them all at once; the dialog takes the same steps
// as its answers come: the data (derive_data), each condition's domain
// (derive_steps), and the schedule before a fit (derive_schedule).
//
// tn := nt * nx.
void count_residuals(Problem& pb);
// tn, and wt[i][K] (rows 1..nx of nt+1) by the weight type wg1: 1 none;
// 2 |1/y|, and 1/ymin for y = 0 (ymin the smallest non-zero |y|, never
// above 1); 3 |1/w| of the divisor w that the row holds.  Once per data
// read: under type 3 it turns the divisors into weights.
void derive_data(Problem& pb);
// nn[k] := (tf - t0) / dt truncated.
void derive_steps(Problem& pb, int k);
// A data point that the calculation domain cannot sample: its number K
// over all conditions, its condition and its place j (from 1) there; K = 0
// when every point is sampled.
struct SamplingFault {
  int point = 0;
  int condition = 0;
  int index = 0;
  explicit operator bool() const { return point != 0; }
};
// stepat (nt+2 entries, the last 0) and nn[0] from the data times and the
// steps: point K of condition k is sampled at the running count
// data_step(tau, dt[k]) plus the steps of the conditions before k that
// take steps.  Returns the first point that step_reached refuses.
SamplingFault derive_schedule(Problem& pb);
// All of them: n from a non-empty map (its size), derive_data,
// derive_steps of every condition, then derive_schedule, whose answer it
// returns.  A map is the caller's to check: map.fault(model->n, nc).
SamplingFault make_problem(Problem& pb);

// The sampling rule of a data point at time tau, counted from the initial
// time of its condition, with the condition's interval dt and nn steps:
// it is sampled after data_step(tau, dt, rule) steps of its condition; and
// only when tau / dt is finite and the step lies in 0..nn-1 and after the
// step of the point before it (previous, -1 for the first point).
// With s = tau / dt in extended precision, kTruncate gives s truncated
// toward zero; kNearest gives the nearest whole number k to s when
// |s - k| <= 1e-9 (the time lies within 1e-9 of a step's length of step k),
// and s truncated otherwise.
inline constexpr long double kNearestStepTolerance = 1e-9L;
long long data_step(double tau, double dt, DataSteps rule);
bool step_reached(double tau, double dt, long long step, long long nn, long long previous);
// The model time at which point K of condition k is compared:
// t0 + data_step(tau, dt, pb.data_steps) * dt, as the integrator computes
// its times.
double sampled_time(const Problem& pb, int k, int K);

}  // namespace vornak

#endif  // VORNAK_CORE_PROBLEM_H_
