// Standard output that cannot fail unnoticed.
//
// A write error on standard output (a full disk, a closed descriptor) ends
// the program at once with one line on standard error and exit status 1; a
// closed pipe ends it quietly, killed by SIGPIPE as a filter would be.
// Output is checked whenever the dialog flushes it before reading an answer,
// after every printed loop of an estimation, and once more at exit.
#ifndef VORNAK_CORE_STDOUT_CHECK_H_
#define VORNAK_CORE_STDOUT_CHECK_H_

#include <cstdio>

namespace vornak {

// At start-up: a closed standard output ends the program here; otherwise
// standard output is checked and closed at exit.
void watch_stdout();

// Flushes standard output; a failed write, now or earlier, ends the program.
void check_stdout();

// Flushes `f`.  0 when every write to it succeeded; otherwise the errno of
// the failed flush, or EIO when an earlier write failed and left nothing
// pending to show the reason.
int flush_error(std::FILE* f);

}  // namespace vornak

#endif  // VORNAK_CORE_STDOUT_CHECK_H_
