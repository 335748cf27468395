// Prompting and reading answers.
#include "console/ask.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <utility>

#include "core/messages.h"

namespace vornak {

// Formats twice: the first pass only measures, the second writes into a string of that length. A
// pass uses up its va_list, hence the copy. A formatting error gives an empty string.
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int len = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  // The extra byte is the string's own terminator: for "%d" with 42, len is 2 and vsnprintf may
  // write 3 bytes.
  if (len > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

void say_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {
std::vector<std::string> warning_log;
// Counts texts lost to a full log and to lack of memory alike.
std::size_t warnings_dropped = 0;
}  // namespace

void warn(const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  // The log is for the results record; without memory for it the warning
  // has still been written.
  try {
    if (warning_log.size() < kWarningLog) {
      const int len = std::vsnprintf(nullptr, 0, fmt, ap2);
      va_end(ap2);
      // Measuring has used up ap2, so it is started again from the arguments before the text is
      // written.
      va_start(ap2, fmt);
      std::string text(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
      if (len > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, ap2);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      warning_log.push_back(std::move(text));
    } else {
      ++warnings_dropped;
    }
  } catch (const std::bad_alloc&) {
    ++warnings_dropped;
  }
  va_end(ap2);
}

void tell(const char* fmt, ...) {
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

std::vector<std::string> take_warnings(std::size_t* dropped) {
  std::vector<std::string> out;
  // The swap hands over the texts without copying and leaves the log empty.
  out.swap(warning_log);
  if (dropped != nullptr) *dropped = warnings_dropped;
  // The count starts anew even when the caller did not ask for it.
  warnings_dropped = 0;
  return out;
}

namespace {

int asked_condition = 0;  // see ConditionQuestions

// The end of the input at `prompt`.
InputEnded ended_at(const std::string& prompt) {
  const char* const space = " \t\n\v\f\r";
  const std::size_t from = prompt.find_first_not_of(space);
  const std::string question =
      from == std::string::npos ? std::string()
                                : prompt.substr(from, prompt.find_last_not_of(space) - from + 1);
  return InputEnded(question, asked_condition);
}

}  // namespace

ConditionQuestions::ConditionQuestions(int k) : outer_(asked_condition) { asked_condition = k; }
ConditionQuestions::~ConditionQuestions() { asked_condition = outer_; }

namespace {

// Up to 60 bytes of an answer, for a message.
std::string shown(const std::string& text) {
  return text.size() <= 60 ? text : text.substr(0, 57) + "...";
}

// A number read from the front of an item that goes on ("0,2", "5abc"):
// what was taken, and that the rest is read by the next question.
void warn_glued(const std::string& item, const std::string& rest) {
  const std::string taken = item.substr(0, item.size() - rest.size());
  if (rest[0] == ',') {
    warn(msg::kReadAsComma, shown(item).c_str(), shown(taken).c_str());
  } else {
    warn(msg::kReadAsRest, shown(item).c_str(), shown(taken).c_str(), shown(rest).c_str());
  }
}

// Reads one number of type T with `read`; re-prompts past non-numbers.
template <typename T, typename ReadFn>
T ask_number(Input& in, const std::string& prompt, ReadFn read) {
  for (;;) {
    say_text(prompt);
    T value{};
    const std::string item = in.next_item();
    std::string rest;
    switch (read(value)) {
      case Read::kOk:
        if (in.glued(rest)) warn_glued(item, rest);
        return value;
      case Read::kEnd:
        throw ended_at(prompt);
      case Read::kNotNumber:
        say(msg::kNotANumber, in.discard_word().c_str());
        break;
    }
  }
}

}  // namespace

// Only the numeric prefix is consumed: "12abc" answers 12, and "abc" is left for the next
// question.
int ask_int(Input& in, const std::string& prompt) {
  return ask_number<int>(in, prompt, [&](int& v) { return in.integer(v); });
}

int ask_int_in(Input& in, const std::string& prompt, int lo, int hi) {
  for (;;) {
    // An out-of-range number is already consumed, so nothing needs discarding before the next
    // prompt. Integers too large for int arrive as INT_MAX or INT_MIN, not wrapped into the range.
    const int v = ask_int(in, prompt);
    if (v >= lo && v <= hi) return v;
    say(msg::kRange, lo, hi);
  }
}

double ask_real(Input& in, const std::string& prompt) {
  return ask_number<double>(in, prompt, [&](double& v) { return in.real(v); });
}

std::string ask_word(Input& in, const std::string& prompt) {
  say_text(prompt);
  std::string w;
  if (!in.word(w)) throw ended_at(prompt);
  return w;
}

}  // namespace vornak
