#include "ui/window_program.h"

int main(int argc, char** argv) { return trevana::run_window_program(argc, argv); }
