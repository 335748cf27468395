// Pivoted modified Gram-Schmidt least squares.
//
// Columns are the rows 1..n of sens over the elements 1..tn; row 0 is the
// right-hand side.  Inner products and squared lengths are accumulated in
// the double that receives them, in increasing element order.
//
// The work of one pivot on each later column (its component along the new
// orthonormal column, its reduction, its new squared length) touches that
// column alone.  The later columns go in groups, each a pass over the
// elements that carries all its columns' sums side by side (column_sums.h),
// one group on one thread, or one group per thread with many elements; each
// column's sums keep their order and the result does not change.  The
// right-hand side is reduced along with them: its coefficient on column i is
// taken once column i is final and the rhs has been reduced by columns
// 1..i-1, the same operations in the same order as a sweep after the loop.
#include "engine/gram_schmidt.h"

#include <cmath>
#include <utility>

#include "models/guarded.h"
#include "engine/column_sums.h"
#include "engine/parallel.h"

namespace vornak {

namespace {

constexpr double kRankThreshold = 0.000005;  // smallest b/o of a column taken

// The groups of a pass over `items` columns on a team of `team` threads:
// one a thread, and none larger than a pass takes; none without items.
int group_count(int team, int items) {
  if (items == 0) return 0;
  const int needed = (items + kMaxColumnGroup - 1) / kMaxColumnGroup;
  return team > needed ? team : needed;
}

// The first item of group g of `groups` over `items`: equal shares, the
// larger ones last.
int group_start(int g, int groups, int items) {
  return static_cast<int>(static_cast<long long>(g) * items / groups);
}

// A column whose initial squared length is 0, infinite or NaN carries no
// usable direction; it is never taken.
bool usable(double o) { return o > 0 && std::isfinite(o); }

}  // namespace

int gram_schmidt(const ExecPolicy& pol, int n, int tn, Table& sens, double* dp, ThetaMatrix& cov, int* perm) {
  // Parallel tasks where a pivot updates enough elements.
  auto threads_for = [&](int columns) {
    return pass_threads(pol, PassWork::kSolverElements, columns,
                        static_cast<long long>(columns) * tn);
  };
  const std::size_t slots = static_cast<std::size_t>(n < 0 ? 0 : n) + 1;
  ThetaScratch<double> o(slots);  // initial squared length of the column at each position
  ThetaScratch<double> b(slots);  // current squared length after orthogonalisation
  ThetaScratch<double> w(slots);  // coefficient of the right-hand side along each orthonormal column

  // 1. Initial lengths.
  for (int q = 1; q <= n; ++q) {
    perm[q] = q;
    b[q] = 0;
  }
  {
    const int team = threads_for(n), groups = group_count(team, n);
    for_each_task(team, groups, [&](int g) noexcept {
      const int first = group_start(g, groups, n), count = group_start(g + 1, groups, n) - first;
      const double* v[kMaxColumnGroup] = {};
      for (int j = 0; j < count; ++j) v[j] = sens[first + j + 1].data();
      squared_lengths(v, count, tn, o.data() + first + 1);
    });
  }
  // 2. First pivot: the longest column, the later position among equals.
  for (int i = 1; i <= n; ++i) {
    const bool take = usable(o[i]) && (!usable(o[1]) || static_cast<long double>(o[1]) <=
                                                            static_cast<long double>(o[i]));
    if (take) {
      std::swap(perm[1], perm[i]);
      std::swap(o[1], o[i]);
    }
  }
  // 3. Clear the factor.
  for (int a = 1; a <= n; ++a)
    for (int c = 1; c <= n; ++c) cov[a][c] = 0;
  // 4.
  if (n >= 1) b[1] = o[1];

  // 5. Orthogonalise position by position.
  int i = 1;
  for (; i <= n; ++i) {
    if (!usable(o[i])) break;
    const long double ratio = static_cast<long double>(b[i]) / o[i];
    if (ratio < static_cast<long double>(kRankThreshold)) break;
    Row& col = sens[perm[i]];
    const double rii = guarded_sqrt(b[i]);
    cov[perm[i]][perm[i]] = rii;
    // The later columns and, as the last item, the right-hand side: each
    // group takes its inner products with col, then its reductions.  col
    // is scaled to unit length first, in the one group's pass when there is
    // one, else by element ranges on the team.
    const int later = n - i, items = later + 1;
    const int team = threads_for(items), groups = group_count(team, items);
    if (groups > 1) {
      for_each_task(team, team, [&](int t) noexcept {
        const long double r = rii;
        const int last = group_start(t + 1, team, tn);
        for (int e = group_start(t, team, tn) + 1; e <= last; ++e) {
          const long double ce = col[e];
          col[e] = ce / r;
        }
      });
    }
    for_each_task(team, groups, [&](int g) noexcept {
      const int first = group_start(g, groups, items);
      const int count = group_start(g + 1, groups, items) - first;
      const bool with_rhs = first + count == items;
      double* v[kMaxColumnGroup] = {};
      double f[kMaxColumnGroup] = {};
      double len[kMaxColumnGroup] = {};
      for (int j = 0; j < count; ++j) {
        const int item = first + j;
        v[j] = (item < later ? sens[perm[i + 1 + item]] : sens[0]).data();
      }
      if (groups > 1) {
        inner_products(col.data(), v, count, tn, f);
      } else {
        scaled_inner_products(col.data(), rii, v, count, tn, f);
      }
      const int columns = with_rhs ? count - 1 : count;
      reduce_columns(col.data(), v, f, count, columns, tn, len);
      for (int j = 0; j < columns; ++j) {
        const int k = i + 1 + first + j;
        cov[perm[i]][perm[k]] = f[j];
        b[k] = len[j];
      }
      if (with_rhs) w[perm[i]] = f[count - 1];
    });
    if (i >= n - 1) continue;
    // Next pivot: the largest b/o among the remaining usable columns.
    for (int k = i + 2; k <= n; ++k) {
      bool take = false;
      if (usable(o[k])) {
        take = !usable(o[i + 1]) || static_cast<long double>(b[i + 1]) / o[i + 1] <=
                                        static_cast<long double>(b[k]) / o[k];
      }
      if (take) {
        std::swap(perm[i + 1], perm[k]);
        std::swap(o[i + 1], o[k]);
        std::swap(b[i + 1], b[k]);
      }
    }
  }
  // 6. Rank.
  const int rank = i > n ? n : i - 1;

  // 7.-8. The right-hand side was reduced by the columns taken, above.
  for (int q = 1; q <= n; ++q) dp[q] = 0;
  // 9. Back substitution.
  if (rank >= 1) {
    {
      const long double wn = w[perm[rank]], rnn = cov[perm[rank]][perm[rank]];
      dp[perm[rank]] = wn / rnn;
    }
    for (int k = rank - 1; k >= 1; --k) {
      const int pk = perm[k];
      dp[pk] = w[pk];
      for (int j = rank; j >= k + 1; --j) {
        const long double acc = dp[pk], rkj = cov[pk][perm[j]], dj = dp[perm[j]];
        dp[pk] = acc - rkj * dj;
      }
      const long double acc = dp[pk], rkk = cov[pk][pk];
      dp[pk] = acc / rkk;
    }
  }
  return rank;
}

}  // namespace vornak
