/*
 * Builds the QApplication on first use and runs its event loop while waiting for a condition.
 */
#include "qt_app.h"

#include <thread>

namespace trevana::test {

QApplication& qt_app() {
  // QApplication keeps references to argc and argv, so both are static and outlive this call.
  static int argc = 1;
  static char name[] = "trevana_tests_ui";
  static char* argv[] = {name, nullptr};
  static QApplication instance(argc, argv);
  return instance;
}

bool process_events_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  qt_app();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace trevana::test
