// The streaming JSON writer.
#include "report/json_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vornak {

// Streams JSON to the sink, with punctuation decided just before each value. Every value and key
// passes through before_value, which consults one flag per open level and after_key_. In
// {"a":1,"b":2} the key "a" finds its level empty, 1 follows its colon without a comma, and the
// key "b" puts the comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ > 0) {
    // Deeper than kMaxDepth the commas share the last slot's flag: the
    // record is never that deep.
    const int at = (depth_ < kMaxDepth ? depth_ : kMaxDepth) - 1;
    if (!first_[at]) raw(",", 1);
    first_[at] = false;
  }
}

void JsonWriter::begin_object() {
  before_value();
  raw("{", 1);
  // Set after before_value has marked the parent's slot, and before depth_ grows, since
  // before_value reads slot depth_ - 1.
  if (depth_ < kMaxDepth) first_[depth_] = true;
  ++depth_;
}

void JsonWriter::end_object() {
  --depth_;
  raw("}", 1);
}

void JsonWriter::begin_array() {
  before_value();
  raw("[", 1);
  if (depth_ < kMaxDepth) first_[depth_] = true;
  ++depth_;
}

void JsonWriter::end_array() {
  --depth_;
  raw("]", 1);
}

void JsonWriter::key(const char* name) {
  before_value();
  escaped(name);
  raw(":", 1);
  after_key_ = true;
}

void JsonWriter::number(double v) {
  // Handed over before before_value runs, because null() calls it too and a second call could add
  // a stray comma.
  if (!std::isfinite(v)) return null();
  before_value();
  // The library's own conversion, as dump() writes a double.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  raw(buf, static_cast<std::size_t>(end - buf));
}

void JsonWriter::integer(long long v) {
  before_value();
  // Room enough: the longest 64-bit value takes 20 characters with its sign.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  raw(buf, static_cast<std::size_t>(res.ptr - buf));
}

void JsonWriter::boolean(bool v) {
  before_value();
  if (v) {
    raw("true", 4);
  } else {
    raw("false", 5);
  }
}

void JsonWriter::string(const std::string& v) {
  before_value();
  escaped(v);
}

void JsonWriter::escaped(const std::string& v) {
  const std::string text =
      nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  raw(text.data(), text.size());
}

void JsonWriter::null() {
  before_value();
  raw("null", 4);
}

void write_vector(JsonWriter& w, int n, const double* v) {
  w.begin_array();
  for (int q = 1; q <= n; ++q) w.number(v[q]);
  w.end_array();
}

}  // namespace vornak
