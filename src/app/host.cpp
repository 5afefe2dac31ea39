#include "app/host.h"

#include <cstdio>

namespace trevana {

void Host::write_console(std::string_view line) {
  // Printing errors (a closed terminal, a full pipe) are ignored: the log must never fail its caller.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace trevana
