// The one QApplication of the widget tests, and small helpers to let the event loop run.
#pragma once

#include <QApplication>
#include <chrono>
#include <functional>

namespace trevana::test {

QApplication& qt_app();

// Runs the event loop until `done` holds or `limit` passes; returns whether it held.
bool process_events_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace trevana::test
