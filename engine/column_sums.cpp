// The solver's column passes, a group of columns per pass over the elements.
//
// One column's inner product is a chain: each element's product is added
// to the double that holds the sum, which goes through memory to be rounded
// before the next element can be added, so one chain keeps the x87 unit
// waiting on its latency.  Here every element is added to the sums of all
// the columns of the group before the next element is taken: the chains are
// independent and the core overlaps them.  The loops over the group stay
// rolled: unrolled, the eight-register x87 stack spills extended values.
#include "engine/column_sums.h"

namespace vornak {

namespace {

// What a pass of products multiplies each column with.
enum class With {
  kColumn,        // u
  kScaledColumn,  // u scaled on the way: u[e] := u[e]/r, the stored quotient
  kItself,        // the column's own element: its squared length
};

template <With W>
void products(double* u, long double r, const double* const* v, int count, int tn,
              double* out) {
  const double* col[kMaxColumnGroup];
  double acc[kMaxColumnGroup];
  for (int j = 0; j < count; ++j) {
    col[j] = v[j];
    acc[j] = 0;
  }
  for (int e = 1; e <= tn; ++e) {
    if (W == With::kScaledColumn) {
      const long double ce = u[e];
      u[e] = ce / r;
    }
    const long double ue = W == With::kItself ? 0 : u[e];
#pragma GCC unroll 1
    for (int j = 0; j < count; ++j) {
      const long double ve = col[j][e];
      acc[j] = acc[j] + (W == With::kItself ? ve : ue) * ve;
    }
  }
  for (int j = 0; j < count; ++j) out[j] = acc[j];
}

}  // namespace

void squared_lengths(const double* const* v, int count, int tn, double* out) {
  products<With::kItself>(nullptr, 1, v, count, tn, out);
}

void inner_products(const double* u, const double* const* v, int count, int tn, double* out) {
  // Read only: the column is not scaled.
  products<With::kColumn>(const_cast<double*>(u), 1, v, count, tn, out);
}

void scaled_inner_products(double* u, double r, const double* const* v, int count, int tn,
                           double* out) {
  products<With::kScaledColumn>(u, r, v, count, tn, out);
}

void reduce_columns(const double* u, double* const* v, const double* f, int count, int squared,
                    int tn, double* out) {
  double* col[kMaxColumnGroup];
  double factor[kMaxColumnGroup];
  double acc[kMaxColumnGroup];
  for (int j = 0; j < count; ++j) {
    col[j] = v[j];
    factor[j] = f[j];
    acc[j] = 0;
  }
  for (int e = 1; e <= tn; ++e) {
    const long double ue = u[e];
#pragma GCC unroll 1
    for (int j = 0; j < squared; ++j) {
      const long double ve = col[j][e], fj = factor[j];
      col[j][e] = ve - fj * ue;
      const long double vn = col[j][e];
      acc[j] = acc[j] + vn * vn;
    }
#pragma GCC unroll 1
    for (int j = squared; j < count; ++j) {
      const long double ve = col[j][e], fj = factor[j];
      col[j][e] = ve - fj * ue;
    }
  }
  for (int j = 0; j < squared; ++j) out[j] = acc[j];
}

}  // namespace vornak
