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

// How a file is written: a report whole at once, graphic data pass by pass.
enum class Written { kWhole, kByPasses };

// An output file as opened.  A report is written beside its name (`beside`,
// in the folder of `target`, the name's file with a link followed) and
// renamed over it when closed, so that two runs naming one report leave one
// of theirs, never a mixture.  Graphic data is written in place under a
// whole-file lock held until it is closed, so that two runs writing one file
// take turns.  Where no file can be made beside the name (a folder that
// cannot be written, a name that is not a regular file), a report is
// written in place too, and `beside` is empty.
struct OpenedFile {
  OutFile file;
  std::string beside, target;
};

// Prints "File name  :  ", reads a name and opens it for writing (emptying
// it, or the file beside it); a name that cannot be opened is reported and
// asked again, and so are the observed-data file that was read, the
// results file and the answer script on standard input (by any path or
// link), which are never written over.
OpenedFile ask_output_file(const Problem& pb, Input& in, std::string& name, Written how);

}  // namespace vornak

#endif  // VORNAK_REPORT_OUTFILE_H_
