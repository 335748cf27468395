// Reading answers and data items the way formatted input reads them.
//
// An Input is a stream of white-space-delimited items, from a FILE (the
// console) or from memory (a data file read whole, or a test's answers).
// Numbers are taken with scanf's %d / %lf semantics: leading white space is
// skipped and the longest numeric prefix of the next item is converted; what
// follows it stays pending.  Words are taken whole.
//
// An answer (an item of a FILE or of answers given as text) is at most
// kMaxAnswer bytes long: a longer one ends the input with AnswerTooLong, so
// an endless line (/dev/zero) is never buffered whole.  Text that is only
// looked at (a data file already in memory) has no such limit.
#ifndef VORNAK_CONSOLE_INPUT_H_
#define VORNAK_CONSOLE_INPUT_H_

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak {

enum class Read { kOk, kNotNumber, kEnd };

class AnswerTooLong : public std::runtime_error {
 public:
  AnswerTooLong() : std::runtime_error("answer too long") {}
};

class Input {
 public:
  static constexpr std::size_t kMaxAnswer = 65536;

  // Reads from `in`; before it waits for more text it flushes `echo_flush`
  // (standard output), so that every prompt is visible before its answer.
  explicit Input(std::FILE* in, std::FILE* echo_flush = stdout);
  // Reads answers from the given text.
  explicit Input(std::string text);
  // Reads the items of `text`, which must outlive the Input; nothing is
  // copied.
  static Input over(std::string_view text);

  // The next word (everything up to white space); false at the end.
  bool word(std::string& out);
  // %d: false-y results leave `out` unchanged.  kNotNumber leaves the
  // offending item pending; discard_word() drops it.
  Read integer(int& out);
  // %lf.
  Read real(double& out);
  // Drops the rest of the current item, returning it.
  std::string discard_word();
  // The next item, or the rest of the current one, without consuming it
  // (white space before it is skipped); "" at the end.
  std::string next_item();
  // True when what follows the last number read stands directly against
  // it, in the same item (the ",2" of "0,2"); `rest` is then that text.
  bool glued(std::string& rest);
  // Drops the rest of the current line, or kMaxAnswer bytes of it at most.
  void discard_line();
  // Skips white space; true when nothing but white space is left.
  bool at_end();
  // Number of white-space-delimited items in the text not yet consumed
  // (memory inputs only: a file or console answer counts 0).
  std::size_t items_left() const;
  // Memory inputs: the position in the text up to which it has been read.
  std::size_t offset() const { return pos_; }

 private:
  Input() = default;
  std::string_view text() const { return borrowed_ ? view_ : std::string_view(buf_); }
  int peek();
  int get();
  bool fill();
  bool read_more();
  bool skip_space();
  std::string& token();

  std::FILE* in_ = nullptr;
  std::FILE* flush_ = nullptr;
  std::string buf_;
  std::string_view view_;
  bool borrowed_ = false;
  bool limited_ = true;
  bool line_open_ = false;  // the last read stopped inside a line
  std::size_t pos_ = 0;
  std::string tok_;
};

}  // namespace vornak

#endif  // VORNAK_CONSOLE_INPUT_H_
