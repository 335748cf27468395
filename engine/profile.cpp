// The words of the profiles, as the results record and standard error name them.
#include "engine/profile.h"

namespace vornak {

const char* side_word(SideEnd end) {
  switch (end) {
    case SideEnd::kCrossed: return "crossed";
    case SideEnd::kZero: return "zero";
    case SideEnd::kOpen: return "open";
    case SideEnd::kTrap: return "trap";
    case SideEnd::kRefitFailed: return "refit_failed";
    case SideEnd::kInterrupted: return "interrupted";
  }
  return "";
}

const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::kStructural: return "structurally non-identifiable";
    case Verdict::kNotDetermined: return "not determined";
    case Verdict::kPractical: return "practically non-identifiable";
    case Verdict::kIdentifiable: return "identifiable";
    case Verdict::kNotProfiled: return "not profiled";
  }
  return "";
}

}  // namespace vornak
