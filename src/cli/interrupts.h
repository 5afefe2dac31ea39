// Ctrl+C and termination requests for the long-running commands. The handler only counts; the
// command's own loop decides what each press means.
#pragma once

namespace trevana::cli {

void install_interrupt_handler();
// Number of Ctrl+C presses (or termination requests) so far.
int interrupt_count();

}  // namespace trevana::cli
