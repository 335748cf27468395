// An output file that is closed on every path that leaves its owner,
// including the unwinding of the math-error trap and the end of input.
#ifndef VORNAK_REPORT_OUTFILE_H_
#define VORNAK_REPORT_OUTFILE_H_

#include <cstdio>
#include <memory>
#include <string>

#include "console/input.h"
#include "core/problem.h"

namespace vornak {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OutFile = std::unique_ptr<std::FILE, FileCloser>;

// Prints "File name  :  ", reads a name and opens it for writing (emptying
// it); a name that cannot be opened is reported and asked again, and so
// are the observed-data file that was read, the results file and the
// answer script on standard input (by any path or link), which are never
// written over.
OutFile ask_output_file(const Problem& pb, Input& in, std::string& name);

}  // namespace vornak

#endif  // VORNAK_REPORT_OUTFILE_H_
