// Reading the observed-data file, its echo, and the weight table.
#include "driver/datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>

#include "console/ask.h"
#include "console/input.h"
#include "core/messages.h"

namespace vornak {

namespace {

// The counts and tables of one file, committed to the state only when the
// whole file has been read.
struct DataFile {
  int nx = 0, nc = 0, ncp = 0, nt = 0;
  int obx[kObsSlots] = {};
  int pnt[kCondSlots] = {};
  double zc[kCondSlots][kCSlots] = {};
  Table obs = Table(kTableRows);
  Table wt = Table(kTableRows);
};

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text), in_(Input::over(text)) {}
  bool integer(int& v) { return check(in_.integer(v)); }
  // A real, which must also be finite: nan, inf and numbers beyond the
  // range of a double (1e309) are refused.
  bool real(double& v) {
    in_.at_end();
    const std::size_t from = in_.offset();
    if (!check(in_.real(v))) return false;
    item_ = text_.substr(from, in_.offset() - from);
    if (std::isfinite(v)) return true;
    problem_ = "it holds a value that is not a finite number: " + item_;
    return false;
  }
  const std::string& problem() const { return problem_; }
  // The text of the real read last.
  const std::string& item() const { return item_; }
  std::size_t items_left() const { return in_.items_left(); }
  // The line of the item read last, or of the item that could not be read.
  int line() const { return line_; }
  // The numbers among the items not yet read, and the line of the first.
  std::size_t numbers_left(int* first_line) {
    std::size_t count = 0;
    std::size_t i = in_.offset();
    while (i < text_.size()) {
      while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
      if (i >= text_.size()) break;
      const std::size_t from = i;
      while (i < text_.size() && !std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
      const std::string word = text_.substr(from, i - from);
      char* end = nullptr;
      std::strtod(word.c_str(), &end);
      if (end == word.c_str()) continue;
      if (count++ == 0) *first_line = line_at(from + 1);
    }
    return count;
  }

 private:
  bool check(Read r) {
    if (r == Read::kOk) {
      line_ = line_at(in_.offset());
      return true;
    }
    if (r == Read::kEnd) {
      problem_ = "the file ends early";
      line_ = last_line();
    } else {
      line_ = line_at(in_.offset() + 1);
      problem_ = "it holds a non-number: " + in_.discard_word();
    }
    return false;
  }
  // Line of the character before `pos`; positions only grow, so the count
  // goes on from where it stopped.
  int line_at(std::size_t pos) {
    if (pos > 0) --pos;
    for (; counted_ < pos && counted_ < text_.size(); ++counted_)
      if (text_[counted_] == '\n') ++lines_;
    return lines_;
  }
  int last_line() {
    std::size_t end = text_.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text_[end - 1]))) --end;
    return line_at(end);
  }
  const std::string& text_;
  Input in_;
  std::string problem_;
  std::string item_;
  int line_ = 0;
  std::size_t counted_ = 0;
  int lines_ = 1;
};

struct Outcome {
  std::string problem;   // "" when the file was read
  int line = 0;          // where the problem was found
  int header_line = 0;   // the line of the three counts
  int nt_line = 0;       // the line of the number of data points
  std::size_t left = 0;  // items after the last one read
  std::size_t numbers_left = 0;  // numbers among them
  int left_line = 0;             // the line of the first of those numbers
};

// The weight |1/v| that derive_data gives a value or a divisor v (not 0)
// is a finite double.
bool weight_fits(double v) {
  const long double w = 1 / static_cast<long double>(v);
  return std::isfinite(static_cast<double>(std::fabs(w)));
}

