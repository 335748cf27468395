"""The dialog's texts, rendered from their documented literals.

Each function returns the exact output of one part of a session.  The
verify.py scripts of the cases put a session together from these pieces,
fill in the numbers that the transcript prints (each of those is checked
separately against independent numbers) and compare the result byte for
byte with expected_stdout.
"""

METHODS = ["Simulation", "Damping Gauss-Newton", "Marquardt"]


def g(v):
    return "%-g" % v


def start():
    return ("VORNAK v.2.5 \nJob Type :\n 0) Simulation\n 1) Damping Gauss-Newton\n"
            " 2) Marquardt\nWhich method do you select ?  \n")


def setup_data(prob):
    out = ("Number of Equation (dx[i]/dt) : Number of Parameter p[i]      : "
           "Weight for Data :\n 1) None  2) 1/y[i]  3) User's Weight  Data File Name  :   ")
    out += "Number of Condition : %d\n" % prob.nc
    out += "Number of Condition Parameter : %d\n" % prob.ncp
    if prob.ncp:
        for k in range(1, prob.nc + 1):
            out += "Condition(%d)\n" % k
            for j in range(1, prob.ncp + 1):
                out += " c[%d] = %lf, " % (j, prob.zc[k][j - 1])
            out += "\n"
    out += "x[i]'s observed are " + "".join("%d," % prob.obx[i] for i in range(1, prob.nx + 1))
    out += "\n"
    for k in range(1, prob.nc + 1):
        out += "Data Points under Condition (%d) : %d\n" % (k, prob.pnt[k])
    return out


def domain(nc):
    return "".join("For condition[%d]\n  Initial t ?   Final t   ?   Computing interval ? " % k
                   for k in range(1, nc + 1)) + "\n"


def initial_x(nc, m):
    out = "If inititial x[i]'s must be calculated, set 99999 as the x[i]'s.\n"
    for k in range(1, nc + 1):
        out += " For condition [%d]\n" % k
        out += "".join("  Initial x[%d] = " % i for i in range(1, m + 1))
    return out + "\n"


def settings(lsm, n, conv=1):
    out = ("Convergence Condition :\n"
           "  1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , 2) User's set.  ")
    if conv != 1:
        out += "Delta ss (%) = Delta p[i] (%) = "
    if lsm == 1:
        out += "Set damping factor (Standerd value = 1)  "
    out += "Maximum Loop (Standard = 100) : \n"
    out += "".join("Initial p[%d] = " % i for i in range(1, n + 1))
    return out


def initial_ss(v):
    return "Initial ss = %s\n\n" % g(v)


def loop(number, remark, p, ss):
    out = "Loop %d%s\n" % (number, remark)
    out += "".join("p[%d] = %s\n" % (i + 1, g(v)) for i, v in enumerate(p))
    return out + "ss = %s\n" % g(ss)


def loops(parsed):
    return "".join(loop(*lp) for lp in parsed)


def fail(number):
    return "\n(Loop %d)\nFail to find smaller ss.\n\n" % number


END_NO_SMALLER = ("\nPresent computation gives no smaller ss.\n"
                  "Stop under Non-convergent Conditions.\nPresent Status ;\n")
END_LAMBDA = ("\nLamda exceeds limit value (1000000).\n"
              "Present computation gives no smaller ss.\n"
              "Stop under Non-convergent Conditions.\nPresent Status ;\n")
END_LOOPS = ("\nPresent computation exceeds loop maximum.\n"
             "Stop in Non-convergent Condition.\nPresent Status ;\n")

MENU = "\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  \n"
CHANGE = "\nChange from Calc.Domain(1) or Initial x(2) or Initial Parameter(3)  \n"
OUTPUT_ON = "Output on 1) Console or 2) Disk  "
FILE_NAME = "File name  :  "
DOTS = "\n.......\n"
TABLE_CHOICE = "1) Print Data Table     2) Next Step  "
START_AGAIN = "\nError. Start again with different conditions.\n"

