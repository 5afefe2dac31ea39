#include <cstdio>

#include "cli/commands.h"

namespace trevana::cli {

int cmd_probe(const std::vector<std::string>& args) {
  std::fputs("probe: not available yet\n", stderr);
  return EXIT_FAILED;
}

}  // namespace trevana::cli
