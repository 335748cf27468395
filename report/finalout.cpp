// The final results report, on the console or on disk.
#include "report/finalout.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "console/ask.h"
#include "models/guarded.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "report/checked_file.h"
#include "report/outfile.h"

namespace vornak {

namespace {

// Puts the results report on one stream, the console or a CheckedFile opened under a name the user
// gives. finalout settles the destination first, writes the heading, AIC, rank, parameters and sum
// of squares in that order, and leaves the table to data_table. That helper keeps one running
// column r across the conditions, so the columns of obs and calc must follow the conditions in
// turn, pnt[c] columns for each.
void data_table(const Problem& s, std::FILE* out, const Table& obs, const Table& calc) {
  std::fputs(msg::kTableHead, out);
  std::fputs(msg::kTableT, out);
  for (int i = 1; i <= s.nx; ++i) std::fprintf(out, msg::kTableX, i);
  std::fputs("\n", out);
  int r = 1;
  for (int c = 1; c <= s.nc; ++c) {
    for (int j = 1; j <= s.ncp; ++j) std::fprintf(out, msg::kTableCond, j, s.zc[c][j]);
    for (int l = 0; l < s.pnt[c]; ++l, ++r) {
      std::fprintf(out, msg::kTableTime, obs[0][r]);
      // The observed value sits in row i but the calculated one in row obx[i]: with obx[1] = 3 the
      // first pair is calc[3][r] and obs[1][r].
      for (int i = 1; i <= s.nx; ++i)
        std::fprintf(out, msg::kTableValue, calc[s.obx[i]][r], obs[i][r]);
      std::fputs("\n", out);
    }
  }
  std::fputs("\n", out);
}

}  // namespace

void finalout(const Problem& s, const FitSettings& set, Input& in, int loop, int rank, const int* perm, double ss,
              const double* pcur, const ThetaMatrix& cov, const Table& obs, const Table& calc,
              int mode) {
  std::FILE* out = stdout;
  CheckedFile file;
  if (mode != 1) {
    mode = ask_int(in, msg::kOutputOn);
    if (mode != 1) {
      std::string name;
      file.open(ask_output_file(s, in, name, Written::kWhole), name);
      std::fputs(msg::kDots, stdout);
      out = file.get();
    }
  }
  // A report on disk is written whole before a stop signal is taken.
  std::optional<outputs::Unit> unit;
  if (file) unit.emplace();
  std::fprintf(out, msg::kReportHead, s.sbnm.c_str(), msg::kMe[set.lsm]);
  std::fprintf(out, msg::kIteration, loop);
  std::fprintf(out, msg::kAic, report_aic(s, ss, rank, true));
  if (rank == free_count(s, set)) {
    std::fputs(msg::kFullRank, out);
  } else {
    std::fputs(msg::kRankDeficiency, out);
    for (int i = 1; i <= rank; ++i) std::fprintf(out, msg::kNormalP, perm[i]);
    std::fputs(msg::kAreNormal, out);
  }
  for (int i = 1; i <= s.n; ++i)
    std::fprintf(out, msg::kFinalP, i, pcur[i], report_sd(s, set, cov, i, ss, true));
  std::fprintf(out, msg::kFinalSs, ss);
  bool table = true;
  // A console choice made at the question above lands here too.
  if (mode == 1) table = ask_int(in, msg::kTableChoice) == 1;
  if (table) data_table(s, out, obs, calc);
  if (file) file.count(1);
  // Closed while unit is still held; left to the destructors, unit would go first, being declared
  // after file.
  file.close();
}

}  // namespace vornak
