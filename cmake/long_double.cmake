# Every expression is evaluated in the 80-bit x87 extended format (64-bit
# significand); with another long double the last printed digits differ.
# Included by the project and by the package vornak (find_package): the
# configure step stops where long double is another format, unless
# VORNAK_ALLOW_OTHER_LONG_DOUBLE is on.
include_guard(GLOBAL)
option(VORNAK_ALLOW_OTHER_LONG_DOUBLE
       "Build even where long double is not the 80-bit x87 format (printed digits will differ)" OFF)
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <cfloat>
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384, "not the x87 extended format");
int main() { return 0; }
]] VORNAK_LONG_DOUBLE_IS_X87)
if(NOT VORNAK_LONG_DOUBLE_IS_X87)
  if(VORNAK_ALLOW_OTHER_LONG_DOUBLE)
    message(WARNING "long double is not the 80-bit x87 format here: building anyway "
                    "(VORNAK_ALLOW_OTHER_LONG_DOUBLE); printed results will differ in "
                    "their last digits and the transcript tests will fail")
  else()
    message(FATAL_ERROR "long double is not the 80-bit x87 extended format (64-bit "
                        "significand) on this compiler and target, so the printed results "
                        "would differ from the documented ones. Build on x86-64 (or i386) "
                        "with GCC or clang, or configure with "
                        "-DVORNAK_ALLOW_OTHER_LONG_DOUBLE=ON to build anyway.")
  endif()
endif()
