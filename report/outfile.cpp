// Asking for an output file.
#include "report/outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "console/ask.h"
#include "core/messages.h"
#include "core/outputs.h"
#include "report/results.h"

namespace vornak {

namespace {

// True when name is the observed-data file that was read, by any path.
bool is_data_file(const Problem& s, const std::string& name) {
  struct stat st;
  return s.data_known && stat(name.c_str(), &st) == 0 &&
         static_cast<unsigned long long>(st.st_dev) == s.data_dev &&
         static_cast<unsigned long long>(st.st_ino) == s.data_ino;
}

// True when name is the answer script that standard input reads from a
// regular file, by any path.
bool is_answer_script(const std::string& name) {
  struct stat st, in;
  return fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) && stat(name.c_str(), &st) == 0 &&
         st.st_dev == in.st_dev && st.st_ino == in.st_ino;
}

}  // namespace

OutFile ask_output_file(const Problem& s, Input& in, std::string& name) {
  for (;;) {
    name = ask_word(in, msg::kFileName);
    if (is_data_file(s, name)) {
      warn(msg::kOverwriteData, name.c_str(), s.sbnm.c_str());
      continue;
    }
    std::string results;
    if (names_results_file(name, &results)) {
      warn(msg::kIsResultsFile, name.c_str(), results.c_str());
      continue;
    }
    if (is_answer_script(name)) {
      warn(msg::kIsAnswerScript, name.c_str());
      continue;
    }
    // Emptied only while no stop signal is being taken.
    OutFile f;
    {
      const outputs::Unit unit;
      f.reset(std::fopen(name.c_str(), "w"));
    }
    if (f) return f;
    say(msg::kCannotWrite, name.c_str());
  }
}

}  // namespace vornak
