/*
 * Counts SIGINT and SIGTERM together in one counter that a command's loop polls.
 */
#include "cli/interrupts.h"

#include <csignal>

namespace trevana::cli {

namespace {
// sig_atomic_t is a type a signal handler may write.
volatile std::sig_atomic_t g_interrupts = 0;
extern "C" void on_interrupt(int) { g_interrupts = g_interrupts + 1; }
}  // namespace

void install_interrupt_handler() {
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
}

int interrupt_count() { return static_cast<int>(g_interrupts); }

}  // namespace trevana::cli
