"""The data files: graphic-data files (blocks of rows of numbers) and
observed-data files, read by the programs' own rules."""
import math
import re

from .cli import Problem, printable, warn
from .inputs import read_bytes


def read_blocks(path):
    """Blocks of rows of floats; every empty line closes a block."""
    # Graphic data are ASCII; any other byte is read as itself and refused as
    # a number below.
    lines = read_bytes(path).decode("latin-1").splitlines()
    blocks, rows, first_line = [], [], None
    for no, line in enumerate(lines, 1):
        if line.strip() == "":
            blocks.append({"rows": rows, "line": first_line or no})
            rows, first_line = [], None
            continue
        try:
            row = [float(v) for v in line.split()]
        except ValueError:
            raise Problem("%s:%d: not a line of numbers: %r"
                          % (path, no, printable(line.strip())[:80]))
        if rows and len(row) != len(rows[0]):
            raise Problem("%s:%d: %d values where the block's lines have %d"
                          % (path, no, len(row), len(rows[0])))
        if first_line is None:
            first_line = no
        rows.append(row)
    if rows:
        blocks.append({"rows": rows, "line": first_line})
    if not any(b["rows"] for b in blocks):
        raise Problem("%s holds no data lines" % path)
    return blocks


# ---------------------------------------------------------------- data file

# What the programs read as a number, as their reader takes it: an integer
# is an optional sign and digits, a real what strtod takes (hexadecimal,
# inf and nan included); either may end inside a word, whose rest is then
# the next item.
INTEGER = re.compile(r"[+-]?[0-9]+")
REAL = re.compile(r"[+-]?(?:0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)"
                  r"(?:[pP][+-]?[0-9]+)?|(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
                  r"|[iI][nN][fF](?:[iI][nN][iI][tT][yY])?|[nN][aA][nN](?:\([0-9A-Za-z_]*\))?)")
SPACE = re.compile(r"[ \t\n\v\f\r]+")


def real_value(text):
    if text.lstrip("+-")[:2] in ("0x", "0X"):
        try:
            return float.fromhex(text)
        except (ValueError, OverflowError):
            return math.copysign(math.inf, -1.0 if text.startswith("-") else 1.0)
    if "(" in text:
        text = text[:text.index("(")]
    return float(text)


class Items:
    """The items of a data file's text, read one by one as the programs
    read them.  A '#' starts a comment that runs to the end of its line."""

    def __init__(self, text):
        self.words = []   # (word, line)
        for no, line in enumerate(text.split("\n"), 1):
            line = line.split("#", 1)[0]
            self.words += [(w, no) for w in SPACE.split(line) if w]
        self.pos, self.off = 0, 0

    def line(self):
        return self.words[min(self.pos, len(self.words) - 1)][1] if self.words else 0

    def take(self, pattern, convert):
        if self.pos >= len(self.words):
            raise Problem("the file ends early")
        word, no = self.words[self.pos]
        m = pattern.match(word, self.off)
        if not m:
            raise Problem("line %d holds a non-number: %r" % (no, printable(word[self.off:])[:40]))
        self.off = m.end()
        if self.off == len(word):
            self.pos, self.off = self.pos + 1, 0
        return convert(m.group(0))

    def integer(self):
        return self.take(INTEGER, int)

    def real(self):
        return self.take(REAL, real_value)

    def left(self):
        return len(self.words) - self.pos


def parse_data(text, divisors):
    """(obx, times per condition, items left) of an observed-data text, read
    with a divisor after every value or without."""
    items = Items(text)
    nx, nc, ncp = items.integer(), items.integer(), items.integer()
    if not 1 <= nx <= 20 or not 1 <= nc <= 10 or not 0 <= ncp <= 10:
        raise Problem("the counts %d %d %d on line %d are outside 1..20, 1..10, 0..10"
                      % (nx, nc, ncp, items.line()))
    obx = [items.integer() for _ in range(nx)]
    if min(obx) < 1:
        raise Problem("the observed columns %s name no state variable" % obx)
    nt = items.integer()
    if nt < 1:
        raise Problem("the number of data points %d is below 1" % nt)
    times, total = [], 0
    for _ in range(nc):
        for _ in range(ncp):
            items.real()
        count = items.integer()
        if count < 0 or total + count > nt:
            raise Problem("a condition of %d points on line %d, with %d points in all"
                          % (count, items.line(), nt))
        total += count
        points = []
        for _ in range(count):
            points.append(items.real())
            for _ in range(nx * (2 if divisors else 1)):
                items.real()
        times.append(points)
    if total != nt:
        raise Problem("the conditions hold %d data points, not %d" % (total, nt))
    return obx, times, items.left()


def read_data_file(path):
    """Columns, condition count and per-condition times of an observed-data
    file, read by the programs' rules ('#' comments included).  Records are
    "t y1 ... ynx", or "t y1 w1 ... ynx wnx" under user weights: the layout
    that uses up the file is the one; items after the last point are notes,
    which the programs leave unread as well."""
    text = read_bytes(path).decode("latin-1")
    readings, first_problem = [], None
    for divisors in (False, True):
        try:
            readings.append(parse_data(text, divisors))
        except Problem as e:
            first_problem = first_problem or e
    if not readings:
        raise Problem("%s is not an observed-data file: %s" % (path, first_problem))
    exact = [r for r in readings if r[2] == 0]
    obx, times, left = (exact or readings)[0]
    if left:
        warn("%s: %d item%s after the last data point, not read" % (path, left,
                                                                    "" if left == 1 else "s"))
    return {"obx": obx, "times": times}
