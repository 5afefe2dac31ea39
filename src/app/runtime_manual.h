// The manual entries both programs share: the files of the runtime layout they read and write,
// and the environment variables they follow. Each program's manual (trevana-cli's and the
// window's) adds its own entries around these.
#pragma once

#include <vector>

#include "app/manual.h"

namespace trevana {

std::vector<ManualEntry> runtime_file_entries();
std::vector<ManualEntry> runtime_environment_entries();

}  // namespace trevana
