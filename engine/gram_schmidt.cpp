// Pivoted modified Gram-Schmidt least squares.
//
// Columns are the rows 1..n of sens over the elements 1..tn; row 0 is the
// right-hand side.  Inner products and squared lengths are accumulated in
// the double that receives them, in increasing element order.
//
// The work of one pivot on each later column (its component along the new
// orthonormal column, its reduction, its new squared length) touches that
// column alone, so with many elements the columns run in parallel; each
// column's sums keep their order and the result does not change.  The
// right-hand side is reduced along with them: its coefficient on column i is
// taken once column i is final and the rhs has been reduced by columns
// 1..i-1, the same operations in the same order as a sweep after the loop.
#include "engine/gram_schmidt.h"

#include <cmath>
#include <utility>

#include "models/guarded.h"
#include "engine/parallel.h"

namespace vornak {

namespace {

constexpr double kRankThreshold = 0.000005;  // smallest b/o of a column taken

double squared_length(const Row& v, int tn) {
  double acc = 0;
  for (int e = 1; e <= tn; ++e) {
    const long double ve = v[e];
    acc = acc + ve * ve;
  }
  return acc;
}

double inner(const Row& a, const Row& b, int tn) {
  double acc = 0;
  for (int e = 1; e <= tn; ++e) {
    const long double ae = a[e], be = b[e];
    acc = acc + ae * be;
  }
  return acc;
}

// v := v - f*u over 1..tn.
void reduce(Row& v, const Row& u, double f, int tn) {
  const long double ff = f;
  for (int e = 1; e <= tn; ++e) {
    const long double ve = v[e], ue = u[e];
    v[e] = ve - ff * ue;
  }
}

// v := v - f*u over 1..tn; returns the squared length of the new v, summed
// as squared_length sums it (the stored elements, in order).
double reduce_and_square(Row& v, const Row& u, double f, int tn) {
  const long double ff = f;
  double acc = 0;
  for (int e = 1; e <= tn; ++e) {
    const long double ve = v[e], ue = u[e];
    v[e] = ve - ff * ue;
    const long double vn = v[e];
    acc = acc + vn * vn;
  }
  return acc;
}

// A column whose initial squared length is 0, infinite or NaN carries no
// usable direction; it is never taken.
bool usable(double o) { return o > 0 && std::isfinite(o); }

}  // namespace

int gram_schmidt(const ExecPolicy& pol, int n, int tn, Table& sens, double* dp, double (*cov)[kPSlots], int* perm) {
  // Parallel tasks where a pivot updates enough elements.
  auto threads_for = [&](int columns) {
    return pass_threads(pol, PassWork::kSolverElements, columns,
                        static_cast<long long>(columns) * tn);
  };
  double o[kPSlots];  // initial squared length of the column at each position
  double b[kPSlots];  // current squared length after orthogonalisation
  double w[kPSlots];  // coefficient of the right-hand side along each orthonormal column

  // 1. Initial lengths.
  for (int q = 1; q <= n; ++q) {
    perm[q] = q;
    b[q] = 0;
  }
  for_each_task(threads_for(n), n, [&](int i) noexcept { o[i + 1] = squared_length(sens[i + 1], tn); });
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
    const long double r = rii;
    for (int e = 1; e <= tn; ++e) {
      const long double ce = col[e];
      col[e] = ce / r;
    }
    // The later columns, and the right-hand side as task 0.
    Row& rhs = sens[0];
    const int tasks = n - i + 1;
    for_each_task(threads_for(tasks), tasks, [&](int task) noexcept {
      if (task == 0) {
        w[perm[i]] = inner(col, rhs, tn);
        reduce(rhs, col, w[perm[i]], tn);
        return;
      }
      const int k = i + task;
      Row& other = sens[perm[k]];
      const double rik = inner(col, other, tn);
      cov[perm[i]][perm[k]] = rik;
      b[k] = reduce_and_square(other, col, rik, tn);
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
