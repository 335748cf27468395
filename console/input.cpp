// Item-by-item reading with scanf semantics, from a FILE or from memory.
#include "console/input.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "core/stdout_check.h"

namespace vornak {

namespace {
bool is_space(int ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
}  // namespace

Input::Input(std::FILE* in, std::FILE* echo_flush) : in_(in), flush_(echo_flush) {}

Input::Input(std::string text) : buf_(std::move(text)) {}

// Replaces the consumed buffer by the next line of the file.  A line is
// taken whole, so an item never straddles two fills.
bool Input::fill() {
  if (in_ == nullptr) return false;
  if (flush_ == stdout) {
    check_stdout();
  } else if (flush_ != nullptr) {
    std::fflush(flush_);
  }
  buf_.clear();
  pos_ = 0;
  int ch;
  while ((ch = std::getc(in_)) != EOF) {
    buf_.push_back(static_cast<char>(ch));
    if (ch == '\n') break;
  }
  return !buf_.empty();
}

int Input::peek() {
  if (pos_ >= buf_.size() && !fill()) return EOF;
  return static_cast<unsigned char>(buf_[pos_]);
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

// The rest of the current item, without consuming it.
std::string& Input::token() {
  tok_.clear();
  for (std::size_t i = pos_; i < buf_.size() && !is_space(static_cast<unsigned char>(buf_[i]));
       ++i) {
    tok_.push_back(buf_[i]);
  }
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

void Input::discard_line() {
  int ch;
  while ((ch = get()) != EOF && ch != '\n') {
  }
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
  std::size_t count = 0;
  bool in_item = false;
  for (std::size_t i = pos_; i < buf_.size(); ++i) {
    const bool sp = is_space(static_cast<unsigned char>(buf_[i]));
    if (!sp && !in_item) ++count;
    in_item = !sp;
  }
  return count;
}

}  // namespace vornak
