// The command line.  Without arguments the program is the dialog alone.
#include "driver/options.h"

#include <getopt.h>

#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/stdout_check.h"

namespace vornak {

namespace {

void usage_error(const ProgramInfo& info) {
  std::fprintf(stderr, msg::kUsage, info.program);
  std::fprintf(stderr, msg::kTryHelp, info.program);
}

}  // namespace

bool parse_options(int argc, char** argv, const ProgramInfo& info, int* status) {
  enum { kHelp = 1, kVersion, kResults };
  static const option longopts[] = {{"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {"results", required_argument, nullptr, kResults},
                                    {nullptr, 0, nullptr, 0}};
  bool help = false, version = false;
  const char* results = nullptr;
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, "", longopts, nullptr);
    if (c == -1) break;
    switch (c) {
      case kHelp: help = true; break;
      case kVersion: version = true; break;
      case kResults: results = optarg; break;
      default:  // getopt_long has said what is wrong
        usage_error(info);
        *status = 2;
        return false;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, msg::kStrayArgument, info.program, argv[optind]);
    usage_error(info);
    *status = 2;
    return false;
  }
  if (help) {
    std::printf(msg::kUsage, info.program);
    std::printf(msg::kHelp, info.model, info.m, info.n, info.program, info.program);
    check_stdout();  // a failed write ends the program with its reason
    *status = 0;
    return false;
  }
  if (version) {
    std::printf(msg::kVersion, info.program, info.version, info.model, info.m, info.n);
    check_stdout();  // a failed write ends the program with its reason
    *status = 0;
    return false;
  }
  if (results != nullptr) {
    const std::string reason = open_results(results, info);
    if (!reason.empty()) {
      std::fprintf(stderr, msg::kResultsOpenFailed, info.program, results, reason.c_str());
      *status = 2;
      return false;
    }
  }
  return true;
}

}  // namespace vornak
