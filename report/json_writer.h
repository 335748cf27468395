// A JSON writer that streams: values go out as they are written, nothing
// is built as a tree, so a record of any size costs only the sink's buffer.
//
// The output is that of nlohmann-json's dump() without indentation: no
// blanks, doubles in the library's own shortest form that reads back as the
// same double ("1.0", "1e-05"), strings escaped with invalid UTF-8 replaced
// by U+FFFD.  A number that is not finite is written as null.
//
//   JsonWriter w(sink);
//   w.begin_object();
//   w.key("ss");    w.number(0.0738993);
//   w.key("rank");  w.integer(6);
//   w.key("p");     w.begin_array(); w.number(1.5); w.null(); w.end_array();
//   w.end_object();
//
// The writer puts the commas and colons; the caller only nests correctly.
#ifndef VORNAK_REPORT_JSON_WRITER_H_
#define VORNAK_REPORT_JSON_WRITER_H_

#include <cstddef>
#include <string>

namespace vornak {

// Where the bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void put(const char* data, std::size_t size) = 0;
};

// A sink that collects into a string (for tests and small pieces).
class StringSink : public ByteSink {
 public:
  void put(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

class JsonWriter {
 public:
  explicit JsonWriter(ByteSink& sink) : sink_(sink) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next value inside an object.
  void key(const char* name);

  void number(double v);  // null when not finite
  void integer(long long v);
  void boolean(bool v);
  void string(const std::string& v);
  void null();

 private:
  static constexpr int kMaxDepth = 64;
  void before_value();
  void escaped(const std::string& v);  // v as a JSON string
  void raw(const char* text, std::size_t size) { sink_.put(text, size); }

  ByteSink& sink_;
  int depth_ = 0;
  bool first_[kMaxDepth] = {};  // no element yet at this depth
  bool after_key_ = false;      // a key was written, its value comes next
};

// The array [v[1], ..., v[n]] of a vector that counts from 1.
void write_vector(JsonWriter& w, int n, const double* v);

}  // namespace vornak

#endif  // VORNAK_REPORT_JSON_WRITER_H_
