#!/usr/bin/env python3
"""Construction of the columns of the rank-threshold test in
gram_schmidt_test.cpp: a second column whose squared length o is exactly 2
and whose squared length after removing the first column's direction is
exactly 2*T, T the double nearest 5e-6, so that b/o is exactly T.

The remaining part is (r4, r3, r2, r1) * 2^-35 with integers r4^2 + ... + r1^2
= 2*M (T = M * 2^-70): every square and partial sum is an integer below 2^53
(the last one, 2M, is even), so the squared length is exact.  The component
along the first column is A, the double nearest sqrt(2 - 2T); A^2 + 2T lies
within 2^-54 of 2 and rounds to 2.  The variant with 2M - 2 is just below.
"""
from fractions import Fraction
import math

import mpmath

mpmath.mp.prec = 300
T = Fraction(5e-6)
M = T.numerator * (2**70 // T.denominator)
assert Fraction(M, 2**70) == T
A = float(mpmath.sqrt(2 - 2 * mpmath.mpf(5e-6)))
print("M =", M, " A =", repr(A), " A^2 + 2T - 2 =", float((Fraction(A)**2 + 2 * T - 2) * 2**54), "* 2^-54")


def four_squares(total):
    # Two large squares near total/2 and two small ones; returned small
    # first, the order in which they are summed, so that every partial sum
    # but the last (2M or 2M - 2, even) stays below 2^53.
    r1 = math.isqrt(total // 2)
    while True:
        r2 = math.isqrt(total - r1 * r1)
        rest = total - r1 * r1 - r2 * r2
        for r3 in range(math.isqrt(rest), -1, -1):
            r4 = math.isqrt(rest - r3 * r3)
            if r4 * r4 == rest - r3 * r3:
                return r4, r3, r2, r1
            if 2 * r3 * r3 < rest:
                break
        r1 -= 1


for total in (2 * M, 2 * M - 2):
    r = four_squares(total)
    assert sum(v * v for v in r) == total and all(v * v < 2**53 for v in r)
    assert r[0]**2 + r[1]**2 + r[2]**2 < 2**53
    print(total, r)
