// Asking for an output file.
#include "report/outfile.h"

#include "console/ask.h"
#include "core/messages.h"

namespace vornak {

OutFile ask_output_file(Input& in, std::string& name) {
  for (;;) {
    name = ask_word(in, msg::kFileName);
    OutFile f(std::fopen(name.c_str(), "w"));
    if (f) return f;
    say(msg::kCannotWrite, name.c_str());
  }
}

}  // namespace vornak