// Reads the file's text (comments removed) into f.  ncp_override >= 0
// replaces the number of condition parameters that the file gives, to see
// whether the rest of the file would fit another one.
Outcome parse(DataFile& f, int wg1, int m, int n, const std::string& text,
              int ncp_override = -1) {
  Reader r(text);
  Outcome o;
  auto fail = [&](std::string problem) {
    o.problem = std::move(problem);
    o.line = r.line();
    return o;
  };
  if (!r.integer(f.nx) || !r.integer(f.nc) || !r.integer(f.ncp)) return fail(r.problem());
  o.header_line = r.line();
  if (ncp_override >= 0) f.ncp = ncp_override;
  if (f.nx < 1 || f.nx > kMaxObserved)
    return fail(format("the number of observed columns %d is outside 1..%d", f.nx, kMaxObserved));
  if (f.nc < 1 || f.nc > kMaxConditions)
    return fail(format("the number of conditions %d is outside 1..%d", f.nc, kMaxConditions));
  if (f.ncp < 0 || f.ncp > kMaxConditionParams)
    return fail(
        format("the number of condition parameters %d is outside 0..%d", f.ncp, kMaxConditionParams));
  for (int i = 1; i <= f.nx; ++i) {
    if (!r.integer(f.obx[i])) return fail(r.problem());
    if (f.obx[i] < 1 || f.obx[i] > m)
      return fail(format("observed column %d names x[%d], outside 1..%d", i, f.obx[i], m));
  }
  if (!r.integer(f.nt)) return fail(r.problem());
  o.nt_line = r.line();
  if (f.nt < 1) return fail(format("the number of data points %d is below 1", f.nt));
  // Every data point needs a time and nx values (and nx divisors for user
  // weights): a count the rest of the file cannot hold is rejected before
  // any table is sized by it.
  const std::size_t per_point = 1 + static_cast<std::size_t>(f.nx) * (wg1 == 3 ? 2 : 1);
  if (static_cast<std::size_t>(f.nt) > r.items_left() / per_point)
    return fail(format("the number of data points %d is more than the file holds", f.nt));
  if (static_cast<long long>(f.nt) * f.nx + n + 1 > INT32_MAX)
    return fail(format("the number of data points %d is too large", f.nt));
  for (int i = 0; i <= f.nx; ++i) {
    f.obs[i].assign(f.nt + 1, 0.0);
    f.wt[i].assign(f.nt + 1, 0.0);
  }
  int point = 1;
  long long total = 0;
  for (int k = 1; k <= f.nc; ++k) {
    for (int j = 1; j <= f.ncp; ++j)
      if (!r.real(f.zc[k][j])) return fail(r.problem());
    if (!r.integer(f.pnt[k])) return fail(r.problem());
    if (f.pnt[k] < 0 || f.pnt[k] > f.nt - (point - 1))
      return fail(format("condition %d has %d data points; the total is %d", k, f.pnt[k], f.nt));
    total += f.pnt[k];
    for (int l = 0; l < f.pnt[k]; ++l, ++point) {
      if (!r.real(f.obs[0][point])) return fail(r.problem());
      for (int i = 1; i <= f.nx; ++i) {
        if (!r.real(f.obs[i][point])) return fail(r.problem());
        if (wg1 == 2 && f.obs[i][point] != 0 && !weight_fits(f.obs[i][point]))
          return fail(format("the weight 1/y of observed column %d at data point %d is beyond "
                             "the range of a double: y = %s",
                             i, point, r.item().c_str()));
        if (wg1 == 3) {
          if (!r.real(f.wt[i][point])) return fail(r.problem());
          if (f.wt[i][point] == 0)
            return fail(
                format("the divisor of observed column %d at data point %d is 0", i, point));
          if (!weight_fits(f.wt[i][point]))
            return fail(format("the weight 1/w of observed column %d at data point %d is "
                               "beyond the range of a double: w = %s",
                               i, point, r.item().c_str()));
        }
      }
    }
  }
  if (total != f.nt) {
    Outcome bad = fail(format("the conditions hold %lld data points, not %d", total, f.nt));
    bad.line = o.nt_line;
    return bad;
  }
  o.left = r.items_left();
  if (o.left > 0) o.numbers_left = r.numbers_left(&o.left_line);
  return o;
}