# The program's own messages (core/messages.h).
NO_DATA = "There are no observed data to fit.\n"
NO_RESULTS = "There are no estimation results yet.\n"


def cannot_write(name):
    return "Cannot open %s for writing.\n" % name


def unreachable(point, cond, t):
    return ("Data point %d of condition %d (t = %s) is not reached by the calculation domain.\n"
            % (point, cond, g(t)))


def point_beyond_final(point, cond, t, bound):
    return ("Data point %d of condition %d (t = %s) is beyond the final time: "
            "make Final t larger than %s.\n" % (point, cond, g(t), bound))


def points_beyond_final(first, last, cond, count, t, bound):
    """Several points of a condition beyond its final time, in one line."""
    return ("Data points %d to %d of condition %d (%d points, the first at t = %s) are beyond "
            "the final time: make Final t larger than %s.\n"
            % (first, last, cond, count, g(t), bound))


def point_same_step(point, cond, t, dt, before):
    return ("Data point %d of condition %d (t = %s) is in the same step as the point before "
            "it: the computing interval %s puts t = %s and t = %s in one step.\n"
            % (point, cond, g(t), g(dt), g(before), g(t)))


def point_out_of_order(point, cond, t, before):
    return ("Data point %d of condition %d (t = %s) is out of order: it does not come after "
            "t = %s; put the points in time order in the data file.\n"
            % (point, cond, g(t), g(before)))


def domain_asked(conds):
    """The calculation-domain questions for the conditions in `conds` (the
    order they are asked in, a condition asked again appearing again), each
    followed by what is said about its points: [(k, text), ...]."""
    return "".join("For condition[%d]\n  Initial t ?   Final t   ?   Computing interval ? %s"
                   % (k, said) for k, said in conds) + "\n"


def trap(word, fn, arg):
    return "\nMathematical error. Break.\n%s%s %lf\n" % (word, fn, arg) + START_AGAIN


def report_head(name, lsm, iteration):
    return "\n* %s * by %s method\nIteration : %d\n" % (name, METHODS[lsm], iteration)


def report_body(aic, n, rank, perm, p, sd, ss):
    out = "      AIC : %s\n" % g(aic)
    if rank == n:
        out += "Full rank parameter.\n"
    else:
        out += "Found rank deficiency.\n" + "".join("p[%d] ," % q for q in perm) + "are normal.\n"
    for i in range(n):
        out += "Final p[%d] = %s  s.d. = %s\n" % (i + 1, g(p[i]), g(sd[i]))
    return out + "Final s.s. = %s\n\n" % g(ss)


def table(prob, calc_rows):
    """calc_rows: per data point the list of printed calculated values."""
    out = "\n   Calculated x[i] (Observed x[i])\n t"
    out += "".join("    x[%d]        " % i for i in range(1, prob.nx + 1)) + "\n"
    K = 1
    for k in range(1, prob.nc + 1):
        for j in range(1, prob.ncp + 1):
            out += "c[%d] = %s\n" % (j, g(prob.zc[k][j - 1]))
        for _ in range(prob.pnt[k]):
            out += "%s  " % g(prob.times[K])
            for i in range(1, prob.nx + 1):
                out += "%s(%s)  " % (g(calc_rows[K - 1][i - 1]), g(prob.obs[i][K]))
            out += "\n"
            K += 1
    return out + "\n"


def report(prob, lsm, rep, rank=None, perm=None, with_table=None, disk=False):
    """A whole final report from the parsed numbers `rep`.  with_table:
    True/False for a console report (the table question is shown), ignored on
    disk (always the table, no question)."""
    n = len(rep["p"])
    rank = n if rank is None else rank
    out = report_head(prob.name, lsm, rep["iteration"])
    out += report_body(rep["aic"], n, rank, perm or [], rep["p"], rep["sd"], rep["ss"])
    if not disk:
        out += TABLE_CHOICE
    if disk or with_table:
        out += table(prob, [[c for c, _o in vals] for _t, vals in rep["table"]])
    return out
