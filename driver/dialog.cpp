// The run dialog: set-up, calculation domain, initial values, settings,
// jobs, and the menu with its change question.
#include "driver/dialog.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "console/ask.h"
#include "driver/datafile.h"
#include "driver/domaincheck.h"
#include "driver/estimate.h"
#include "driver/options.h"
#include "driver/threads.h"
#include "core/matherr.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "report/finalout.h"
#include "report/grdata.h"
#include "report/results.h"

namespace vornak {

namespace {

// Drives the program as a small state machine. run_program builds the State, runs the dialog and
// turns its exceptions into an exit status. run_dialog chooses the method and reads the set-up
// once, then moves from stage to stage until the menu's End. The stages communicate only through
// that State: lsm selects simulation (0) or one of two fits (1, 2), and qyn tells whether observed
// data exist. Set-up has to come first, because its counts bound the loops of the later stages.
bool has_observed_data(const State& s) { return s.qyn == 'Y'; }

// The whole word reads as a number.
bool is_number(const std::string& word) {
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

void setup_without_data(State& s, Input& in) {
  s.sbnm = ask_word(in, msg::kSubjectName);
  s.m = ask_int_in(in, msg::kNumEquation, 1, kMaxEquations);
  s.n = ask_int_in(in, msg::kNumParameter, 1, kMaxParameters);
  size_parameter_tables(s.n, s);
  warn_model_counts(s);
  s.nc = ask_int_in(in, msg::kNumCondition, 1, kMaxConditions);
  s.ncp = ask_int_in(in, msg::kNumConditionParam, 0, kMaxConditionParams);
  for (int k = 1; k <= s.nc; ++k) {
    say(msg::kConditionHeader, k);
    const ConditionQuestions asked(k);
    for (int j = 1; j <= s.ncp; ++j) s.zc[k][j] = ask_real(in, format(msg::kConditionParam, j));
  }
}

void setup_with_data(State& s, Input& in) {
  s.qyn = 'Y';
  s.data_steps = fit_options().data_steps;
  s.m = ask_int_in(in, msg::kNumEquation, 1, kMaxEquations);
  s.n = ask_int_in(in, msg::kNumParameter, 1, kMaxParameters);
  size_parameter_tables(s.n, s);
  warn_model_counts(s);
  apply_fix(s);
  apply_log(s);
  say_text(msg::kWeightHeader);
  s.wg1 = ask_int_in(in, msg::kWeightChoice, 1, 3);
  apply_sigma(s);
  std::string refused;  // the last data file refused, while the name is asked again
  bool said_numbers = false;
  for (;;) {
    s.sbnm = ask_word(in, msg::kDataFileName);
    // The results file, by any path, is not taken for observed data.
    std::string results;
    if (names_results_file(s.sbnm, &results)) {
      warn(msg::kDataIsResultsFile, s.sbnm.c_str(), results.c_str());
      continue;
    }
    std::string detail;
    const std::string problem = read_data_file(s, s.sbnm, &detail);
    if (problem.empty()) {
      if (!detail.empty()) warn("%s", detail.c_str());
      break;
    }
    say(msg::kDataFileProblem, s.sbnm.c_str(), problem.c_str());
    if (!detail.empty()) warn("%s", detail.c_str());
    // An answer script goes on after the name of a file it cannot use: its
    // next answers, numbers mostly, are taken as names now.  Said once.
    if (!refused.empty() && !said_numbers && is_number(s.sbnm)) {
      warn(msg::kNumberAsDataFile, s.sbnm.c_str(), refused.c_str(), refused.c_str());
      said_numbers = true;
    }
    if (refused.empty() || !is_number(s.sbnm)) refused = s.sbnm;
  }
  echo_data(s);
  derive_data(s);
  alloc_design(s);
}

void calculation_domain(State& s, Input& in) {
  for (int k = 1; k <= s.nc; ++k) {
    say(msg::kForCondition, k);
    const ConditionQuestions asked(k);
    s.t0[k] = ask_real(in, msg::kInitialT);
    s.tf[k] = ask_real(in, msg::kFinalT);
    s.dt[k] = ask_real(in, msg::kComputingInterval);
    derive_steps(s, k);
    // A fit samples the data: a point the domain cannot reach is named now,
    // and the condition's domain asked again when another one can reach it.
    if (s.lsm != 0 && has_observed_data(s) && report_unreachable(s, k)) --k;
    // A simulation writes the steps of its domain: one without any is named.
    if (s.lsm == 0) warn_no_steps(s, k);
  }
  say("\n");
}

void initial_values(State& s, Input& in) {
  say_text(msg::kInitialXNote);
  s.fnt = 0;
  for (int k = 1; k <= s.nc; ++k) {
    say(msg::kForConditionX, k);
    const ConditionQuestions asked(k);
    for (int i = 1; i <= s.m; ++i) {
      s.x1[k][i] = ask_real(in, format(msg::kInitialX, i));
      s.x0[k][i] = s.x1[k][i];
      if (s.x0[k][i] == 99999.0) s.fnt = 1;
    }
  }
  say("\n");
}

void run_settings(State& s, Input& in) {
  say_text(msg::kConvergenceHeader);
  if (ask_int(in, msg::kConvergenceChoice) == 1) {
    s.conv_ss = 1e-5;
    s.conv_p = 1e-4;
  } else {
    const long double ss_percent = ask_real(in, msg::kDeltaSs);
    s.conv_ss = ss_percent / 100;
    const long double p_percent = ask_real(in, msg::kDeltaP);
    s.conv_p = p_percent / 100;
  }
  if (s.lsm == 1) s.damp = ask_real(in, msg::kDampingFactor);
  s.maxloop = ask_int(in, msg::kMaximumLoop);
  say("\n");
  for (int i = 1; i <= s.n; ++i) {
    s.pold[i] = ask_real(in, format(msg::kInitialP, i));
    s.pcur[i] = s.pold[i];
  }
  check_log_start(s);
}

// The parameters of a model's failed call, for standard error.
void warn_trap_parameters(const MathErrorRecord& r) {
  if (r.n <= 0) return;
  std::string at;
  for (int q = 1; q <= r.n; ++q) at += format(q == 1 ? "p[%d] = %g" : ", p[%d] = %g", q, r.p[q]);
  warn(msg::kTrapParameters, r.function_name, at.c_str());
}

// The recovery point of the math-error trap: a job abandoned by a failing
// square root or logarithm ends here, and the menu follows.
template <typename Job>
void guarded(Job job) {
  try {
    job();
  } catch (const MathError& e) {
    warn_trap_parameters(e.record);
    say_text(msg::kStartAgain);
  }
}

// The first three stages run in sequence into kMenu, so entering at one repeats those after it: a
// new domain also asks for new initial values.
enum class Stage { kDomain, kInitialX, kMethod, kMenu, kChange };

}  // namespace

void run_dialog(State& s, Input& in) {
  s.maxloop = 100;
  say_text(msg::kBanner);
  say_text(msg::kJobType);
  for (int i = 0; i <= 2; ++i) say(msg::kMethodLine, i, msg::kMe[i]);
  for (;;) {
    s.lsm = ask_int(in, msg::kSelectMethod);
    say("\n");
    if (s.lsm >= 0 && s.lsm <= 2) break;
    say(msg::kRange, 0, 2);
  }
  bool with_data = true;
  if (s.lsm == 0) {
    const std::string answer = ask_word(in, msg::kObservedQuestion);
    if (answer == "N" || answer == "n") {
      s.qyn = answer[0];
      with_data = false;
    }
  }
  if (with_data) {
    setup_with_data(s, in);
  } else {
    setup_without_data(s, in);
  }
  try {
    alloc_sampling(s);
  } catch (const std::bad_alloc&) {
    // Unlike the set-up tables (see run_program), a failure here ends the
    // program at once, without reading the rest of the answer line.
    std::fputs(msg::kMe[3], stdout);
    warn("%s", msg::kOutOfMemory);
    std::exit(1);
  }

  Stage stage = Stage::kDomain;
  bool new_domain = false;  // the domain has not been checked for a fit since it was typed
  for (;;) {
    switch (stage) {
      case Stage::kDomain:
        calculation_domain(s, in);
        new_domain = true;
        stage = Stage::kInitialX;
        break;
      case Stage::kInitialX:
        initial_values(s, in);
        stage = Stage::kMethod;
        break;
      case Stage::kMethod:
        if (s.lsm == 0) {
          guarded([&] { grdata(s, s, s.run_stopped, in, s.pcur.data()); });
        } else {
          run_settings(s, in);
          if (new_domain) {
            warn_off_step(s);
            new_domain = false;
          }
          guarded([&] { estimate(s, in); });
        }
        stage = Stage::kMenu;
        break;
      case Stage::kMenu: {
        const int choice = ask_int(in, msg::kMenu);
        say("\n");
        switch (choice) {
          case 0:
            if (s.lsm == 2) leave_marquardt(s);
            s.lsm = 0;
            for (int k = 1; k <= s.nc; ++k) {
              const ConditionQuestions asked(k);
              for (int j = 1; j <= s.ncp; ++j)
                s.zc[k][j] = ask_real(in, format(msg::kConditionParam, j));
            }
            stage = Stage::kDomain;
            break;
          case 1:
          case 2:
            if (!has_observed_data(s)) {
              say_text(msg::kNoObservedData);
              break;
            }
            if (choice == 1 && s.lsm == 2) leave_marquardt(s);
            if (choice == 2 && s.lsm != 2) enter_marquardt(s);
            s.lsm = choice;
            stage = Stage::kChange;
            break;
          case 3:
            if (!s.have_results) {
              say_text(msg::kNoResults);
              break;
            }
            if (s.run_stopped) warn("%s", msg::kWarnStoppedRun);
            guarded([&] {
              finalout(s, s, in, s.loop, s.rank, s.perm.data(), s.ss, s.pcur.data(), s.cov, s.obs, s.calc, 2);
            });
            break;
          case 4:
            guarded([&] { grdata(s, s, s.run_stopped, in, s.pcur.data()); });
            break;
          case 5:
            return;
          default:
            break;
        }
        break;
      }
      case Stage::kChange: {
        const int choice = ask_int(in, msg::kChange);
        say("\n");
        if (choice == 1) {
          stage = Stage::kDomain;
        } else if (choice == 2) {
          stage = Stage::kInitialX;
        } else if (choice == 3) {
          stage = Stage::kMethod;
        } else {
          say(msg::kRange, 1, 3);
        }
        break;
      }
    }
  }
}

int run_program(Input& in, const Model& model) {
  outputs::forget_failed();
  State s;
  s.model = &model;
  configure_threads(s);
  try {
    run_dialog(s, in);
  } catch (const InputEnded& e) {
    if (e.condition() > 0) {
      warn(msg::kInputEndedForCondition, e.question().c_str(), e.condition());
    } else {
      warn(msg::kInputEnded, e.question().c_str());
    }
    return 1;
  } catch (const AnswerTooLong&) {
    warn(msg::kAnswerTooLong, Input::kMaxAnswer);
    return 1;
  } catch (const UsageInDialog&) {
    return 2;
  } catch (const std::bad_alloc&) {
    std::fputs(msg::kMe[3], stdout);
    in.discard_line();
    warn("%s", msg::kOutOfMemory);
    return 1;
  }
  std::fflush(stdout);
  const std::string failed = outputs::failed_names();
  if (!failed.empty()) {
    warn(msg::kOutputIncomplete, failed.c_str());
    return 1;
  }
  // Said after the profiles' table.
  if (s.profiles_short) return 1;
  return 0;
}

}  // namespace vornak
