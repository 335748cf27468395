// The program's entry point: the dialog on standard input and output.
#include <cstdio>

#include "driver/dialog.h"
#include "console/input.h"

int main() {
  vornak::Input in(stdin);
  return vornak::run_program(in);
}
