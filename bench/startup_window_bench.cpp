// Start-up of the window without a route to the vendor's server: how long the UI thread waits
// before the window is painted. The version check is the one network request made on the UI thread
// during construction (bounded by its 2 s time-out); the foreground usage ping is skipped offline.
//
// Two kinds of "no route", both on this machine only: a refused connection (127.0.0.1, a closed
// port) and a server that accepts the connection but never answers (a listening socket on
// 127.0.0.1 that never reads). Run offscreen: QT_QPA_PLATFORM=offscreen.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ui/trevana_window.h"

namespace {

using namespace trevana;

QApplication& app() {
  static int argc = 1;
  static char name[] = "startup_window_bench";
  static char* argv[] = {name, nullptr};
  static QApplication instance(argc, argv);
  return instance;
}

// A TCP socket listening on 127.0.0.1 that never accepts: connections open and then hang.
struct SilentServer {
  int fd = -1;
  int port = 0;
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

void start_window(benchmark::State& state, const std::string& vendor_url) {
  app();
  ::setenv("TREVANA_VENDOR_BASE_URL", vendor_url.c_str(), 1);
  const auto config = std::filesystem::temp_directory_path() / "trevana_startup_bench";
  std::filesystem::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QMainWindow root;
    AppCore::Options options;
    options.base_dir = TREVANA_BENCH_INSTALL_DIR;
    options.contact_vendor = true;
    TrevanaWindow trevana_window(&root, options);
    root.show();
    root.grab();  // the first paint
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    longest = std::max(longest, seconds);
    state.SetIterationTime(seconds);
    if (!trevana_window.core->offline) state.SkipWithError("expected offline mode");
  }
  state.counters["longest_s"] = longest;
  state.counters["version_check_timeout_s"] = 2.0;
}

void BM_StartupRefusedConnection(benchmark::State& state) {
  start_window(state, "https://127.0.0.1:9");
}
BENCHMARK(BM_StartupRefusedConnection)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_StartupServerNeverAnswers(benchmark::State& state) {
  SilentServer server;
  start_window(state, "https://127.0.0.1:" + std::to_string(server.port));
}
BENCHMARK(BM_StartupServerNeverAnswers)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
