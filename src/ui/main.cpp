/*
 * Handles help or version requests first, otherwise runs the window program.
 */
#include "ui/window_manual.h"
#include "ui/window_program.h"

int main(int argc, char** argv) {
  if (const auto status = trevana::print_help_or_version(argc, argv)) return *status;
  return trevana::run_window_program(argc, argv);
}
