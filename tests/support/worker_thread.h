// Running test code on a worker thread while the test thread serves the UI task queue, as the
// program's workers run while the window's thread serves theirs.
#pragma once

#include <functional>

namespace trevana {
class UiTaskQueue;
}

namespace trevana::test {

// Runs `fn` on a new thread and serves `ui` until it returns; its exception is re-raised here.
void run_on_worker(UiTaskQueue& ui, const std::function<void()>& fn);

}  // namespace trevana::test
