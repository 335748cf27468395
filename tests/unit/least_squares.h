// An independent least-squares reference for the solver tests: the normal
// equations formed and solved in long double by Gauss-Jordan elimination
// with partial pivoting.
#ifndef VORNAK_TESTS_UNIT_LEAST_SQUARES_H_
#define VORNAK_TESTS_UNIT_LEAST_SQUARES_H_

#include <cmath>
#include <utility>
#include <vector>

namespace vornak::test {

using Matrix = std::vector<std::vector<long double>>;

// Columns cols[0..k-1] (each a vector over the residuals).
inline Matrix normal_matrix(const std::vector<std::vector<double>>& cols) {
  const std::size_t k = cols.size();
  Matrix a(k, std::vector<long double>(k, 0));
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t e = 0; e < cols[i].size(); ++e)
        a[i][j] += static_cast<long double>(cols[i][e]) * cols[j][e];
  return a;
}

inline Matrix inverse(Matrix a) {
  const std::size_t k = a.size();
  Matrix inv(k, std::vector<long double>(k, 0));
  for (std::size_t i = 0; i < k; ++i) inv[i][i] = 1;
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < k; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    std::swap(inv[c], inv[piv]);
    const long double d = a[c][c];
    for (std::size_t j = 0; j < k; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (std::size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      const long double f = a[r][c];
      for (std::size_t j = 0; j < k; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return inv;
}

// The minimiser of |rhs - sum_i x_i cols[i]|^2.
inline std::vector<long double> solve(const std::vector<std::vector<double>>& cols,
                                      const std::vector<double>& rhs) {
  const Matrix inv = inverse(normal_matrix(cols));
  const std::size_t k = cols.size();
  std::vector<long double> atb(k, 0), x(k, 0);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t e = 0; e < rhs.size(); ++e)
      atb[i] += static_cast<long double>(cols[i][e]) * rhs[e];
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) x[i] += inv[i][j] * atb[j];
  return x;
}

}  // namespace vornak::test

#endif  // VORNAK_TESTS_UNIT_LEAST_SQUARES_H_
