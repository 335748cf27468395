// The linear test model (see linear_model.h).
#include "linear_model.h"

#include "models/model.h"

namespace vornak {

namespace test {
int function2_calls = 0;
}

void function(ModelIo& io) {
  io.dx[1] = -io.p[1] * io.x[1];
  io.dx[2] = io.t;
  io.dx[3] = io.c[1];
  io.dx[4] = 0;
}

void function2(ModelIo& io) {
  ++test::function2_calls;
  io.x[4] = 2 * io.x[1] + io.c[1];
}

int model_m() { return 4; }
int model_n() { return 1; }
// p1 is the rate of the decay of x1.
bool model_nonnegative(int q) { return q == 1; }

}  // namespace vornak
