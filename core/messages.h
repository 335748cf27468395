// Every prompt, message and format the program prints, in one place.
// Users drive the program from prepared answer scripts, so these texts are
// part of its interface and must stay exactly as they are.
#ifndef VORNAK_CORE_MESSAGES_H_
#define VORNAK_CORE_MESSAGES_H_

namespace vornak::msg {

// Method names indexed by lsm, and the memory-failure message (me[0..3]).
inline const char* const kMe[4] = {"Simulation", "Damping Gauss-Newton", "Marquardt",
                                   "Failed in Memory Acquisition.\n"};

// Start-up and job type.
inline constexpr char kBanner[] = "VORNAK v.2.5 \n";
inline constexpr char kJobType[] = "Job Type :\n";
// The number comes first, then the name, so 0 with kMe[0] prints " 0) Simulation".
inline constexpr char kMethodLine[] = " %d) %s\n";
// A prompt has no line break at its end, so the answer is typed on the same line. It then stays in
// the output buffer until Input flushes standard output before it waits for more text.
inline constexpr char kSelectMethod[] = "Which method do you select ?  ";
inline constexpr char kObservedQuestion[] = "Do you have observed data ? (Y/N)  ";

// Set-up without observed data.
inline constexpr char kSubjectName[] = "\nSubject Name        : ";
// The padding puts the colon of this prompt and of the next one in the same column.
inline constexpr char kNumEquation[] = "Number of Equation (dx[i]/dt) : ";
inline constexpr char kNumParameter[] = "Number of Parameter p[i]      : ";
inline constexpr char kNumCondition[] = "How many different condition ?  ";
inline constexpr char kNumConditionParam[] = "How many condition parameters c[i] ?  ";
inline constexpr char kConditionHeader[] = "Condition(%d)\n";
// The prompt must go through format() before an ask function gets it, since say_text prints text
// as it stands. If the input ends here for c[2], ended_at trims the outer spaces and the question
// is reported as "c[2] =".
inline constexpr char kConditionParam[] = " c[%d] = ";

// Set-up with observed data.
inline constexpr char kWeightHeader[] = "Weight for Data :\n";
// Choice 3 is what kHelp and kSigmaIgnored call weight type 3, the one with an s.d. for each
// measurement. Renumbering the choices would make those texts wrong and give existing answer
// scripts another meaning.
inline constexpr char kWeightChoice[] = " 1) None  2) 1/y[i]  3) User's Weight  ";
inline constexpr char kDataFileName[] = "Data File Name  :   ";

// Echo of the observed-data file.
inline constexpr char kEchoConditions[] = "Number of Condition : %d\n";
inline constexpr char kEchoConditionParams[] = "Number of Condition Parameter : %d\n";
// The separator is part of the format, so a list printed with it ends in a comma and a space. %lf
// keeps six decimals: 0.5 as c[1] prints " c[1] = 0.500000, ", and a value of 1e-7 prints as
// 0.000000.
inline constexpr char kEchoConditionParam[] = " c[%d] = %lf, ";
inline constexpr char kEchoObserved[] = "x[i]'s observed are ";
// The condition comes first, then its count of points. Both are int, so the compiler does not
// notice a swap: 2 and 12 mean 12 points under condition 2.
inline constexpr char kEchoPoints[] = "Data Points under Condition (%d) : %d\n";

// Calculation domain and initial values.
inline constexpr char kForCondition[] = "For condition[%d]\n";
inline constexpr char kInitialT[] = "  Initial t ? ";
inline constexpr char kFinalT[] = "  Final t   ? ";
inline constexpr char kComputingInterval[] = "  Computing interval ? ";
inline constexpr char kInitialXNote[] =
    "If inititial x[i]'s must be calculated, set 99999 as the x[i]'s.\n";
// This differs from kForCondition by the space in front and the one before the bracket: condition
// 2 prints " For condition [2]" here and "For condition[2]" there. Merging the two would change
// the dialog's output.
inline constexpr char kForConditionX[] = " For condition [%d]\n";
inline constexpr char kInitialX[] = "  Initial x[%d] = ";

// Convergence, damping, loops, parameters.
inline constexpr char kConvergenceHeader[] = "Convergence Condition :\n";
// This is plain text, not a format: its percent signs are single, and printf would take "% ," as
// the start of a conversion. It has to be printed with say_text, as the ask functions do with
// their prompts.
inline constexpr char kConvergenceChoice[] =
    "  1) Standard (delta s.s < 0.001% , p[i] < 0.01%) , 2) User's set.  ";
// The single percent sign makes this plain text too, and so it is with kDeltaP. The answer is a
// percentage, so 0.001 means a relative change of 0.00001.
inline constexpr char kDeltaSs[] = "Delta ss (%) = ";
inline constexpr char kDeltaP[] = "Delta p[i] (%) = ";
inline constexpr char kDampingFactor[] = "Set damping factor (Standerd value = 1)  ";
inline constexpr char kMaximumLoop[] = "Maximum Loop (Standard = 100) : ";
inline constexpr char kInitialP[] = "Initial p[%d] = ";

// Menu and change question.
inline constexpr char kMenu[] =
    "\nAnother method(0,1,2) or Output results(3) or Graphic data(4) or End(5)  ";
inline constexpr char kChange[] =
    "\nChange from Calc.Domain(1) or Initial x(2) or Initial Parameter(3)  ";

// Estimation loop.
inline constexpr char kInitialSs[] = "Initial ss = %-g\n\n";
inline constexpr char kFailSmaller[] = "\n(Loop %d)\nFail to find smaller ss.\n\n";
// The same sentence as kNoSmaller with a line break in front, so using one for the other moves the
// output by a line.
inline constexpr char kNoSmallerFirst[] = "\nPresent computation gives no smaller ss.\n";
inline constexpr char kNoSmaller[] = "Present computation gives no smaller ss.\n";
// The wording differs from kStopLoopMaximum ("under ... Conditions" against "in ... Condition"),
// which lets a reader of the output tell the two kinds of stop apart.
inline constexpr char kStopNonConvergent[] =
    "Stop under Non-convergent Conditions.\nPresent Status ;\n";
// The limit is written out in the text with no conversion to fill, so the message does not follow
// when the limit itself changes.
inline constexpr char kLambdaLimit[] = "\nLamda exceeds limit value (1000000).\n";
inline constexpr char kLoopMaximum[] = "\nPresent computation exceeds loop maximum.\n";
inline constexpr char kStopLoopMaximum[] =
    "Stop in Non-convergent Condition.\nPresent Status ;\n";

// Progress printout.
inline constexpr char kLoop[] = "Loop %d";
// kLoop ends without a line break, so this note or kTooLargeLambda can follow it on the same line,
// as in "Loop 4(Non smaller ss)".
inline constexpr char kNonSmaller[] = "(Non smaller ss)";
inline constexpr char kTooLargeLambda[] = "(Too large lamda)";
// Without a field width the minus flag has no effect, so %-g prints as %g does: six significant
// digits without trailing zeros. 0.123456789 appears as 0.123457, so a value copied from the
// output and typed back is not exactly the one the fit held.
inline constexpr char kLoopP[] = "p[%d] = %-g\n";
inline constexpr char kLoopSs[] = "ss = %-g\n";

// Final report.
inline constexpr char kOutputOn[] = "Output on 1) Console or 2) Disk  ";
inline constexpr char kFileName[] = "File name  :  ";
inline constexpr char kDots[] = "\n.......\n";
// Both arguments are strings, so a swap compiles. The second is a method name such as kMe[2],
// which gives "by Marquardt method".
inline constexpr char kReportHead[] = "\n* %s * by %s method\n";
inline constexpr char kIteration[] = "Iteration : %d\n";
// The leading spaces put the colon under that of kIteration.
inline constexpr char kAic[] = "      AIC : %-g\n";
inline constexpr char kFullRank[] = "Full rank parameter.\n";
inline constexpr char kRankDeficiency[] = "Found rank deficiency.\n";
// One piece of a sentence that kAreNormal closes. Parameters 1 and 3 give "p[1] ,p[3] ,are
// normal."; the comma belongs to each piece, so it also stands before "are".
inline constexpr char kNormalP[] = "p[%d] ,";
inline constexpr char kAreNormal[] = "are normal.\n";
// An s.d. of 0 here may stand for one that is not determined, for a parameter outside the rank.
// kProfileNoSd and kRankConditional say so on standard error, because the report line itself stays
// as it is.
inline constexpr char kFinalP[] = "Final p[%d] = %-g  s.d. = %-g\n";
inline constexpr char kFinalSs[] = "Final s.s. = %-g\n\n";
inline constexpr char kTableChoice[] = "1) Print Data Table     2) Next Step  ";
inline constexpr char kTableHead[] = "\n   Calculated x[i] (Observed x[i])\n";
inline constexpr char kTableT[] = " t";
// A heading cell is 16 characters wide for a one-digit index, while a cell of kTableValue grows
// with its numbers: 1.5 and 1.48 print "1.5(1.48)  ", 11 characters. The columns therefore line up
// only roughly.
inline constexpr char kTableX[] = "    x[%d]        ";
inline constexpr char kTableCond[] = "c[%d] = %-g\n";
inline constexpr char kTableTime[] = "%-g  ";
// The calculated value comes first and the observed one in parentheses, in the order kTableHead
// announces. Both are doubles, so the compiler does not catch a swap.
inline constexpr char kTableValue[] = "%-g(%-g)  ";

// Graphic data output.
inline constexpr char kGraphicHead[] = "Graphic Data Output.\n\n";
inline constexpr char kSetParameter[] = "\nSet parameter for simulation\n";
inline constexpr char kParasetP[] = " p[%d] = ";
inline constexpr char kOptimizedOrGiven[] =
    "Optimized results(1)  Calc.with given parameters(2)  ";
inline constexpr char kWhichX[] = "Which x(i) do you select (1,2,3...) ?  ";
inline constexpr char kUndefinedObs[] = "Obs(%d) is Undefined Obs. !\n";
inline constexpr char kConditionNo[] = "Condition No.  ";
inline constexpr char kOutputInterval[] = "Output interval (Computing interval:%lf) : ";
inline constexpr char kWithObserved[] = "\n1) With observed data 2) Calculated data only : ";
// The file name is filled in by format(). A percent sign in the name then comes out unchanged,
// because say_text does not interpret the finished prompt.
inline constexpr char kOnFile[] = "1) On file[%s]  2) Another file : ";
inline constexpr char kEndOrOther[] = "\n1) End of output  2) Other output : ";
inline constexpr char kEndOfFileOut[] = "\n\nEnd of File Out.\n";
// The trailing space separates the values of a line. With six significant digits 1000.001 is
// written as 1000, so values that lie close together can become equal in the output.
inline constexpr char kGraphicValue[] = "%-g ";

// The trap.
inline constexpr char kMathBreak[] = "\nMathematical error. Break.\n";
inline constexpr char kStartAgain[] = "\nError. Start again with different conditions.\n";
// On standard error, after the trap's report of a model's call: the
// function and the parameters it failed at ("p[1] = 0.3, p[2] = -1.2").
inline constexpr char kTrapParameters[] = "The model's %s failed at %s.\n";

// Answers the program cannot use, and files it cannot use.  These are the
// program's own additions to the dialog; none of them changes what a valid
// answer script sees.
inline constexpr char kNotANumber[] = "Not a number: %s\n";
// ask_int_in fills in its two limits, which are both allowed answers. Input::integer saturates, so
// 4294967298 becomes 2147483647 and is refused for the range 1 to 3, where wrapping would have
// turned it into a valid 2.
inline constexpr char kRange[] = "Type a number from %d to %d.\n";
// The end of the input names the question that awaited an answer: its
// prompt, and the condition it was asked for.
inline constexpr char kInputEnded[] = "Input ended before End, at the question \"%s\".\n";
// For an InputEnded whose condition() is not 0; kInputEnded serves the others. The question has
// lost only its outer white space, so kFinalT in condition 2 is quoted as "Final t   ?" with its
// inner spaces.
inline constexpr char kInputEndedForCondition[] =
    "Input ended before End, at the question \"%s\" for condition %d.\n";
// %zu needs a std::size_t such as Input::kMaxAnswer. The limit itself is still allowed: token()
// throws only above it, so an item of 65536 bytes is read and one of 65537 ends the input.
inline constexpr char kAnswerTooLong[] =
    "Input ended before End: an answer is longer than %zu bytes.\n";
inline constexpr char kDataFileProblem[] = "Data file %s : %s\n";
// For a file that could not be opened. A failure after the opening is told by kCannotWriteFile
// instead, which adds that the file is incomplete.
inline constexpr char kCannotWrite[] = "Cannot open %s for writing.\n";
inline constexpr char kUnreachablePoint[] =
    "Data point %d of condition %d (t = %-g) is not reached by the calculation domain.\n";
inline constexpr char kNoObservedData[] = "There are no observed data to fit.\n";
inline constexpr char kNoResults[] = "There are no estimation results yet.\n";

// The command line, the results file and the integration check.  All of it
// goes to standard error, or to standard output only for --help and
// --version, which end the program before the dialog starts.
inline constexpr char kUsage[] =
    "Usage: %s [--results FILE] [--fix LIST] [--profile[=LIST]] [--log LIST|all]\n"
    "       [--sigma=known|estimated] [--data-steps=truncate|nearest] [--threads N]\n"
    "       [--help] [--version] < ANSWERS\n";
inline constexpr char kTryHelp[] = "Try '%s --help' for more information.\n";
// The first argument is the name of the program, as in the other command-line errors that begin
// with "%s: "; the offending text follows it.
inline constexpr char kStrayArgument[] = "%s: unexpected argument '%s'\n";
// This is a format with five arguments, in this order: the model's name, its equations and
// parameters as int, and the name of the manual page twice. A literal percent sign added to the
// text must be doubled. Figures such as 256 threads and 1e-9 of a step are plain text here and do
// not follow a change elsewhere.
inline constexpr char kHelp[] =
    "Fits the rate constants of the %s model (%d equations, %d parameters) to\n"
    "observed time courses.  The dialog asks everything on standard output and\n"
    "reads the answers from standard input, typed or from an answer file.\n"
    "\n"
    "Options:\n"
    "  --results FILE  append one JSON line per estimation that reaches its final\n"
    "                  report to FILE (JSON Lines); the dialog is unchanged\n"
    "  --fix LIST      hold the parameters of LIST (numbers, e.g. 3 or 2,5) at their\n"
    "                  typed initial values in every fit and fit the others\n"
    "  --profile[=LIST]\n"
    "                  after every fit, the profile-likelihood interval and the\n"
    "                  identifiability of the parameters of LIST (default: every\n"
    "                  determined free one), on standard error and in the results\n"
    "  --log LIST|all  fit the parameters of LIST (e.g. 1,2,4) as ln p, or with\n"
    "                  'all' those the model says cannot be negative: their steps\n"
    "                  and finite differences act on ln p, and they stay positive;\n"
    "                  their initial values must be above 0\n"
    "  --sigma=known   the s.d. in the data file (weight type 3) are the known\n"
    "                  errors of the measurements: the record's intervals and the\n"
    "                  profiles use (J^T J)^-1 without the factor ss/(tn - n) and\n"
    "                  the normal and chi-square quantiles (--sigma=estimated:\n"
    "                  the default)\n"
    "  --data-steps=nearest\n"
    "                  a data time within 1e-9 of a step's length of a step is\n"
    "                  compared with the state at that step; others, and every\n"
    "                  time by default (--data-steps=truncate), with the state at\n"
    "                  the last step before it: time / interval truncated\n"
    "  --threads N     run the parallel passes on up to N threads (1: one thread;\n"
    "                  above 256, 256)\n"
    "  --help          print this help and exit\n"
    "  --version       print the program, its version and its model, and exit\n"
    "\n"
    "Environment:\n"
    "  VORNAK_THREADS  number of threads, when --threads is not given\n"
    "  OMP_NUM_THREADS its first element, when neither is given\n"
    "                  Without any of them: the processors the process may use\n"
    "                  (its affinity mask and cgroup CPU quota).  A value that is\n"
    "                  not a whole number from 1 is ignored with a line on\n"
    "                  standard error; above 256 threads, 256.\n"
    "  OMP_WAIT_POLICY ACTIVE: idle threads spin; PASSIVE: they sleep at once;\n"
    "                  unset: they spin at most 50 microseconds, then sleep\n"
    "\n"
    "Exit status: 0 at End; 1 when the answers end before End, or at End when\n"
    "an output file (report, graphic data, results) was not written in full;\n"
    "2 for a wrong command line or a results file that cannot be opened or is\n"
    "refused; 128+N when signal N (SIGINT, SIGTERM, SIGHUP) stopped the run.\n"
    "\n"
    "Manual: man %s (in the build folder: man -l man/%s.1).\n"
    "Documents: README.md and doc/ in the source tree, share/doc/vornak when\n"
    "installed; doc/dialog.md (the dialog and the data file), doc/results.md\n"
    "(the results file, every key), doc/profiles.md, doc/batches.md (many fits)\n"
    "and doc/engine.md (threads).\n";
inline constexpr char kVersion[] = "%s %s\nmodel: %s (m = %d equations, n = %d parameters)\n";
// The option's name is an argument without its dashes, so one text can serve several list options.
// The program's name, "fix", "2,2" and 4 give "--fix 2,2: expected parameter numbers from 1 to 4",
// where the repeated 2 is the error.
inline constexpr char kBadList[] =
    "%s: --%s %s: expected parameter numbers from 1 to %d separated by commas, each once\n";
inline constexpr char kFixAll[] =
    "%s: --%s %s: at least one of the %d parameters must stay free\n";
// A number read from the front of an answer that goes on.
inline constexpr char kReadAsComma[] =
    "The answer \"%s\" is read as %s; a decimal point is '.', and what follows the comma is read by the next question.\n";
// warn_glued passes the whole item, the part taken and the rest. "5abc" gives: The answer "5abc"
// is read as 5; "abc" is read by the next question. Each part goes through shown(), so one longer
// than 60 bytes is cut to 57 and three dots. kReadAsComma takes only the first two.
inline constexpr char kReadAsRest[] =
    "The answer \"%s\" is read as %s; \"%s\" is read by the next question.\n";
// The counterpart of kFixAll for the number of parameters typed in the dialog: a list that leaves
// some of the model's parameters free can still hold every one of a smaller fit.
inline constexpr char kFixAllInDialog[] =
    "%s: --fix %s holds every one of the %d parameters the dialog gives; at least one must stay free\n";
inline constexpr char kProfileFixed[] = "%s: --profile: p[%d] is held by --fix\n";
inline constexpr char kBadSigma[] = "%s: --sigma %s: expected 'known' or 'estimated'\n";
inline constexpr char kBadDataSteps[] =
    "%s: --data-steps %s: expected 'truncate' or 'nearest'\n";
// The option is dropped and the run goes on, since only weight type 3 brings an s.d. that could be
// taken as known.
inline constexpr char kSigmaIgnored[] =
    "--sigma=known is ignored: weight type %d gives no s.d. of the measurements (weight type 3 does).\n";
// Separate from kBadList because --log also accepts the word 'all', which the message has to
// offer.
inline constexpr char kBadLogList[] =
    "%s: --log %s: expected 'all' or parameter numbers from 1 to %d separated by commas, each once\n";
inline constexpr char kLogAllNone[] =
    "%s: --log all: the %s model marks no parameter as one that cannot be negative\n";
// A listed number above the fit's count is dropped without ending the run: 5 in a fit of 4
// parameters prints "parameter 5 is ignored: the fit has 4 parameters". kFixIgnored does the same
// for --fix.
inline constexpr char kLogIgnored[] =
    "--log: parameter %d is ignored: the fit has %d parameters.\n";
// The value is passed as finished text, so the caller chooses its digits. Zero is refused as well
// as negative values, because ln p has no finite value there.
inline constexpr char kLogNotPositive[] =
    "%s: --log: the initial value of p[%d] is %s; a parameter fitted as ln p must start above 0\n";
inline constexpr char kFixIgnored[] =
    "--fix: parameter %d is ignored: the fit has %d parameters.\n";
// The profiles after a fit's report (--profile), on standard error.
inline constexpr char kProfileHead[] =
    "Profile likelihood, 95 %%: ss = %-g, threshold %-g above it (tn - n = %d, F = %-g)\n";
// Two numbers are enough here, against four in kProfileHead: with known s.d. the threshold depends
// on neither tn - n nor F. The doubled percent sign prints as one.
inline constexpr char kProfileHeadKnown[] =
    "Profile likelihood, 95 %%: ss = %-g, threshold %-g above it (s.d. known, chi-square 1)\n";
// An int and a double are followed by five strings. The Wald interval brings its own brackets, as
// kProfileRange makes them, while those of the profile stand in this line. The profile's ends are
// strings, so an end that is not a number can be given in words. The last string follows without a
// space, which fits kProfileProvisional or an empty text.
inline constexpr char kProfileLine[] = "  p[%d] = %-g  Wald %s  profile [%s, %s]  %s%s\n";
inline constexpr char kProfileRange[] = "[%-g, %-g]";
inline constexpr char kProfileProvisional[] = " (provisional)";
inline constexpr char kProfileNot[] = "  p[%d] = %-g  cannot be profiled: %s\n";
inline constexpr char kProfileNoSd[] =
    "  p[%d]: outside the rank, its s.d. is not determined (not 0, as the report prints it)\n";
inline constexpr char kProfileWhy[] = "  p[%d]: not determined: %s\n";
// The kWhy texts have no capital, full stop or line break, so that they can stand after the colon
// of kProfileNot or kProfileWhy, which end the line themselves.
inline constexpr char kWhyNoDof[] = "tn - n <= 0, no degrees of freedom";
inline constexpr char kWhyOutsideRank[] = "it is outside the rank";
inline constexpr char kWhyNoScale[] = "its s.d. or the threshold is not a positive number";
inline constexpr char kWhyZero[] = "its fitted value is 0, on neither side of zero";
// The counts are of sides, the lower and the upper one of an interval, not of parameters.
inline constexpr char kProfileNoMemory[] =
    "Out of memory in the profiles: %d of %d sides ended no_memory; their profiles are "
    "incomplete.\n";
inline constexpr char kProfileBandNoMemory[] =
    "Out of memory for the band of the profiles: the record's profiles have no band.\n";
// Ends in "; " because kWhyStepNone or kWhyStepFine completes it: "at p[2] = 0.5 the computing
// interval is not fine enough; no interval down to 1/64 of it is fine enough". kWhyStepNotFinite
// is built the same way.
inline constexpr char kWhyStep[] =
    "at p[%d] = %-g the computing interval is not fine enough; ";
inline constexpr char kWhyStepNotFinite[] = "at p[%d] = %-g the refit is not finite; ";
inline constexpr char kWhyStepNone[] = "no interval down to 1/%lld of it is fine enough";
// Takes a finer interval as text, for example from kFinerInterval: "0.005 (1/2 of the one given)
// would be fine enough".
inline constexpr char kWhyStepFine[] = "%s would be fine enough";
// A finer computing interval: of every condition, or of one.
inline constexpr char kFinerInterval[] = "%-g (1/%lld of the one given)";
// Gives only a fraction, since the conditions may have different computing intervals and no single
// value would hold for each of them.
inline constexpr char kFinerIntervals[] = "1/%lld of each condition's interval";
// The arguments are the parameter, the lower ss, the fit's ss and the joined parameter values. A
// profile holds one parameter and refits the others, so at a true minimum it cannot go below the
// fit: 1.8 against 2.1 shows that the fit stopped short. The fit's own figures are kept.
inline constexpr char kProfileBetter[] =
    "Warning: the profile of p[%d] found ss = %-g, below the fit's %-g, at p = (%s): the fit "
    "was not at the optimum; the profiles keep the fit's ss and threshold, and their "
    "verdicts are provisional.\n";
inline constexpr char kResultsOpenFailed[] = "%s: cannot open results file %s: %s\n";
// The text promises that the file is as it was before the record, so it fits only once a partly
// written record has been taken back.
inline constexpr char kResultsWriteFailed[] =
    "Cannot write results to %s: %s; this record is missing (the file is as it was "
    "before it).\n";
inline constexpr char kResultsNoMemory[] =
    "Out of memory for the results record: this record is missing from %s.\n";
// The last %s follows "is", so it needs a phrase with its article, such as "a directory".
inline constexpr char kResultsKind[] =
    "%s: the results file %s is %s: it must be a regular file or /dev/null.\n";
inline constexpr char kResultsNotRecords[] =
    "%s: the results file %s holds something else: its first line is not a JSON object.\n";
// Records are appended to the results file, so one that is also the answer script would grow while
// it is being read, and a record could be taken for answers.
inline constexpr char kResultsIsStdin[] =
    "%s: the results file %s is the answer script on standard input.\n";
inline constexpr char kOutputLockWait[] =
    "Waiting for the lock on %s: another run is writing graphic data to it.\n";
inline constexpr char kResultsLockWait[] =
    "Waiting for the lock on the results file %s: another run is writing to it.\n";
// Giving up costs only this record. The last argument is the waiting time in whole seconds, as an
// int.
inline constexpr char kResultsLockGaveUp[] =
    "The results file %s stayed locked for %d s: this record is missing from it.\n";
// JSON Lines holds one record per line. Without the added break the new record would join the cut
// one, and neither could be read; with it only the cut line is lost. The line number is a long
// long.
inline constexpr char kResultsBrokenLine[] =
    "Warning: line %lld of the results file %s is cut off (it has no line break at its "
    "end); a line break is added before the next record.\n";
// Two names are given, the one typed and that of the results file, because different paths can
// lead to the same file and the typed one alone would not explain the refusal.
inline constexpr char kIsResultsFile[] =
    "%s is the results file %s: it is not written over; choose another name.\n";
inline constexpr char kDataIsResultsFile[] =
    "%s is the results file %s: it is not read as observed data; choose another name.\n";
// Only one name is given here: the script arrives on standard input, so there is no second name to
// show.
inline constexpr char kIsAnswerScript[] =
    "%s is the answer script on standard input: it is not written over; choose another "
    "name.\n";
// A label for the first %s of kProgressLine, which adds the rest: "integration check: 40%  0:05".
inline constexpr char kProgressCheck[] = "integration check";
inline constexpr char kProgressBands[] = "bands of the curves";
// Built from other texts: the first %s takes kCheckNotFinite or the formatted kNotFiniteWhat, the
// last one kNotFiniteInterval or kNotFiniteNoInterval. One result ends in "not finite in condition
// 2, at t = 5; a computing interval of 0.01 keeps it finite there."
inline constexpr char kNotFinite[] =
    "Warning: %s: the integration first is not finite in condition %d, at t = %g; %s.\n";
// For a case where no condition or time can be named. The interval texts do not fit here, as their
// "there" would refer to nothing.
inline constexpr char kNotFiniteNoWhere[] = "Warning: %s.\n";
// This has a conversion of its own, so it is formatted before it is put into another message. ss
// then shows as nan or inf when it is not finite.
inline constexpr char kNotFiniteWhat[] =
    "the fit ended with values that are not finite (ss = %g), not a result";
inline constexpr char kNotFiniteInterval[] = "a computing interval of %s keeps it finite there";
inline constexpr char kNotFiniteNoInterval[] =
    "no computing interval down to 1/%lld of the one given keeps it finite there";
inline constexpr char kCheckNotFinite[] = "the values at the final parameters are not finite";
// The second number is the first divided by the RMS weighted residual: a change of 0.02 against a
// residual of 0.1 is reported as 0.2 times. This tells whether the integration error matters
// beside the scatter of the data.
inline constexpr char kCoarseInterval[] =
    "Warning: the computing interval is not fine enough: halving it changes a "
    "weighted calculated value by %g, %g times the RMS weighted residual; "
    "the largest change is in condition %d.\n";
// Under weight type 3, a sum of squares far above its chi-square (upper
// tail below 0.001): sqrt(ss/dof), ss, dof, the tail ("p = 1.2e-05").
inline constexpr char kFarFromSd[] =
    "Warning: the residuals are %.3g times larger than the stated s.d. of the data "
    "(chi-square %g on %d degrees of freedom, %s): the fit may be at a local minimum, "
    "or the model or the s.d. may be wrong.\n";
// A sum of squares far below its chi-square (upper tail above 0.999):
// sqrt(ss/dof), ss, dof, the lower tail ("p = 1 - 8e-164").
inline constexpr char kBelowSd[] =
    "Warning: the residuals are only %.3g times the stated s.d. of the data "
    "(chi-square %g on %d degrees of freedom, %s): the stated s.d. are likely too large, "
    "and intervals that take them as known too wide.\n";
// Under --sigma=known, after every fit: which s.d. the intervals use.
inline constexpr char kSigmaKnownSd[] =
    "Note: the report's s.d. are scaled by sqrt(ss/(tn - n)) = %.3g; the results record's "
    "intervals, its bands and the profiles (--sigma=known) take the file's s.d. as the "
    "measurement errors, without that factor.\n";
// Parameters that end below zero where the model says they cannot be
// negative: their values ("p[3] = -0.0055893", joined) and their names.
inline constexpr char kNegativeForbidden[] =
    "Warning: the fit ends with %s below zero, but the model's %s cannot be negative: the "
    "fit may be at a local minimum, or the model wrong.\n";

// A free parameter on the log scale that ends where exp(ln p) is not a
// normal double: its number, its value, "lower" (0 or subnormal) or
// "upper" (infinite).
inline constexpr char kLogUnbounded[] =
    "Warning: p[%d], fitted as ln p, ends at %g, outside the range where exp(ln p) is a "
    "normal double: the data put no %s bound on it, and it is not determined.\n";
// A rank below the free count: the free parameters the factorisation left
// out ("p[5] and p[6]"), then "it" or "those", "its own is" or "their own are".
inline constexpr char kRankConditional[] =
    "Warning: the fit's rank leaves out %s: the report's s.d. of the other free parameters "
    "hold only with %s fixed, and %s not determined (the report prints 0).\n";
// A fit that ends at a loop's limit: its report's s.d. are those of the
// factorisation before its last step; the method's words (Marquardt's
// damping rows, or none).  The same with a results record or without.
inline constexpr char kSdNotConverged[] =
    "Warning: the fit did not converge: the report's s.d. are those of its last "
    "factorisation, made before its last step%s, not those at the final parameters "
    "without damping; the results record (--results FILE) gives those as sd_undamped.\n";
// The leading space joins this to "its last step" in kSdNotConverged; an empty text in its place
// leaves no gap before the comma.
inline constexpr char kSdNotConvergedMarquardt[] = " with Marquardt's damping rows";

// Output that could not be written.  On standard error: standard output
// stays what the dialog prints.
inline constexpr char kCannotWriteFile[] = "Cannot write %s: %s. The file is incomplete.\n";
// A cause for kCannotWriteFile that no system error supplies: an open file can still be written
// after its name was removed or given to another file, so the writes succeed while the path no
// longer leads to the output.
inline constexpr char kFileGone[] = "it no longer names the file being written";
inline constexpr char kCannotWriteStdout[] = "Cannot write standard output: %s\n";

// Why a record's covariance of a run that did not converge has parameters
// without statistics (the record's covariance_note).
inline constexpr char kUndampedRankDeficient[] =
    "the undamped factorisation at the final parameters is rank-deficient";
inline constexpr char kUndampedTrap[] =
    "the sensitivity pass at the final parameters met a mathematical error";
inline constexpr char kUndampedMemory[] =
    "no memory for the sensitivity pass at the final parameters";

// The labels of the record's bands.
inline constexpr char kBandConfidenceLabel[] = "95 % confidence, linearised";
// The band labels are plain texts with a single percent sign, not formats. As a format, "% p"
// would be read as a pointer conversion with no argument to match it.
inline constexpr char kBandPredictionLabel[] = "95 % prediction";
inline constexpr char kBandProfilesLabel[] = "95 % confidence, from profiles (inner)";
// Why a record has no linearised band and no prediction intervals (the
// `reason` of its `bands`).
inline constexpr char kBandsRankDeficient[] =
    "the rank of the fit is below the number of free parameters";
inline constexpr char kBandsNoCovariance[] = "the covariance of the free parameters is not known";
// The residual variance divides by tn - free, so 6 data values and 6 free parameters leave nothing
// to divide by. Parameters held by --fix are not among the free ones.
inline constexpr char kBandsNoDof[] =
    "there are no degrees of freedom left for the residual variance (tn - free <= 0)";
inline constexpr char kBandsNoCurves[] = "the curves at the final parameters were not made";
inline constexpr char kBandsNoValues[] =
    "the model's values at the data points were not made";
// The fit itself may be sound when this appears: a small step away from the final parameters can
// lead a guarded function out of its domain.
inline constexpr char kBandsTrap[] =
    "an integration at perturbed parameters met a mathematical error";
inline constexpr char kBandsNotFinite[] =
    "an integration at perturbed parameters is not finite";
inline constexpr char kBandsMemory[] = "no memory for the integrations at perturbed parameters";

// A run stopped by SIGINT, SIGTERM or SIGHUP: one line on standard error,
// what ran and what each file being written holds.
inline constexpr char kStopped[] = "%s: stopped by %s (running: %s); ";
// The kStopHolds texts start with a space because the name of the file stands before them. After
// kStopped this reads "...; out.txt holds the whole report".
inline constexpr char kStopHoldsReport[] = " holds the whole report";
inline constexpr char kStopHoldsNothing[] = " holds nothing yet";
// The count is a long long, and the string is empty for 1 and "s" otherwise: " holds 1 complete
// line", " holds 12 complete lines".
inline constexpr char kStopHoldsLines[] = " holds %lld complete line%s";
// "Of this run" matters because the results file is appended to: records of earlier runs may stand
// before these and are not counted.
inline constexpr char kStopHoldsRecords[] = " holds %lld complete record%s of this run";
// Takes the place of a file's name and what it holds, so it has no leading space.
inline constexpr char kStopNoFile[] = "no file was being written";
// Goes behind one of the counts: " holds 12 complete lines so far, but its last write did not end
// and it may be cut there".
inline constexpr char kStopNotFlushed[] =
    " so far, but its last write did not end and it may be cut there";
inline constexpr char kActivityDialog[] = "the dialog";
inline constexpr char kActivityRecord[] = "a results record, written whole first";
inline constexpr char kActivityLockWait[] = "waiting for the lock on the results file";

// At End, when some output was not written in full (exit status 1).
inline constexpr char kMoreFiles[] = " and %lld more file%s";
// The string takes the file names, which kMoreFiles can shorten: "a.txt and 2 more files". By
// kHelp such a run ends with exit status 1 even though the dialog reached End.
inline constexpr char kOutputIncomplete[] =
    "Not every output was written in full: %s (see the messages above).\n";

// The progress line on a terminal's standard error: what runs, percent done,
// minutes and seconds so far.
inline constexpr char kProgressLine[] = "%s: %d%%  %lld:%02lld";
inline constexpr char kProgressIntegration[] = "integration pass";
inline constexpr char kProgressSensitivity[] = "sensitivity pass";
inline constexpr char kProgressGraphic[] = "graphic data";
// There is no space before %s, so the inserted text brings its own: " p[2]" gives "profile of
// p[2]".
inline constexpr char kProgressProfile[] = "profile of%s";
inline constexpr char kProgressProfiles[] = "profiles of%s";

// Points that the sampling cannot reach, named as soon as a condition's
// calculation domain has been typed; the domain is then asked again when
// another one can reach them.
inline constexpr char kPointBeyondFinal[] =
    "Data point %d of condition %d (t = %-g) is beyond the final time: "
    "make Final t larger than %s.\n";
// One line for a run of points. Points 8 to 10 of condition 2 go with a count of 3 and the time of
// point 8. The four int arguments are first, last, condition and count, an order the compiler
// cannot check.
inline constexpr char kPointsBeyondFinal[] =
    "Data points %d to %d of condition %d (%d points, the first at t = %-g) are beyond the "
    "final time: make Final t larger than %s.\n";
inline constexpr char kPointsMore[] =
    "  and %d more data point%s of condition %d for the causes above.\n";
// A step has one state, so two points cannot share it. With an interval of 0.5 the times 1.1 and
// 1.3 are 2.2 and 2.6 steps, and both truncate to step 2. The last two times are the earlier
// point's and this one's.
inline constexpr char kPointSameStep[] =
    "Data point %d of condition %d (t = %-g) is in the same step as the point before it: "
    "the computing interval %-g puts t = %-g and t = %-g in one step.\n";
// Kept apart from kPointSameStep because the remedy differs: no computing interval puts a point
// after one with a later time, only the data file can be corrected.
inline constexpr char kPointOutOfOrder[] =
    "Data point %d of condition %d (t = %-g) is out of order: it does not come after "
    "t = %-g; put the points in time order in the data file.\n";
inline constexpr char kPointBeforeStart[] =
    "Data point %d of condition %d (t = %-g) is before the initial time (data times count "
    "from it); correct the data file.\n";
inline constexpr char kPointNoTime[] =
    "Data point %d of condition %d (t = %-g) has a time that no calculation reaches; "
    "correct the data file.\n";
// Here the interval must grow, while kPointBeyondAnyFinal asks for a smaller one. If 1000 steps
// were the cap, an interval of 0.01 would span 10 time units, and a point at 25 would need at
// least 0.025.
inline constexpr char kPointStepCap[] =
    "Data point %d of condition %d (t = %-g) lies beyond the %d steps a condition can take "
    "with the computing interval %-g: make the computing interval at least %s.\n";
// Changing Final t or the interval would not help: the sum of the initial time and the data time
// already overflows a double.
inline constexpr char kPointUnreachable[] =
    "Data point %d of condition %d (t = %-g) cannot be reached: Initial t plus its time is "
    "beyond the largest number; correct the data file.\n";
inline constexpr char kPointBeyondAnyFinal[] =
    "Data point %d of condition %d (t = %-g) is beyond the final time, and the computing "
    "interval %-g reaches it only beyond the largest number: make the computing interval "
    "smaller.\n";
// Such an answer gets past ask_real, because strtod accepts "inf" and "nan" as numbers. The value
// then prints as inf or nan.
inline constexpr char kFinalNotFinite[] =
    "Final t of condition %d is not a finite number (%-g), so its calculation domain takes "
    "no steps: make Final t a number larger than %s.\n";
// No point is named, since the cause lies in the typed domain, such as an interval of 0, and not
// in the data.
inline constexpr char kDomainReachesNone[] =
    "The calculation domain of condition %d reaches none of its data points: Initial t must "
    "be a finite number and the computing interval a positive one.\n";

// Warnings on standard error: the dialog goes on as it stands, but a result
// would not be what it seems.
inline constexpr char kWarnOffStep[] =
    "Warning: condition %d has %d data point%s off the computing steps; a point is compared "
    "with the state at the last step before its time:\n";
// The times are strings, so the caller can give enough digits to tell two close times apart, which
// %-g with its six digits might not. With an interval of 0.5 a point at 1.3 is compared with the
// state at 1.
inline constexpr char kWarnOffStepPoint[] = "  t = %s is compared with the state at t = %s\n";
// For an initial time other than 0: data times count from it, so with Initial t = 10 a data time
// of 1.3 is model time 11.3.
inline constexpr char kWarnOffStepPointT0[] =
    "  t = %s (model time %s) is compared with the state at t = %s\n";
// Takes the same arguments as kWarnOffStep. The tolerance is there for rounding: in doubles 0.3 /
// 0.1 is just below 3, which truncates to step 2, while the nearest rule takes step 3.
inline constexpr char kWarnOffStepNearest[] =
    "Warning: condition %d has %d data point%s off the computing steps; with "
    "--data-steps=nearest a point is compared with the state at the last step before its "
    "time unless it lies within 1e-9 of a step's length of a step:\n";
inline constexpr char kWarnOffStepMore[] = "  and %d more\n";
// Two counts are given because the option does not help a point that lies truly between steps,
// such as 1.3 on an interval of 0.5.
inline constexpr char kWarnOffStepNearestHint[] =
    "  Or run with --data-steps=nearest, which compares a time within 1e-9 of a step's "
    "length of a step with the state at that step (%d of the %d here).\n";
// For data times 0.75 and 2 an interval of 0.25 serves: they fall on steps 3 and 8 exactly.
inline constexpr char kWarnOffStepHint[] =
    "  Use a computing interval that divides the data times, for example %s.\n";
// The first string is the interval to type, the second the plain decimal value it replaces. 0.1 is
// such a value: its double lies slightly above it, so 0.3 / 0.1 stays below 3 and truncates to 2.
inline constexpr char kWarnOffStepHintBinary[] =
    "  Use a computing interval that divides the data times, for example %s (typed so: "
    "%s itself is stored a little above its decimal value, and the times would fall just "
    "short of its steps).\n";
inline constexpr char kWarnOffStepHintNone[] =
    "  Use a computing interval that divides the data times.\n";
inline constexpr char kWarnNoSteps[] =
    "Warning: the calculation domain of condition %d takes no steps (Initial t = %-g, "
    "Final t = %-g, computing interval %-g): a simulation of it writes no values.\n";
// The model's own counts come first, then the typed ones. They are four int arguments, so an
// exchange would go unnoticed by the compiler and blame the wrong side.
inline constexpr char kWarnModelCounts[] =
    "Warning: this program's model has %d equations and %d parameters; the counts typed "
    "are %d and %d, and the results will not be those of the model.\n";
inline constexpr char kWarnStoppedRun[] =
    "Warning: the last run was abandoned before its final report; these are the parameters "
    "at which it stopped, not a fitted result.\n";
inline constexpr char kOverwriteData[] =
    "%s is the observed-data file %s: it is not written over; choose another name.\n";
inline constexpr char kDataDirectory[] =
    "Data file %s : the directory %s cannot be entered.\n";
inline constexpr char kNumberAsDataFile[] =
    "The answer \"%s\" is read as the name of a data file: after %s was refused the name is "
    "asked again, and the answers that follow are read as names until one names a file that "
    "can be read; correct %s, or name another file there.\n";
inline constexpr char kDataFileLine[] = "Data file %s, line %d: %s.\n";
inline constexpr char kDataFileCause[] = "  Likely cause: %s.\n";
inline constexpr char kDataTooLarge[] =
    "Data file %s : too large: %lld bytes, more than the memory left can hold.\n";
// The two strings after the count must agree with it: an empty one and "is" for 1, "s" and "are"
// for more. The count is a std::size_t, the type Input::items_left() returns.
inline constexpr char kWarnLeftover[] =
    "Warning: data file %s, line %d: %zu number%s after the last data point %s not read; "
    "check the numbers of data points.\n";
inline constexpr char kNoMemoryLeft[] = "%s: out of memory: no memory is left to go on.\n";
inline constexpr char kOutOfMemory[] =
    "Out of memory: the tables of this problem could not be allocated.\n";

// The last entry of a record's warnings when the log had no room for all.
inline constexpr char kWarningsNotKept[] = "%zu more warnings were not kept";

// Settings of the thread pool (standard error).
inline constexpr char kBadThreadSetting[] = "%s=%s is not a positive whole number; ignored.\n";
inline constexpr char kThreadsCapped[] = "%s asks for too many threads; using %d.\n";
inline constexpr char kThreadsNotMade[] =
    "Only %d of %d threads could be started; going on with %d.\n";
// A bad --threads value is a command-line error, while a bad environment value is only ignored
// with kBadThreadSetting. The value is quoted so that an empty one can be seen.
inline constexpr char kBadThreadsOption[] =
    "%s: --threads takes a whole number of threads from 1, not '%s'\n";
// The value used instead is printed with %lld and so must be a long long, the type of
// kParMinSteps.
inline constexpr char kBadParMinSteps[] =
    "VORNAK_PAR_MIN_STEPS=%s is not a whole number; using %lld.\n";
inline constexpr char kBadLockstep[] =
    "VORNAK_LOCKSTEP=%s is not a whole number from 1 to %d; choosing per pass.\n";

}  // namespace vornak::msg

#endif  // VORNAK_CORE_MESSAGES_H_
