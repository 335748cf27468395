// The record and the integration check at the end of an estimation run:
// the check's warning on standard error, and the record appended to the
// results file (report/results_file.h) when one is open.  The record's
// keys are written in report/record.cpp.
#ifndef VORNAK_REPORT_RESULTS_H_
#define VORNAK_REPORT_RESULTS_H_

#include <string>
#include <vector>

#include "core/state.h"
#include "engine/fit_end.h"
#include "engine/statistics.h"
#include "report/intcheck.h"
#include "report/record.h"
#include "report/results_file.h"

namespace vornak {

// At the end of an estimation run, just before the final report: runs the
// integration check, writes its warning on standard error when the
// computing interval is not fine enough, and those of the fit's end (under
// weight type 3 a sum of squares far above the data's s.d.; parameters
// below zero that the model says cannot be negative), and appends the record of the fit
// when a results file is open: its statistics are formed from the
// summary's last factor (the correlation from R as gram_schmidt left it).
// For every end but kConverged the record's covariance comes from one more
// sensitivity pass at the fit's p, factorised without damping, on tables
// of its own.  `s` (the dialog's problem, settings and last fit) is left as
// it was.
void fit_ended(State& s, const FitSummary& fit, const std::vector<RecordSection>& extra = {});

// fit_ended in two steps, for a record that waits for work after the
// report (the profiles): the integration check with the warnings, then,
// later, the record.  `s` must then still be as the fit left it.
IntegrationCheck check_fit(State& s, const FitSummary& fit);
void record_fit(State& s, const FitSummary& fit, const IntegrationCheck& check,
                const std::vector<RecordSection>& extra = {});

// Between check_fit and record_fit: the warnings that the work after the
// report wrote (through warn()) join the record's `warnings`.  The texts
// that warn() logged since are taken out of its log.
void add_fit_warnings(const std::vector<std::string>& texts);

}  // namespace vornak

#endif  // VORNAK_REPORT_RESULTS_H_