// '#' starts a comment that runs to the end of its line; it is read as
// white space, so line numbers stay those of the file.  In place: the text
// of a large file is kept once.
void strip_comments(std::string& text) {
  bool comment = false;
  for (char& ch : text) {
    if (ch == '\n') {
      comment = false;
    } else if (ch == '#' || comment) {
      comment = true;
      ch = ' ';
    }
  }
}

// The file reads completely, to its last item, with these choices.
bool reads_with(int wg1, int m, int n, const std::string& text, int ncp_override) {
  DataFile f;
  const Outcome o = parse(f, wg1, m, n, text, ncp_override);
  return o.problem.empty() && o.left == 0;
}

// Line `line` (from 1) of text holds items, none of them begins with a
// number, and there are two or more of them or it is the first line that
// holds any: a line of column names.
bool is_header_line(const std::string& text, int line) {
  std::size_t at = 0;
  for (int l = 1; l < line && at != std::string::npos; ++l) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return false;
  std::istringstream words(text.substr(at, text.find('\n', at) - at));
  std::string w;
  int count = 0;
  while (words >> w) {
    char* end = nullptr;
    std::strtod(w.c_str(), &end);
    if (end != w.c_str()) return false;
    ++count;
  }
  const bool first = text.find_first_not_of(" \t\r\n\v\f") >= at;
  return count >= 2 || (count == 1 && first);
}

// Numbers on each line after line `from`: the count shared by every line
// that holds two or more, or 0 when the lines differ (rows wrapped freely,
// say) or there are none.
int numbers_per_row(const std::string& text, int from, int* first_row) {
  std::istringstream lines(text);
  std::string line;
  int shared = 0;
  for (int l = 1; std::getline(lines, line); ++l) {
    if (l <= from) continue;
    std::istringstream words(line);
    std::string w;
    int count = 0;
    while (words >> w) {
      char* end = nullptr;
      std::strtod(w.c_str(), &end);
      if (end == w.c_str()) return 0;
      ++count;
    }
    if (count < 2) continue;
    if (shared == 0) {
      shared = count;
      *first_row = l;
    } else if (count != shared) {
      return 0;
    }
  }
  return shared;
}

// A file with fewer data points than its count: where its rows all hold
// another number of values than the header and the weight type need a
// point, says so, or "".
std::string rows_against_header(const std::string& text, int nt_line, const DataFile& f,
                                int wg1) {
  int first_row = 0;
  const int held = numbers_per_row(text, nt_line, &first_row);
  const int need = 1 + f.nx * (wg1 == 3 ? 2 : 1);
  if (held == 0 || held == need) return "";
  return format("the rows from line %d on hold %d numbers each, but %d observed column%s "
                "under weight type %d need%s %d a point: a time, %d value%s%s",
                first_row, held, f.nx, f.nx == 1 ? "" : "s", wg1, f.nx == 1 ? "s" : "", need,
                f.nx, f.nx == 1 ? "" : "s",
                wg1 == 3 ? format(" and %d divisor%s", f.nx, f.nx == 1 ? "" : "s").c_str() : "");
}

// A non-number that begins with a comma glued to the number before it, as
// in 0,01: the likely cause, or "".
std::string decimal_comma(const std::string& text, int line, const std::string& word) {
  std::size_t at = 0;
  for (int l = 1; l < line && at != std::string::npos; ++l) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  std::istringstream words(text.substr(at, text.find('\n', at) - at));
  std::string w;
  while (words >> w) {
    if (w.size() <= word.size() || w.compare(w.size() - word.size(), word.size(), word) != 0)
      continue;
    const std::string front = w.substr(0, w.size() - word.size());
    std::string dotted = w;
    dotted[front.size()] = '.';
    return format("%s is read as %s and then %s: a decimal point is '.', so write %s",
                  w.c_str(), front.c_str(), word.c_str(), dotted.c_str());
  }
  return "";
}

