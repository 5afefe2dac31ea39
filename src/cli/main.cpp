// trevana-cli: the command-line front end. Each command is a thin layer over the core.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return trevana::cli::run_cli(args);
}
