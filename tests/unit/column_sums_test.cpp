// The solver's group passes against one column at a time: every sum and
// every reduced element bit for bit as a plain loop over one column gives
// it, for every group size and lengths that end anywhere.
#include "engine/column_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace vornak {
namespace {

using Column = std::vector<double>;

// One column alone, as the solver summed it before its columns were
// grouped: the sum is the double that receives each element's term.
double reference_inner(const Column& u, const Column& v, int tn) {
  double acc = 0;
  for (int e = 1; e <= tn; ++e) {
    const long double ue = u[e], ve = v[e];
    acc = acc + ue * ve;
  }
  return acc;
}

double reference_reduce(Column& v, const Column& u, double f, int tn, bool square) {
  const long double ff = f;
  double acc = 0;
  for (int e = 1; e <= tn; ++e) {
    const long double ve = v[e], ue = u[e];
    v[e] = ve - ff * ue;
    const long double vn = v[e];
    if (square) acc = acc + vn * vn;
  }
  return acc;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Elements 1..tn of magnitudes over many binades, so that rounding each
// term's sum to double changes the result against an extended sum.
Column random_column(std::mt19937_64& draw, int tn) {
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  Column c(tn + 1, 0.0);
  for (int e = 1; e <= tn; ++e) c[e] = std::ldexp(mantissa(draw), exponent(draw));
  return c;
}

struct Group {
  Column u;
  std::vector<Column> v;
};

Group random_group(int count, int tn, unsigned seed) {
  std::mt19937_64 draw(seed);
  Group g;
  g.u = random_column(draw, tn);
  for (int j = 0; j < count; ++j) g.v.push_back(random_column(draw, tn));
  return g;
}

constexpr int kLengths[] = {1, 2, 7, 101, 1001, 4097};

TEST(ColumnSums, EveryGroupSumsEachColumnAsAlone) {
  for (int count = 1; count <= kMaxColumnGroup; ++count) {
    for (int tn : kLengths) {
      SCOPED_TRACE(testing::Message() << count << " columns, " << tn << " elements");
      const Group g = random_group(count, tn, 1000u * count + tn);
      const double* v[kMaxColumnGroup] = {};
      for (int j = 0; j < count; ++j) v[j] = g.v[j].data();
      double inner[kMaxColumnGroup], square[kMaxColumnGroup];
      inner_products(g.u.data(), v, count, tn, inner);
      squared_lengths(v, count, tn, square);
      for (int j = 0; j < count; ++j) {
        EXPECT_TRUE(same_bits(inner[j], reference_inner(g.u, g.v[j], tn)))
            << "inner product of column " << j;
        EXPECT_TRUE(same_bits(square[j], reference_inner(g.v[j], g.v[j], tn)))
            << "squared length of column " << j;
      }
      // The pivot column scaled on the way: each element divided and
      // stored, then its products taken.
      const double r = 1.7320508075688772;
      Column scaled = g.u, expected = g.u;
      for (int e = 1; e <= tn; ++e) {
        const long double ce = expected[e], rr = r;
        expected[e] = ce / rr;
      }
      scaled_inner_products(scaled.data(), r, v, count, tn, inner);
      EXPECT_TRUE(std::memcmp(scaled.data(), expected.data(), sizeof(double) * (tn + 1)) == 0);
      for (int j = 0; j < count; ++j)
        EXPECT_TRUE(same_bits(inner[j], reference_inner(expected, g.v[j], tn)))
            << "inner product of column " << j << " with the scaled column";
    }
  }
}

TEST(ColumnSums, EveryGroupReducesEachColumnAsAlone) {
  for (int count = 1; count <= kMaxColumnGroup; ++count) {
    // The last `count - squared` columns are only reduced, as the
    // right-hand side is.
    for (int squared : {count, count - 1}) {
      for (int tn : kLengths) {
        SCOPED_TRACE(testing::Message() << count << " columns, " << squared << " squared, " << tn
                                        << " elements");
        Group g = random_group(count, tn, 7u * count + tn);
        std::vector<Column> expected = g.v;
        double f[kMaxColumnGroup], len[kMaxColumnGroup];
        double* v[kMaxColumnGroup] = {};
        std::mt19937_64 draw(tn);
        std::uniform_real_distribution<double> factor(-3.0, 3.0);
        for (int j = 0; j < count; ++j) {
          f[j] = factor(draw);
          v[j] = g.v[j].data();
          len[j] = -1.0;
        }
        reduce_columns(g.u.data(), v, f, count, squared, tn, len);
        for (int j = 0; j < count; ++j) {
          const double ref = reference_reduce(expected[j], g.u, f[j], tn, j < squared);
          EXPECT_TRUE(std::memcmp(g.v[j].data(), expected[j].data(), sizeof(double) * (tn + 1)) ==
                      0)
              << "elements of column " << j;
          if (j < squared)
            EXPECT_TRUE(same_bits(len[j], ref)) << "new squared length of column " << j;
          else
            EXPECT_EQ(len[j], -1.0) << "column " << j << " has no squared length";
        }
      }
    }
  }
}

// The data above tell the sum rounded at every element from one held in
// extended precision: a pass that kept its sums in registers would fail.
TEST(ColumnSums, TheDataDistinguishRoundingAtEveryElement) {
  const Group g = random_group(1, 4097, 4097);
  long double extended = 0;
  for (int e = 1; e <= 4097; ++e) extended += static_cast<long double>(g.u[e]) * g.v[0][e];
  EXPECT_FALSE(same_bits(static_cast<double>(extended), reference_inner(g.u, g.v[0], 4097)));
}

}  // namespace
}  // namespace vornak
