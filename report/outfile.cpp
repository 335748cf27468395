// Asking for an output file.
#include "report/outfile.h"

#include <sys/stat.h>

#include <cstdio>

#include "console/ask.h"
#include "core/messages.h"

namespace vornak {

namespace {

// True when name is the observed-data file that was read, by any path.
bool is_data_file(const State& s, const std::string& name) {
  struct stat st;
  return s.data_known && stat(name.c_str(), &st) == 0 &&
         static_cast<unsigned long long>(st.st_dev) == s.data_dev &&
         static_cast<unsigned long long>(st.st_ino) == s.data_ino;
}

}  // namespace

OutFile ask_output_file(const State& s, Input& in, std::string& name) {
  for (;;) {
    name = ask_word(in, msg::kFileName);
    if (is_data_file(s, name)) {
      warn(msg::kOverwriteData, name.c_str(), s.sbnm.c_str());
      continue;
    }
    OutFile f(std::fopen(name.c_str(), "w"));
    if (f) return f;
    say(msg::kCannotWrite, name.c_str());
  }
}

}  // namespace vornak
