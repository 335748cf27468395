// A progress line on standard error while long work runs, on a terminal.
//
// The integrators count their steps into one relaxed atomic counter, a
// batch of kBatch steps at a time, from whichever thread they run on.  The
// dialog's thread marks a piece of work with a Job of so many steps; when
// standard error is a terminal and the job has run for a second, a display
// thread draws "what: NN%  m:ss" on standard error and redraws it in place
// a few times a second.  The line is erased when the job ends, before the
// program prints again.  When standard error is not a terminal nothing is
// drawn and no thread is started.
//
// For tests, VORNAK_TEST_PROGRESS=every draws the line at once when a job
// begins and again at every count that changes its percentage, from the
// counting thread, with no display thread: what is drawn then depends on
// the work done, never on how fast the machine is.
#ifndef VORNAK_CORE_PROGRESS_H_
#define VORNAK_CORE_PROGRESS_H_

#include <atomic>

namespace vornak::progress {

// Steps between two counts of an integrator (a power of 2).
inline constexpr long long kBatch = 4096;

// Steps counted so far, by every integrator.
extern std::atomic<long long> steps;

// Set while VORNAK_TEST_PROGRESS=every draws at every count.
extern std::atomic<bool> every_count;

// Draws the line when a count changed its percentage (every_count only).
void count_drawn();

// Counts n more steps; any thread.
inline void add(long long n) {
  steps.fetch_add(n, std::memory_order_relaxed);
  if (every_count.load(std::memory_order_relaxed)) count_drawn();
}

// A piece of work of `total` steps, named `what` on the line.  Only the
// dialog's thread makes Jobs; a Job inside another one shows nothing.
class Job {
 public:
  Job(const char* what, long long total);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

 private:
  bool shown_;     // this job owns the line
  bool activity_;  // this job is the one activity() names
};

// Names work that shows no line, for activity(): while it lives (and no
// Job or Activity outside it runs), activity() is `what`.
class Activity {
 public:
  explicit Activity(const char* what);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

 private:
  bool named_;
};

// Erases the line now, when something must be printed during a job.
void erase();

// Erases the line for good: nothing is drawn after it (the program stops).
void stop();

// What runs, for a message: "the graphic data" while a Job of that name
// runs (on a terminal or not), "the dialog" between jobs.  Any thread.
const char* activity();

}  // namespace vornak::progress

#endif  // VORNAK_CORE_PROGRESS_H_
