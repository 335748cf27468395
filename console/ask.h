// Prompting and reading answers on the console.
//
// Each ask_* prints its prompt, makes it visible and reads the answer.  An
// answer with no numeric prefix where a number is asked is discarded with a
// line saying so, and the prompt is shown again.  The end of the input ends
// the program (InputEnded, caught in main).
#ifndef VORNAK_CONSOLE_ASK_H_
#define VORNAK_CONSOLE_ASK_H_

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/input.h"

namespace vornak {

// The end of the input where an answer was awaited.  It names the question:
// its prompt without the white space around it, and the condition the
// question was asked for (0 when it belongs to none).
class InputEnded : public std::runtime_error {
 public:
  InputEnded(std::string question, int condition)
      : std::runtime_error("input ended"), question_(std::move(question)), condition_(condition) {}
  const std::string& question() const { return question_; }
  int condition() const { return condition_; }

 private:
  std::string question_;
  int condition_;
};

// While one lives, the questions asked are those of condition k (1..): the
// end of the input names the condition with the question.
class ConditionQuestions {
 public:
  explicit ConditionQuestions(int k);
  ~ConditionQuestions();
  ConditionQuestions(const ConditionQuestions&) = delete;
  ConditionQuestions& operator=(const ConditionQuestions&) = delete;

 private:
  int outer_;
};

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf to standard output.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text as it stands (it may hold a percent sign).
void say_text(const std::string& text);
// printf to standard error, after what standard output holds so far (both
// may go to one terminal): warnings and messages for a person.
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf to standard error as warn() does, for a note that is no warning:
// the results record does not keep it.
void tell(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The texts that warn() wrote since the last call, each without its final
// line break, the oldest first; the log then starts anew.  It keeps the
// first kWarningLog texts, and the number of those it had no room for.
inline constexpr std::size_t kWarningLog = 100;
std::vector<std::string> take_warnings(std::size_t* dropped = nullptr);

int ask_int(Input& in, const std::string& prompt);
// An integer in lo..hi; others get the range line and the prompt again.
int ask_int_in(Input& in, const std::string& prompt, int lo, int hi);
double ask_real(Input& in, const std::string& prompt);
std::string ask_word(Input& in, const std::string& prompt);

}  // namespace vornak

#endif  // VORNAK_CONSOLE_ASK_H_
