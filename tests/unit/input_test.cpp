// Reading answers and data items with formatted-input semantics.
#include "console/input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace vornak {
namespace {

TEST(InputInteger, NumericPrefixIsTakenAndTheRestStaysPending) {
  Input in("12abc 5");
  int v = 0;
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 12);
  // The failed read consumes nothing of "abc". A caller has to drop the word before it can go on,
  // or the next number read would fail at the same place.
  EXPECT_EQ(in.integer(v), Read::kNotNumber);
  EXPECT_EQ(v, 12) << "a failed read leaves the target unchanged";
  EXPECT_EQ(in.discard_word(), "abc");
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(in.integer(v), Read::kEnd);
}

TEST(InputInteger, SignsAndExponents) {
  Input in("+7 -0 1e3 -12x");
  int v = 99;
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 1) << "%d stops at the 'e'";
  std::string w;
  EXPECT_TRUE(in.word(w));
  EXPECT_EQ(w, "e3");
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, -12);
  EXPECT_EQ(in.discard_word(), "x");
}

// The blank keeps the sign from joining the 3, and the sign itself stays pending, so discard_word
// gives it back.
TEST(InputInteger, LoneSignIsNotANumber) {
  Input in("- 3");
  int v = 4;
  EXPECT_EQ(in.integer(v), Read::kNotNumber);
  EXPECT_EQ(in.discard_word(), "-");
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 3);
}

TEST(InputInteger, DecisionOutOfRangeSaturates) {
  Input in("99999999999 -99999999999");
  int v = 0;
  // An overflow is reported as kOk, so a caller cannot tell a clamped value from one that was
  // typed.
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, INT_MAX);
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, INT_MIN);
}

struct RealCase {
  const char* name;
  const char* text;
  double value;
  const char* pending;  // what the next word() gives, "" for nothing
};

class InputReal : public testing::TestWithParam<RealCase> {};

// ctest lists a case by its name, not by a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const RealCase& c) { return os << c.name; }

TEST_P(InputReal, Reads) {
  const RealCase& c = GetParam();
  Input in(c.text);
  // No case expects -1, so a read that reports kOk without storing a value fails the comparison.
  double v = -1;
  ASSERT_EQ(in.real(v), Read::kOk);
  // A NaN is unequal to itself, so EXPECT_EQ could not accept it.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(v));
  } else {
    EXPECT_EQ(v, c.value);
  }
  std::string w;
  const bool more = in.word(w);
  EXPECT_EQ(more ? w : std::string(), c.pending);
}

// The longest prefix that forms a number is taken. In "2e" the exponent has no digits, so the
// value is 2 and the "e" stays pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputReal,
    testing::Values(RealCase{"Exponent", "5e-3", 5e-3, ""},
                    RealCase{"LeadingPoint", ".5", 0.5, ""},
                    RealCase{"TrailingPoint", "3.", 3.0, ""},
                    RealCase{"Signed", "-2.25", -2.25, ""},
                    RealCase{"Infinity", "inf", INFINITY, ""},
                    RealCase{"NegativeInfinity", "-Infinity", -INFINITY, ""},
                    RealCase{"NotANumber", "nan", NAN, ""},
                    RealCase{"Hexadecimal", "0x10", 16.0, ""},
                    RealCase{"PrefixOfAWord", "1.5kg", 1.5, "kg"},
                    RealCase{"ExponentWithoutDigits", "2e", 2.0, "e"},
                    RealCase{"LeadingWhiteSpace", " \t\r\n 7", 7.0, ""}),
    [](const testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

TEST(InputReal, NonNumberAndEnd) {
  Input in("abc");
  double v = 1.5;
  EXPECT_EQ(in.real(v), Read::kNotNumber);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(in.discard_word(), "abc");
  EXPECT_EQ(in.real(v), Read::kEnd);
  // White space alone counts as the end of the input, not as something that is not a number.
  Input blank("  \n\t ");
  EXPECT_EQ(blank.real(v), Read::kEnd);
  EXPECT_TRUE(blank.at_end());
}

TEST(InputWord, WordsOfAnyLengthAreTakenWhole) {
  const std::string big(10000, 'w');
  Input in(big + " next");
  std::string w;
  ASSERT_TRUE(in.word(w));
  EXPECT_EQ(w, big);
  ASSERT_TRUE(in.word(w));
  EXPECT_EQ(w, "next");
  EXPECT_FALSE(in.word(w));
}

// Empty lines and the carriage return count as white space, so "word" comes back without a
// trailing "\r".
TEST(InputWord, ItemsAcrossSeveralLines) {
  Input in("1\n\n  2.5   word\r\n-3\n");
  int i = 0;
  double r = 0;
  std::string w;
  EXPECT_EQ(in.integer(i), Read::kOk);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(in.real(r), Read::kOk);
  EXPECT_EQ(r, 2.5);
  EXPECT_TRUE(in.word(w));
  EXPECT_EQ(w, "word");
  EXPECT_EQ(in.integer(i), Read::kOk);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(in.integer(i), Read::kEnd);
}

TEST(InputLine, DiscardLineDropsTheRestOfTheLineOnly) {
  Input in("1 2 3\n4");
  int v = 0;
  EXPECT_EQ(in.integer(v), Read::kOk);
  // This drops " 2 3" together with the line end, so the next item is the 4.
  in.discard_line();
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 4);
}

