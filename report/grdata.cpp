// Graphic data output and simulation.
#include "report/grdata.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "core/progress.h"
#include "engine/rkg.h"
#include "engine/schedule.h"
#include "report/checked_file.h"
#include "report/outfile.h"

namespace vornak {

// Runs the dialog for graphic data and writes the chosen curves to a file. Each round of grdata
// settles the parameters, the selected variables, the condition and the stride before it touches
// the file, then writes the observed block if wanted and integrates one condition for the
// calculated block. The CheckedFile outlives the rounds, so later output is added to the same file
// unless the user picks another.
void paraset(const Problem& pb, Input& in, double* p) {
  say_text(msg::kSetParameter);
  for (int i = 1; i <= pb.n; ++i) p[i] = ask_real(in, format(msg::kParasetP, i));
}

std::vector<int> parse_selection(const std::string& answer) {
  std::vector<int> list;
  const char* at = answer.c_str();
  while (list.size() < kMaxSelected) {
    // %d: optional sign, then at least one digit.
    const char* digits = at;
    if (*digits == '+' || *digits == '-') ++digits;
    // Tested before strtol, which would skip blanks: "1, 2" gives only 1, "1,2," gives 1 and 2,
    // and an empty answer gives an empty list.
    if (*digits < '0' || *digits > '9') break;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(at, &end, 10);
    // Clamped, not just cast, so that a huge number stays out of range for the caller's test; with
    // a 64-bit long, a cast would typically turn 4294967297 into a valid looking 1.
    list.push_back(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v));
    at = end;
    if (*at != ',') break;
    ++at;
  }
  return list;
}

namespace {

// Every line is written within an outputs::Unit, so that a stop signal
// finds the file at the end of a line.
void observed_block(const Problem& s, CheckedFile& file, const Table& obs) {
  std::FILE* f = file.get();
  int r = 1;
  for (int c = 1; c <= s.nc; ++c) {
    for (int l = 0; l < s.pnt[c]; ++l, ++r) {
      const outputs::Unit line;
      // Starts at row 0, the data time, so each line holds nx + 1 values.
      for (int i = 0; i <= s.nx; ++i) std::fprintf(f, msg::kGraphicValue, obs[i][r]);
      std::fputs("\n", f);
      file.count(1);
    }
    const outputs::Unit line;
    std::fputs("\n", f);
    file.count(1);
  }
}

// Integrates condition k with p[1..n] on a workspace of its own.
void calculated_block(const Problem& s, const double* p, CheckedFile& file, int k,
                      const std::vector<int>& sel, long long stride) {
  std::FILE* f = file.get();
  IntegrationPlan plan;
  make_plan(s, plan);
  Workspace w;
  prepare_workspace(plan, p, w);
  load_condition(plan, w, k);
  // A line before each step of the stride, written before the step is taken.
  StrideSteps due(stride, plan.cond[k].nn);
  const progress::Job job(msg::kProgressGraphic, s.nn[k]);
  walk_steps(
      plan.cond[k], w,
      [&](long long taken) {
        // Counted ahead of the early return, so steps that print nothing still move the progress.
        // The mask works only while kBatch is a power of two.
        if (((taken + 1) & (progress::kBatch - 1)) == 0) progress::add(progress::kBatch);
        if (taken != due.next()) return;
        due.advance();
        const outputs::Unit line;
        std::fprintf(f, msg::kGraphicValue, w.t);
        for (int a : sel) std::fprintf(f, msg::kGraphicValue, w.x[a]);
        std::fputs("\n", f);
        file.count(1);
      },
      [&](Workspace& ws, double h) { gill_step(plan, ws, h); });
  const outputs::Unit line;
  std::fputs("\n", f);
  file.count(1);
}

}  // namespace

void grdata(const Problem& s, const FitSettings& set, bool run_stopped, Input& in,
            const double* pcur) {
  const Table& obs = s.obs;
  ThetaVector p(static_cast<std::size_t>(s.n) + 1, 0.0);  // the parameters of the integration
  CheckedFile file;
  std::string name;
  say_text(msg::kGraphicHead);
  for (;;) {
    // Parameters.
    if (set.lsm == 0) {
      paraset(s, in, p.data());
    } else if (ask_int(in, msg::kOptimizedOrGiven) == 2) {
      paraset(s, in, p.data());
    } else {
      if (run_stopped) {
        warn("%s", msg::kWarnStoppedRun);
      }
      for (int i = 1; i <= s.n; ++i) p[i] = pcur[i];
    }
    // Selection.
    std::vector<int> sel;
    for (;;) {
      sel = parse_selection(ask_word(in, msg::kWhichX));
      // Position of the first bad entry, counted from 1, with 0 for none: if m is 5, the answer
      // "3,9,1" gives 2. An empty selection passes and leaves only the time column in the
      // calculated block.
      int bad = 0;
      for (std::size_t i = 0; i < sel.size() && bad == 0; ++i)
        if (sel[i] > s.m || sel[i] <= 0) bad = static_cast<int>(i) + 1;
      if (bad == 0) break;
      say(msg::kUndefinedObs, bad);
    }
    const int k = ask_int_in(in, msg::kConditionNo, 1, s.nc);
    const double interval = ask_real(in, format(msg::kOutputInterval, s.dt[k]));
    const long long stride = output_stride(interval, s.dt[k]);
    bool with_observed = false;
    if (s.qyn == 'Y' || s.qyn == 'y') with_observed = ask_int(in, msg::kWithObserved) == 1;
    if (!file) {
      file.open(ask_output_file(s, in, name, Written::kByPasses), name, outputs::Kind::kGraphic);
    } else if (ask_int(in, format(msg::kOnFile, name.c_str())) == 2) {
      // The old file must be closed before the next name is asked for. If the same file is named
      // again, closing the old descriptor later would drop the process's lock on the newly opened
      // one.
      file.close();
      file.open(ask_output_file(s, in, name, Written::kByPasses), name, outputs::Kind::kGraphic);
    }
    say_text(msg::kDots);
    if (with_observed) observed_block(s, file, obs);
    calculated_block(s, p.data(), file, k, sel, stride);
    // Flushes after each round so that a failed write is reported before the next question; the
    // close below then does not report it again.
    file.check();
    if (ask_int(in, msg::kEndOrOther) != 2) {
      file.close();
      say_text(msg::kEndOfFileOut);
      return;
    }
  }
}

}  // namespace vornak
