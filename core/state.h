// The problem state: everything that describes one run of the program.
//
// One State lives for the whole process.  The dialog fills it, the engine
// and the reports work on it by reference.  Every vector and table counts
// from 1; slot 0 holds data only where noted (obs row 0: the times, sens
// row 0: the weighted residuals, nn[0]: the total step count, cov column 0:
// the damped Gauss-Newton step).  What one integration writes (the model's
// vectors and the Gill work vectors) lives in a Workspace of its own, so
// that several integrations can run at once.
#ifndef VORNAK_CORE_STATE_H_
#define VORNAK_CORE_STATE_H_

#include <string>
#include <vector>

#include "core/break_even.h"
#include "models/model.h"

namespace vornak {

// A row table: kTableRows row references (rows 0..20), of which the rows in use are
// allocated zero-filled at their length.
using Row = std::vector<double>;
using Table = std::vector<Row>;

// Everything one integration writes: the model's vectors x, dx, p, c, t
// (with the counts m, n, ncp the model may read) and the Gill work vectors.
struct Workspace : ModelIo {
  double e[kXSlots] = {};   // Gill stage increment dt*dx
  double q[kXSlots] = {};   // Gill carry vector
  double rr[kXSlots] = {};  // Gill stage correction
};

struct State {
  State();

  // Problem sizes and choices.
  int m = 0;           // number of equations, 1..20
  int n = 0;           // number of parameters, 1..20
  int ncp = 0;         // number of condition parameters, 0..10
  int lsm = 0;         // job type: 0 Simulation, 1 Damping Gauss-Newton, 2 Marquardt
  char qyn = 0;        // 'Y' when observed data were loaded, else the typed 'N'/'n'
  int nc = 0;          // number of conditions, 1..10
  int nx = 0;          // number of observed columns, 1..20
  int nt = 0;          // number of data points over all conditions
  int tn = 0;          // number of residuals nt*nx (raised by n during a Marquardt solve)
  int wg1 = 0;         // weight type: 1 none, 2 1/y, 3 user's weight
  int wg2 = 0;         // row length of sens at set-up
  int obx[kObsSlots] = {};    // obx[i]: state variable measured by observed column i
  int pnt[kCondSlots] = {};    // pnt[k]: data points of condition k

  // Texts.
  std::string sbnm;    // subject name, or the data-file path as typed

  // Conditions and calculation domain.
  double zc[kCondSlots][kCSlots] = {};  // zc[k][j]: condition parameter j of condition k
  double t0[kCondSlots] = {};      // initial time of condition k
  double tf[kCondSlots] = {};      // final time of condition k
  double dt[kCondSlots] = {};      // computing interval of condition k
  long long nn[kCondSlots] = {};   // nn[k]: steps of condition k; nn[0]: total over all conditions

  // Initial state.
  double x1[kCondSlots][kXSlots] = {};  // initial values as typed
  double x0[kCondSlots][kXSlots] = {};  // initial state the integrators start from (99999 kept)
  int fnt = 0;             // 1 when some typed initial value is exactly 99999

  // Engine values.
  double p[kPSlots] = {};   // parameters p[1..n] of the estimation's integrations
  double sq1;          // 1 - sqrt(1/2)
  double sq2;          // 1 + sqrt(1/2)
  double d = 0;        // relative increment of the finite differences

  // The driver's tables.
  Table obs;                    // rows 0..nx of nt+1: times, observed values
  Table wt;                     // rows 1..nx of nt+1: weight of each residual
  Table ybase;                  // rows 1..nx of nt+1: computed columns at the base parameters
  Table calc;                   // rows 1..m of nt+2: computed x[a] at each data point
  std::vector<long long> stepat;  // nt+2: step count at which point K is sampled; [nt+1] = 0
  Table sens;                   // rows 0..n of wg2: residuals and sensitivities (+ n under Marquardt)
  Table sens_keep;              // rows 0..n of tn+1: Marquardt copy of the undamped rows