TEST(InputFile, ReadsFromAFileLineByLine) {
  std::FILE* f = std::tmpfile();
  const std::string big(5000, 'z');
  std::fputs(("12abc\n 0.25\n" + big + "\n").c_str(), f);
  // A stream must be repositioned between writing and reading; without this the reads would also
  // start at the end of the text.
  std::rewind(f);
  Input in(f, nullptr);
  int v = 0;
  double r = 0;
  std::string w;
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(in.integer(v), Read::kNotNumber);
  EXPECT_EQ(in.discard_word(), "abc");
  EXPECT_EQ(in.real(r), Read::kOk);
  EXPECT_EQ(r, 0.25);
  EXPECT_TRUE(in.word(w));
  EXPECT_EQ(w, big);
  EXPECT_EQ(in.integer(v), Read::kEnd);
  // The test owns f and closes it while the Input still exists, so the destructor of Input must
  // not touch the stream.
  std::fclose(f);
}

// A FILE holding `text`.
std::FILE* file_of(const std::string& text) {
  std::FILE* f = std::tmpfile();
  // The byte count keeps zero bytes in the text, which fputs would stop at;
  // ALongerAnswerEndsTheInput depends on them. The caller closes the returned file.
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

TEST(InputFile, ItemsOfALongLineAreTakenWholeAcrossItsPieces) {
  // A line of 300,000 bytes is read in pieces of about 64 KiB; items of
  // seven characters fall across every boundary between two pieces.
  std::string line;
  // Items take 8, 9 and 10 bytes in turn, 449,999 bytes in all, so their positions shift against a
  // fixed piece size. An item cut at a boundary would show up as a shorter number.
  for (int i = 0; i < 50000; ++i) line += "1234567" + std::string(i % 3, ' ') + " ";
  std::FILE* f = file_of(line + "\n8\n");
  Input in(f, nullptr);
  int v = 0;
  for (int i = 0; i < 50000; ++i) {
    ASSERT_EQ(in.integer(v), Read::kOk) << i;
    ASSERT_EQ(v, 1234567) << i;
  }
  EXPECT_EQ(in.integer(v), Read::kOk);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(in.integer(v), Read::kEnd);
  std::fclose(f);
}

TEST(InputFile, AnAnswerOfTheLongestLengthIsTaken) {
  const std::string word(Input::kMaxAnswer, 'a');
  // The limit is inclusive. The words around the long one show that it need not start the line and
  // that reading goes on after it.
  std::FILE* f = file_of("x " + word + " y");
  Input in(f, nullptr);
  std::string w;
  ASSERT_TRUE(in.word(w));
  ASSERT_TRUE(in.word(w));
  EXPECT_EQ(w, word);
  ASSERT_TRUE(in.word(w));
  EXPECT_EQ(w, "y");
  std::fclose(f);
}

TEST(InputFile, ALongerAnswerEndsTheInput) {
  // The texts put the long run at the start, after a good item, and in zero bytes, which count as
  // characters of a word and not as white space.
  for (const std::string& text :
       {std::string(Input::kMaxAnswer + 1, '2'), "1 " + std::string(Input::kMaxAnswer + 1, 'w'),
        std::string(3 * Input::kMaxAnswer, '\0') + "\n1"}) {
    std::FILE* f = file_of(text);
    Input in(f, nullptr);
    int v = 0;
    std::string w;
    // The loop ends at the first read that is not kOk, and the word read follows, so the exception
    // may come from either call.
    EXPECT_THROW(
        {
          while (in.integer(v) == Read::kOk) {
          }
          in.word(w);
        },
        AnswerTooLong);
    std::fclose(f);
  }
  // Answers given as text have the same limit.
  Input text(std::string(Input::kMaxAnswer + 1, '5'));
  int v = 0;
  EXPECT_THROW(text.integer(v), AnswerTooLong);
}

TEST(InputFile, AnEndlessLineIsNotBufferedWhole) {
  // /dev/zero never ends a line: the answer limit ends the reading, and the
  // rest of the line is dropped a bounded piece at a time.
  std::FILE* f = std::fopen("/dev/zero", "rb");
  ASSERT_NE(f, nullptr);
  Input in(f, nullptr);
  std::string w;
  EXPECT_THROW(in.word(w), AnswerTooLong);
  // It must return although no line end ever arrives, and it must still be callable after
  // AnswerTooLong was thrown.
  in.discard_line();
  std::fclose(f);
}

TEST(InputView, ADataTextIsReadWithoutLimitOrCopy) {
  const std::string text = std::string(Input::kMaxAnswer * 2, '7') + " 1";
  // The text is a named string declared before the view, so it outlives it; a temporary would be
  // gone before the first read.
  Input in = Input::over(text);
  std::string w;
  ASSERT_TRUE(in.word(w));
  EXPECT_EQ(w.size(), Input::kMaxAnswer * 2);
  EXPECT_EQ(in.items_left(), 1u);
  // The offset is counted from 0 and stands just behind the word, at the blank before the "1";
  // items_left did not move it.
  EXPECT_EQ(in.offset(), Input::kMaxAnswer * 2);
}

}  // namespace
}  // namespace vornak
