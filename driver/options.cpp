// The command line.  Without arguments the program is the dialog alone.
#include "driver/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/ask.h"
#include "core/messages.h"
#include "core/stdout_check.h"
#include "driver/threads.h"
#include "models/model.h"

namespace vornak {

namespace {

// Turns the command line into one file-wide FitOptions, then carries it into the dialog's State as
// the answers come in. parse_options resets and fills `options`, and reports a wrong line through
// *status and a false return. The apply functions and check_log_start run later, once the State
// holds the count, start values or weight type they test against, because the dialog may have
// fewer parameters than the model. Errors found at that stage throw UsageInDialog, as there is no
// status to return.
FitOptions options;
const char* program_name = "";  // for the lines of the dialog's usage errors

void usage_error(const ProgramInfo& info) {
  std::fprintf(stderr, msg::kUsage, info.program);
  std::fprintf(stderr, msg::kTryHelp, info.program);
}

// A comma-separated list of parameter numbers 1..n into `in`, each at most
// once; false for anything else (empty items, signs, spaces, numbers out of
// range, repeats).
bool parse_list(const char* text, int n, ThetaFlags& in) {
  // Numbers collect in `seen`, and `in` is written only after the whole text has passed, so a
  // refused list leaves the caller's flags as they were.
  ThetaFlags seen;
  const char* c = text;
  for (;;) {
    if (*c < '0' || *c > '9') return false;
    long v = 0;
    while (*c >= '0' && *c <= '9') {
      v = v * 10 + (*c - '0');
      // Testing after each digit keeps v at n or below before the next multiplication, so a long
      // run of digits cannot overflow. With n = 5, "12" is refused at its second digit; "03"
      // passes as 3, while "0" falls to the v < 1 test below.
      if (v > n) return false;
      ++c;
    }
    if (v < 1 || seen[static_cast<int>(v)]) return false;
    seen[static_cast<int>(v)] = true;
    if (*c == '\0') break;
    if (*c != ',') return false;
    // The loop now demands a digit, which is what refuses "1," and "1,,2".
    ++c;
  }
  in = seen;
  return true;
}

// The largest parameter number named in `listed`, or 0.
int last_listed(const ThetaFlags& listed, int n) {
  int last = 0;
  for (int q = 1; q <= n; ++q)
    if (listed[q]) last = q;
  return last;
}

}  // namespace

const FitOptions& fit_options() { return options; }

void apply_fix(State& s) {
  int held = 0;
  const int listed = last_listed(options.fix, options.list_n);
  // Runs to the larger of the two counts, so that listed numbers the dialog lacks are still
  // visited. With --fix 2,5 and s.n = 3, q goes from 1 to 5: p[2] is held, 5 gets the warning and
  // its flag stays false. Flags from an earlier call are overwritten over that range.
  for (int q = 1; q <= (listed > s.n ? listed : s.n); ++q) {
    s.fixed[q] = options.fix[q] && q <= s.n;
    if (options.fix[q] && q > s.n) warn(msg::kFixIgnored, q, s.n);
    if (s.fixed[q]) ++held;
  }
  // parse_options has refused a list that holds all of the model's parameters, but --fix 1,2
  // passes there for a model of three and holds everything once the dialog has s.n = 2.
  if (held > 0 && held == s.n) {
    warn(msg::kFixAllInDialog, program_name, options.fix_list, s.n);
    throw UsageInDialog();
  }
}

void apply_log(State& s) {
  const int listed = last_listed(options.log, options.list_n);
  for (int q = 1; q <= (listed > s.n ? listed : s.n); ++q) {
    s.log_scale[q] = options.log[q] && q <= s.n;
    if (options.log[q] && q > s.n && !options.log_all) warn(msg::kLogIgnored, q, s.n);
  }
}

void check_log_start(const State& s) {
  for (int q = 1; q <= s.n; ++q) {
    // The logarithm needs a value above zero. Written as a test for > 0, the condition also lets a
    // NaN through to the error, since that comparison is false for it.
    if (!s.log_scale[q] || s.pcur[q] > 0) continue;
    warn(msg::kLogNotPositive, program_name, q, format("%-g", s.pcur[q]).c_str());
    throw UsageInDialog();
  }
}

void apply_sigma(State& s) {
  // Assigned on each call, not just switched on, so a change from weight type 3 to another clears
  // the flag.
  s.sigma_known = options.sigma_known && s.wg1 == 3;
  if (options.sigma_known && s.wg1 != 3) warn(msg::kSigmaIgnored, s.wg1);
}

bool parse_options(int argc, char** argv, const ProgramInfo& info, int* status) {
  // getopt_long returns these values because the table's flag pointers are null. They start at 1
  // and stay clear of -1, its end mark, and of '?', its error result, which lands in the default
  // case.
  enum { kHelp = 1, kVersion, kResults, kFix, kProfile, kThreads, kSigma, kLog, kDataSteps };
  static const option longopts[] = {{"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {"results", required_argument, nullptr, kResults},
                                    {"fix", required_argument, nullptr, kFix},
                                    {"profile", optional_argument, nullptr, kProfile},
                                    {"threads", required_argument, nullptr, kThreads},
                                    {"sigma", required_argument, nullptr, kSigma},
                                    {"log", required_argument, nullptr, kLog},
                                    {"data-steps", required_argument, nullptr, kDataSteps},
                                    {nullptr, 0, nullptr, 0}};
  bool help = false, version = false;
  const char* results = nullptr;
  const char* fix = nullptr;
  const char* profile = nullptr;
  const char* log = nullptr;
  options = FitOptions{};
  options.list_n = info.n;
  program_name = info.program;
  set_threads_option(nullptr);  // each reading starts with no options
  // getopt_long keeps its place in this global between calls; setting it to 1 starts the scan at
  // the first argument again.
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, "", longopts, nullptr);
    if (c == -1) break;
    switch (c) {
      case kHelp: help = true; break;
      case kVersion: version = true; break;
      case kResults: results = optarg; break;
      // The pointer refers to the argument text itself, which must outlive the dialog because
      // apply_fix prints it. When an option is repeated, the last value counts.
      case kFix: fix = options.fix_list = optarg; break;
      case kProfile:
        options.profile = true;
        profile = optarg;  // null for --profile alone
        break;
      case kLog: log = optarg; break;
      case kSigma:
        if (std::strcmp(optarg, "known") != 0 && std::strcmp(optarg, "estimated") != 0) {
          std::fprintf(stderr, msg::kBadSigma, info.program, optarg);
          usage_error(info);
          *status = 2;
          return false;
        }
        options.sigma_known = std::strcmp(optarg, "known") == 0;
        break;
      case kDataSteps:
        if (std::strcmp(optarg, "truncate") != 0 && std::strcmp(optarg, "nearest") != 0) {
          std::fprintf(stderr, msg::kBadDataSteps, info.program, optarg);
          usage_error(info);
          *status = 2;
          return false;
        }
        options.data_steps =
            std::strcmp(optarg, "nearest") == 0 ? DataSteps::kNearest : DataSteps::kTruncate;
        break;
      case kThreads:
        if (!set_threads_option(optarg)) {
          std::fprintf(stderr, msg::kBadThreadsOption, info.program, optarg);
          usage_error(info);
          *status = 2;
          return false;
        }
        break;
      default:  // getopt_long has said what is wrong
        usage_error(info);
        *status = 2;
        return false;
    }
  }
  // An optional argument is taken only in the --profile=LIST form, so "--profile 1,2" leaves "1,2"
  // over and ends here.
  if (optind < argc) {
    std::fprintf(stderr, msg::kStrayArgument, info.program, argv[optind]);
    usage_error(info);
    *status = 2;
    return false;
  }
  // Help and version wait until the scan is over, so a bad option elsewhere on the line still
  // gives status 2. They come before the list checks, so --help with an out-of-range --fix prints
  // the help and gives 0.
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
  // The lists, against the model's number of parameters.
  if (fix != nullptr) {
    int count = 0;
    const bool good = parse_list(fix, info.n, options.fix);
    for (int q = 1; q <= info.n; ++q) count += options.fix[q] ? 1 : 0;
    // A list that fails to parse leaves options.fix empty, so `good` alone tells the two errors
    // apart when the message is chosen.
    if (!good || count == info.n) {
      std::fprintf(stderr, good ? msg::kFixAll : msg::kBadList, info.program, "fix", fix,
                   info.n);
      usage_error(info);
      *status = 2;
      return false;
    }
  }
  if (log != nullptr && std::strcmp(log, "all") == 0) {
    // The parameters that the model says cannot be negative.
    options.log_all = true;
    bool any = false;
    for (int q = 1; q <= info.n; ++q) {
      options.log[q] = info.definition->nonnegative(q);
      any = any || options.log[q];
    }
    if (!any) {
      std::fprintf(stderr, msg::kLogAllNone, info.program, info.model);
      usage_error(info);
      *status = 2;
      return false;
    }
  } else if (log != nullptr && !parse_list(log, info.n, options.log)) {
    std::fprintf(stderr, msg::kBadLogList, info.program, log, info.n);
    usage_error(info);
    *status = 2;
    return false;
  }
  if (options.profile) {
    // Without a list there is nothing to compare with --fix: profile_fit then takes just the
    // parameters that are not held.
    options.profile_every = profile == nullptr;
    if (profile != nullptr) {
      int held = 0;
      if (!parse_list(profile, info.n, options.profile_of)) {
        std::fprintf(stderr, msg::kBadList, info.program, "profile", profile, info.n);
        usage_error(info);
        *status = 2;
        return false;
      }
      // Needs options.fix, so the --fix list has to be parsed before this. The highest clashing
      // number is the one reported: --fix 1,3 with --profile=1,3 names 3.
      for (int q = 1; q <= info.n; ++q)
        if (options.profile_of[q] && options.fix[q]) held = q;
      if (held != 0) {
        std::fprintf(stderr, msg::kProfileFixed, info.program, held);
        usage_error(info);
        *status = 2;
        return false;
      }
    }
  }
  // Comes last, so that a command line refused above, or one asking for help or the version, never
  // opens the results file.
  if (results != nullptr && !open_results(results, info)) {  // it has said why
    *status = 2;
    return false;
  }
  return true;
}

}  // namespace vornak