  double pcur[kPSlots] = {};      // current parameter estimate
  double pold[kPSlots] = {};      // parameters at the start of the current iteration
  double dp[kPSlots] = {};        // least-squares step
  double cov[kPSlots][kPSlots] = {};   // R, then the unscaled variances on the diagonal
  int perm[kPSlots] = {};         // pivot order; perm[1..rank] are the parameters determined

  // Settings of the dialog.
  int maxloop = 100;   // maximum number of iterations
  double conv_ss = 0;  // convergence threshold on the relative decrease of ss (fraction)
  double conv_p = 0;   // convergence threshold on the relative change of p[i] (fraction)
  double damp = 0;     // damping factor of Damping Gauss-Newton
  // Parameters that every fit holds at their typed initial values (--fix);
  // the others are the free ones that the fits determine.
  bool fixed[kPSlots] = {};

  // What the last estimation run left for the report again.
  int loop = 0;              // printed loops + 1
  int rank = 0;              // rank of the last factorisation
  double ss = 0;             // sum of squares of the last trial
  bool have_results = false; // a run has reached its first least-squares solve
  bool run_stopped = false;  // the last run ended without its final report

  // The observed-data file that was read, by device and inode, so that no
  // report or graphic-data file is written over it.
  bool data_known = false;
  unsigned long long data_dev = 0;
  unsigned long long data_ino = 0;

  // Parallel execution.  Results never depend on these, only the time does.
  int threads = 1;                 // threads of a parallel pass; 1 runs everything serially
  long long par_min_steps = kParMinSteps;  // fewest Gill steps per thread of a parallel pass
  long long par_min_solve = kParMinSolve;  // fewest solver elements per thread of a parallel pivot
  int lockstep = 0;                // trajectories per lockstep group: 0 chosen per pass, else forced
  // Tables a pass fills before its results are kept, so that a pass that
  // traps leaves the problem's tables as the serial program does.
  std::vector<Table> col_calc;     // per sensitivity column: its sampled rows (all 1..m for the last)
  Table scratch_calc;              // calc rows an integration fills before it is kept
};

// The parameters a fit determines: those of 1..n not held fixed.
int free_count(const State& s);
// free[1..count] := the free parameters in increasing order; returns count.
int free_list(const State& s, int* free);

// Table set-ups.  Each sizes the tables at the current counts.
void alloc_observed(State& s);   // obs and wt rows 0..nx of nt+1
void alloc_design(State& s);     // tn, sens_keep (Marquardt), sens, ybase
void alloc_sampling(State& s);   // stepat of nt+2, calc rows 1..m of nt+2
void enter_marquardt(State& s);  // sens rows of tn+n+1 and sens_keep rows of tn+1
void leave_marquardt(State& s);  // releases sens_keep
void release_pass_tables(State& s);  // releases col_calc and scratch_calc when a fit ends

// The saturating conversion of a quotient to a whole number of steps, used
// for every step count (the steps of a condition, the step of a data point,
// the output stride): truncated toward zero; a finite quotient beyond the
// range of int saturates at INT_MAX or INT_MIN, so the order of the
// quotients is kept; an infinite quotient (a zero interval) or one that is
// not a number gives 0, so no pass counts steps without end.
long long truncate_steps(long double quotient);

// The sampling rule of a data point at time tau, counted from the initial
// time of its condition, with the condition's interval dt and nn steps:
// it is sampled after data_step(tau, dt) steps of its condition, tau / dt
// truncated; and only when that quotient is finite and the step lies in
// 0..nn-1 and after the step of the point before it (previous, -1 for the
// first point).
long long data_step(double tau, double dt);
bool step_reached(double tau, double dt, long long step, long long nn, long long previous);
// The model time at which point K of condition k is compared:
// t0 + trunc(tau / dt) * dt, as the integrator computes its times.
double sampled_time(const State& s, int k, int K);

}  // namespace vornak

#endif  // VORNAK_CORE_STATE_H_
