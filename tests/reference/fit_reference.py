#!/usr/bin/env python3
"""Independent least-squares optima of the committed data sets.

    python3 fit_reference.py

Fits every data set of gen_data.py with the Levenberg-Marquardt fitter of
vref.py (complex-step derivatives of the discretised model, normal equations
in mpmath) from the true parameters, converged to a relative step below
1e-15, and prints p, ss, the unscaled variances, s.d. and AIC in the form
recorded in reference_numbers.py.  Run once; the output was pasted there.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_data  # noqa: E402
import vref  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    for name, spec in gen_data.SETS.items():
        with open(os.path.join(HERE, "data", name)) as fh:
            text = fh.read()
        prob = vref.Problem(spec["model"], text, 1, spec["domains"], spec["x0"])
        p, ss = vref.fit(prob, spec["p"])
        var, sd, aic = vref.statistics(prob, p, ss)
        print("%r: dict(p=%r, ss=%r, var=%r, sd=%r, aic=%r)," % (name, p, ss, var, sd, aic))


if __name__ == "__main__":
    main()
