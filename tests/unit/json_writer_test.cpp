// The streaming JSON writer against nlohmann-json's dump() of the same
// values built as a tree: the results record was written by dump() before it
// was streamed, and its bytes must stay those.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "report/json_writer.h"

namespace vornak {
namespace {

using Json = nlohmann::ordered_json;

// Compact output with non-ASCII bytes kept as they are; the replace handler turns invalid UTF-8
// into U+FFFD, where the default handler would throw.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string written(double v) {
  StringSink sink;
  JsonWriter w(sink);
  w.number(v);
  return sink.text;
}

TEST(JsonWriter, DoublesAsDumpWritesThem) {
  // Signed zero, the subnormal minimum, both ends of the normal range, and neighbours across the
  // switch to exponent form: 1e-4 is dumped as 0.0001, 1e-5 as 1e-05.
  const double cases[] = {0.0, -0.0, 1.0, -2.0, 1e-5, 1e-4, 0.1, 0.0738993, 1e15, 1e16, 1e17,
                          123456789012345678.0, 1e21, 1e22, 1.5e-300, 5e-324,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                          2.5, 1.0 / 3, 100, 12345.678};
  for (double v : cases) EXPECT_EQ(written(v), dumped(Json(v))) << v;
}

TEST(JsonWriter, RandomBitPatternsAsDumpWritesThem) {
  std::mt19937_64 gen(20241225);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // An exponent field of all ones, about one pattern in 2048, is a NaN or an infinity;
    // NotFiniteIsNull covers those.
    if (!std::isfinite(v)) continue;
    // ASSERT ends the test at the first mismatch, which keeps a systematic error from printing up
    // to 200000 failures.
    ASSERT_EQ(written(v), dumped(Json(v))) << v;
  }
}

TEST(JsonWriter, NotFiniteIsNull) {
  EXPECT_EQ(written(NAN), "null");
  EXPECT_EQ(written(INFINITY), "null");
  EXPECT_EQ(written(-INFINITY), "null");
}

TEST(JsonWriter, NestedValuesAsDumpWritesThem) {
  StringSink sink;
  JsonWriter w(sink);
  w.begin_object();
  w.key("name");
  // The byte 0xff cannot occur in UTF-8, so the writer has to replace it just as dump() does,
  // besides escaping the quotes and the newline.
  w.string("p[1] \"quoted\"\n\xff bad byte");
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("rows");
  w.begin_array();
  for (int q = 0; q < 3; ++q) {
    w.begin_array();
    w.number(q * 0.5);
    w.null();
    w.end_array();
  }
  w.end_array();
  w.key("inner");
  w.begin_object();
  w.key("made");
  w.boolean(false);
  w.key("count");
  w.integer(-1234567890123LL);
  w.end_object();
  w.key("objects");
  w.begin_array();
  w.begin_object();
  w.end_object();
  w.begin_object();
  w.key("x");
  w.boolean(true);
  w.end_object();
  w.end_array();
  w.end_object();

  // ordered_json keeps insertion order, so the keys must be assigned in the order in which the
  // writer emitted them.
  Json j;
  j["name"] = "p[1] \"quoted\"\n\xff bad byte";
  j["empty"] = Json::array();
  Json rows = Json::array();
  for (int q = 0; q < 3; ++q) rows.push_back(Json::array({q * 0.5, nullptr}));
  j["rows"] = rows;
  j["inner"]["made"] = false;
  j["inner"]["count"] = -1234567890123LL;
  j["objects"] = Json::array({Json::object(), Json{{"x", true}}});
  EXPECT_EQ(sink.text, dumped(j));
}

}  // namespace
}  // namespace vornak
