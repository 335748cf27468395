// Item-by-item reading with scanf semantics, from a FILE or from memory.
#include "console/input.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/stdout_check.h"

namespace vornak {

namespace {
bool is_space(int ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
}  // namespace

Input::Input(std::FILE* in, std::FILE* echo_flush) : in_(in), flush_(echo_flush) {}

Input::Input(std::string text) : buf_(std::move(text)) {}

Input Input::over(std::string_view text) {
  Input in;
  in.view_ = text;
  in.borrowed_ = true;
  in.limited_ = false;
  return in;
}

// Appends the next piece of the file to the buffer: the rest of the
// current line, or kMaxAnswer + 1 bytes of it when it is longer.  Before it
// waits for the answer the prompt is made visible.
bool Input::read_more() {
  if (in_ == nullptr) return false;
  if (flush_ == stdout) {
    check_stdout();
  } else if (flush_ != nullptr) {
    std::fflush(flush_);
  }
  // fgets reads up to a line end, a piece at a time.  The piece's bytes
  // after fgets's terminating NUL keep their filler, which is never NUL,
  // so the last NUL of the piece ends what was read, also when the line
  // holds NUL bytes of its own.
  char piece[4096];
  std::size_t got = 0;
  line_open_ = false;
  for (;;) {
    std::memset(piece, '\n', sizeof piece);
    if (std::fgets(piece, sizeof piece, in_) == nullptr) break;
    const void* nul = memrchr(piece, '\0', sizeof piece);
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - piece);
    buf_.append(piece, n);
    got += n;
    if (n > 0 && piece[n - 1] == '\n') break;
    if (got > kMaxAnswer) {
      line_open_ = true;
      break;
    }
  }
  return got > 0;
}

// Replaces the consumed buffer by the next piece of the file.
bool Input::fill() {
  if (in_ == nullptr) return false;
  buf_.clear();
  pos_ = 0;
  return read_more();
}

int Input::peek() {
  if (pos_ >= text().size() && !fill()) return EOF;
  return static_cast<unsigned char>(text()[pos_]);
}

int Input::get() {
  const int ch = peek();
  if (ch != EOF) ++pos_;
  return ch;
}

bool Input::skip_space() {
  int ch;
  while ((ch = peek()) != EOF && is_space(ch)) ++pos_;
  return ch != EOF;
}

bool Input::at_end() { return !skip_space(); }

// The rest of the current item, without consuming it.  An item that runs
// to the end of what a file has given so far is completed from the file
// first, up to the length an answer may have.
std::string& Input::token() {
  std::size_t end = pos_;
  for (;;) {
    const std::string_view t = text();
    while (end < t.size() && !is_space(static_cast<unsigned char>(t[end]))) ++end;
    if (limited_ && end - pos_ > kMaxAnswer) throw AnswerTooLong();
    if (end < t.size() || !line_open_) break;
    // The consumed part goes, so the buffer holds one answer at most.
    buf_.erase(0, pos_);
    end -= pos_;
    pos_ = 0;
    if (!read_more()) break;
  }
  tok_.assign(text().substr(pos_, end - pos_));
  return tok_;
}

bool Input::word(std::string& out) {
  if (!skip_space()) return false;
  out = token();
  pos_ += out.size();
  return true;
}

std::string Input::discard_word() {
  std::string w;
  if (skip_space()) {
    w = token();
    pos_ += w.size();
  }
  return w;
}

std::string Input::next_item() {
  if (!skip_space()) return std::string();
  return token();
}

bool Input::glued(std::string& rest) {
  const int ch = peek();
  if (ch == EOF || is_space(ch)) return false;
  rest = token();
  return true;
}

void Input::discard_line() {
  int ch;
  std::size_t dropped = 0;
  while (dropped <= kMaxAnswer && (ch = get()) != EOF && ch != '\n') ++dropped;
}

Read Input::integer(int& out) {
  if (!skip_space()) return Read::kEnd;
  const std::string& t = token();
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t digits_from = i;
  long long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (v <= LLONG_MAX / 10 - 10) v = v * 10 + (t[i] - '0');
    ++i;
  }
  if (i == digits_from) return Read::kNotNumber;
  if (negative) v = -v;
  // Out-of-range integers saturate instead of wrapping.
  out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  pos_ += i;
  return Read::kOk;
}

Read Input::real(double& out) {
  if (!skip_space()) return Read::kEnd;
  const std::string& t = token();
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  const std::size_t used = static_cast<std::size_t>(end - t.c_str());
  if (used == 0) return Read::kNotNumber;
  out = v;
  pos_ += used;
  return Read::kOk;
}

std::size_t Input::items_left() const {
  const std::string_view t = text();
  std::size_t count = 0;
  bool in_item = false;
  for (std::size_t i = pos_; i < t.size(); ++i) {
    const bool sp = is_space(static_cast<unsigned char>(t[i]));
    if (!sp && !in_item) ++count;
    in_item = !sp;
  }
  return count;
}

}  // namespace vornak