// The cause most likely behind a file that could not be read, or "".
std::string likely_cause(const State& s, const std::string& text, const DataFile& f,
                         const Outcome& o) {
  static const std::string kNotFinite = "it holds a value that is not a finite number: ";
  if (o.problem.rfind(kNotFinite, 0) == 0) {
    const std::string item = o.problem.substr(kNotFinite.size());
    std::string lower;
    for (char ch : item) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    if (lower.find("inf") == std::string::npos && lower.find("nan") == std::string::npos)
      return format("%s is beyond the largest double, about 1.8e308", item.c_str());
    return "";
  }
  static const std::string kNonNumber = "it holds a non-number: ";
  if (o.problem.rfind(kNonNumber, 0) == 0 && is_header_line(text, o.line))
    return format("line %d looks like a header of column names: remove it, or make it a "
                  "comment with #", o.line);
  if (o.problem.rfind(kNonNumber + ",", 0) == 0) {
    const std::string cause = decimal_comma(text, o.line, o.problem.substr(kNonNumber.size()));
    if (!cause.empty()) return cause;
  }
  if (s.wg1 == 3 && reads_with(1, s.m, s.n, text, -1)) {
    // Rows of a time, a value and its divisor per column read as well
    // under weight type 3 with fewer observed columns than the header says.
    int first_row = 0;
    const int held = o.nt_line > 0 ? numbers_per_row(text, o.nt_line, &first_row) : 0;
    const int columns = (held - 1) / 2;
    if (held == 1 + f.nx && (held - 1) % 2 == 0 && columns >= 1)
      return format("the rows from line %d on hold %d numbers each: with the header's %d "
                    "observed columns they are a time and %d values, which weight type 1 or 2 "
                    "reads (weight type 3 needs %d numbers a point); with %d observed column%s "
                    "they are a time and %d value%s with %s divisor%s, which weight type 3 "
                    "reads: choose weight type 1 or 2, or give the header %d observed "
                    "column%s",
                    first_row, held, f.nx, f.nx, 1 + 2 * f.nx, columns, columns == 1 ? "" : "s",
                    columns, columns == 1 ? "" : "s", columns == 1 ? "its" : "their",
                    columns == 1 ? "" : "s", columns, columns == 1 ? "" : "s");
    return "weight type 3 (User's Weight) needs a divisor after every observed value, and "
           "this file reads completely without them: choose weight type 1 or 2, or add the "
           "divisors";
  }
  if (s.wg1 != 3 && reads_with(3, s.m, s.n, text, -1))
    return "this file reads completely with a divisor after every observed value: choose "
           "weight type 3 (User's Weight)";
  if (o.problem.rfind("the number of data points", 0) == 0 && o.nt_line > 0) {
    const std::string rows = rows_against_header(text, o.nt_line, f, s.wg1);
    if (!rows.empty()) return rows;
  }
  if (o.header_line > 0) {
    for (int c = 0; c <= kMaxConditionParams; ++c) {
      if (c != f.ncp && reads_with(s.wg1, s.m, s.n, text, c))
        return format("the number of condition parameters on line %d is %d, but the "
                      "conditions' lines read completely with %d",
                      o.header_line, f.ncp, c);
    }
  }
  return "";
}

// Parses text (comments are blanked in it) from the file `name`.  On
// success `detail` receives the warning about numbers after the last data
// point, if there are any.
std::string parse_text(State& s, std::string& text, const std::string& name,
                       std::string* detail) {
  strip_comments(text);
  DataFile f;
  const Outcome o = parse(f, s.wg1, s.m, s.n, text);
  if (!o.problem.empty()) {
    if (detail != nullptr) {
      *detail = format(msg::kDataFileLine, name.c_str(), o.line, o.problem.c_str());
      const std::string cause = likely_cause(s, text, f, o);
      if (!cause.empty()) *detail += format(msg::kDataFileCause, cause.c_str());
    }
    return o.problem;
  }
  // Stored files may carry notes after the data; numbers there more likely
  // mean a count that is too small.
  if (detail != nullptr && o.numbers_left > 0)
    *detail = format(msg::kWarnLeftover, name.c_str(), o.left_line, o.numbers_left,
                     o.numbers_left == 1 ? "" : "s", o.numbers_left == 1 ? "is" : "are");
  s.nx = f.nx;
  s.nc = f.nc;
  s.ncp = f.ncp;
  s.nt = f.nt;
  for (int i = 1; i <= kMaxObserved; ++i) s.obx[i] = f.obx[i];
  for (int k = 1; k <= kMaxConditions; ++k) {
    s.pnt[k] = f.pnt[k];
    for (int j = 1; j <= kMaxConditionParams; ++j) s.zc[k][j] = f.zc[k][j];
  }
  s.obs.swap(f.obs);
  s.wt.swap(f.wt);
  return "";
}

