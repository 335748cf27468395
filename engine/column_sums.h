// The solver's passes over its columns, several columns in one pass.
//
// Columns are plain arrays of doubles indexed 1..tn (element 0 unused).
// Each column's sum is accumulated in a double that receives it at every
// element, in increasing element order, exactly as one column alone would
// be summed; a pass over a group only interleaves the columns, so that the
// x87 unit overlaps their chains.  Results do not depend on the grouping.
#ifndef VORNAK_ENGINE_COLUMN_SUMS_H_
#define VORNAK_ENGINE_COLUMN_SUMS_H_

namespace vornak {

// Largest group of one pass; a caller with more columns makes several.
inline constexpr int kMaxColumnGroup = 8;

// out[j] := sum_e v[j][e]^2, for j < count (count <= kMaxColumnGroup).
void squared_lengths(const double* const* v, int count, int tn, double* out);

// out[j] := sum_e u[e]*v[j][e], for j < count (count <= kMaxColumnGroup).
void inner_products(const double* u, const double* const* v, int count, int tn, double* out);

// The same after u[e] := u[e]/r over 1..tn, the products taken with the
// stored quotients: one pass where the pivot column is scaled to unit
// length on the way.
void scaled_inner_products(double* u, double r, const double* const* v, int count, int tn,
                           double* out);

// v[j][e] := v[j][e] - f[j]*u[e] for j < count; for the first `squared` of
// them (squared <= count <= kMaxColumnGroup) also out[j] := the squared
// length of the new v[j], summed from its stored elements.
void reduce_columns(const double* u, double* const* v, const double* f, int count, int squared,
                    int tn, double* out);

}  // namespace vornak

#endif  // VORNAK_ENGINE_COLUMN_SUMS_H_
