// The map from the fit's parameters theta (free and held) to the parameters p
// that the model sees in each condition.
//
// Entry j of the map (j = 1..size) names the model's parameter q that theta[j]
// sets and where: in every condition (a global entry, condition 0) or only
// in condition k (a local one).  In every condition each of the model's
// p[1..model n] is set by exactly one entry.  The fit's theta then has size
// entries, which may exceed the model's own count: 4 rate constants shared
// by 10 conditions and a scale of each are 14 entries of a model of 5.
//
// An empty map is the identity, theta[q] sets p[q] in every condition for the
// problem's n parameters: the integrations then take p from theta once per
// trajectory, as without a map, and a mapped problem loads each
// condition's p when the condition starts.
#ifndef VORNAK_CORE_PARAMETER_MAP_H_
#define VORNAK_CORE_PARAMETER_MAP_H_

#include <cstddef>
#include <vector>

#include "models/model.h"

namespace vornak {

class ParameterMap {
 public:
  struct Entry {
    int q = 0;          // the model's parameter p[q], 1..kMaxParameters
    int condition = 0;  // 0: every condition; k: condition k alone
  };

  // Appends theta[size+1], which sets p[q] in every condition (condition 0) or
  // in condition k alone; returns its index j.
  int add(int q, int condition = 0) {
    entries_.push_back(Entry{q, condition});
    return size();
  }

  bool empty() const { return entries_.empty(); }
  // theta's entries; 0 for the identity.
  int size() const { return static_cast<int>(entries_.size()); }
  // Entry j = 1..size.
  const Entry& entry(int j) const { return entries_[static_cast<std::size_t>(j) - 1]; }

  // The model's parameter that theta[j] sets: q of entry j, j itself for the
  // identity.
  int parameter(int j) const { return empty() ? j : entry(j).q; }
  // Whether theta[j] can change condition k's p (every condition for the
  // identity and for a global entry).  A sensitivity column of theta[j] needs
  // only the conditions for which this holds.
  bool changes(int j, int k) const {
    if (empty()) return true;
    const int c = entry(j).condition;
    return c == 0 || c == k;
  }

  // The highest q that an entry sets: the parameters p[1..count] the model
  // sees under the map.
  int model_parameters() const {
    int n = 0;
    for (const Entry& e : entries_) n = e.q > n ? e.q : n;
    return n;
  }

  // Null when the map fits a model of model_n parameters over nc
  // conditions (an empty map always does), else what is wrong: every
  // entry's q in 1..model_n and its condition in 0..nc, and each p[q] of
  // each condition set by exactly one entry.
  const char* fault(int model_n, int nc) const {
    if (empty()) return nullptr;
    if (model_n < 1 || model_n > kMaxParameters) return "the model has no parameters to map";
    for (const Entry& e : entries_) {
      if (e.q < 1 || e.q > model_n) return "an entry names no parameter of the model";
      if (e.condition < 0 || e.condition > nc) return "an entry names no condition";
    }
    for (int k = 1; k <= nc; ++k)
      for (int q = 1; q <= model_n; ++q) {
        int setters = 0;
        for (const Entry& e : entries_) setters += e.q == q && (e.condition == 0 || e.condition == k);
        if (setters == 0) return "a parameter of a condition is set by no entry";
        if (setters > 1) return "a parameter of a condition is set by more than one entry";
      }
    return nullptr;
  }

  // p[0..kMaxParameters] of condition k from theta[1..size]: each entry
  // that changes condition k sets its p[q]; every other element is 0.
  void load(const double* theta, int k, double* p) const {
    for (int q = 0; q < kPSlots; ++q) p[q] = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.condition == 0 || e.condition == k) p[e.q] = theta[i + 1];
    }
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vornak

#endif  // VORNAK_CORE_PARAMETER_MAP_H_