enum class Whole { kRead, kTooLarge, kReadError };

// The whole of the open file fd of `size` bytes (it may have grown or
// shrunk since) in `text`, which is allocated once at that size.
Whole read_whole(int fd, long long size, std::string& text) {
  try {
    text.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    for (;;) {
      if (got == text.size()) {
        char more[4096];
        const ssize_t r = read(fd, more, sizeof more);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Whole::kReadError;
        if (r == 0) return Whole::kRead;
        text.append(more, static_cast<std::size_t>(r));
        got = text.size();
        continue;
      }
      const ssize_t r = read(fd, text.data() + got, text.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Whole::kReadError;
      if (r == 0) {
        text.resize(got);
        return Whole::kRead;
      }
      got += static_cast<std::size_t>(r);
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  std::string().swap(text);
  return Whole::kTooLarge;
}

}  // namespace

std::string parse_data(State& s, const std::string& text, std::string* detail) {
  std::string copy = text;
  return parse_text(s, copy, "", detail);
}

std::string read_data_file(State& s, const std::string& path, std::string* detail) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  // A directory that cannot be entered makes the file one that cannot be
  // opened: the bare file name here would be another file.
  if (!dir.empty() && access(dir.c_str(), X_OK) != 0) {
    if (detail != nullptr) *detail = format(msg::kDataDirectory, path.c_str(), dir.c_str());
    return "it cannot be opened";
  }
  // The file is read whole before it is parsed: a device or a pipe (which
  // may never end) is refused instead of being read without bound.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "it cannot be opened";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "it cannot be opened";
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return "it is not a regular file";
  }
  std::string text;
  const Whole whole = read_whole(fd, static_cast<long long>(opened.st_size), text);
  close(fd);
  if (whole == Whole::kTooLarge) {
    if (detail != nullptr)
      *detail = format(msg::kDataTooLarge, path.c_str(), static_cast<long long>(opened.st_size));
    return "it cannot be read";
  }
  if (whole == Whole::kReadError) return "it cannot be read";
  std::string problem = parse_text(s, text, path, detail);
  if (!problem.empty()) return problem;
  s.data_known = true;
  s.data_dev = static_cast<unsigned long long>(opened.st_dev);
  s.data_ino = static_cast<unsigned long long>(opened.st_ino);
  if (!dir.empty() && chdir(dir.c_str()) != 0) {
    // The directory was entered a moment ago; the file has been read, so
    // later files are simply created here instead.
  }
  return "";
}

void echo_data(const State& s) {
  say(msg::kEchoConditions, s.nc);
  say(msg::kEchoConditionParams, s.ncp);
  if (s.ncp != 0) {
    for (int k = 1; k <= s.nc; ++k) {
      say(msg::kConditionHeader, k);
      for (int j = 1; j <= s.ncp; ++j) say(msg::kEchoConditionParam, j, s.zc[k][j]);
      say("\n");
    }
  }
  say_text(msg::kEchoObserved);
  for (int i = 1; i <= s.nx; ++i) say("%d,", s.obx[i]);
  say("\n");
  for (int k = 1; k <= s.nc; ++k) say(msg::kEchoPoints, k, s.pnt[k]);
}

}  // namespace vornak
