// The results record of an estimation run: one JSON object, written
// section by section from plain structs.
//
// Adding a key to the record:
//  * a key the report layer can compute: write it in write_record() in
//    record.cpp, after the keys that are there (never rename, move or drop
//    one: scripts read them), with the JsonWriter calls for its value;
//  * a key computed above this layer (the estimation loop, say): hand it to
//    fit_ended() as a RecordSection, whose `write` writes the value (one
//    JsonWriter value: a number, an object, an array ...).  Sections follow
//    the built-in keys in the order given.
// A section that throws std::bad_alloc makes the record missing, as any
// lack of memory does; nothing else may escape it.
#ifndef VORNAK_REPORT_RECORD_H_
#define VORNAK_REPORT_RECORD_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/problem.h"
#include "engine/bands.h"
#include "engine/curves.h"
#include "engine/fit.h"
#include "engine/fit_end.h"
#include "engine/statistics.h"
#include "report/intcheck.h"
#include "report/json_writer.h"
#include "report/results_file.h"

namespace vornak {

// A key that a caller adds to the record (see the head of this file).
struct RecordSection {
  const char* key;
  std::function<void(JsonWriter&)> write;
};

// Everything one record holds.
struct FitRecord {
  const ProgramInfo* program;
  const Problem* pb;
  const FitSettings* set;
  const FitSummary* fit;      // its end, parameters, ss, rank, start values
  const IntegrationCheck* check;
  const FitStatistics* stats;
  bool curves_made;           // curves holds the model along the steps at the fit's p
  const std::vector<Curve>* curves;
  const std::vector<std::string>* warnings;
  std::size_t warnings_dropped;  // warnings that the log did not keep
  const std::vector<RecordSection>* extra;
  const Bands* bands;         // the linearised band and the prediction intervals
};

// Writes the record as one JSON object; midway() is called once, after the
// parameters.
void write_record(JsonWriter& w, const FitRecord& r, const std::function<void()>& midway);

}  // namespace vornak

#endif  // VORNAK_REPORT_RECORD_H_
