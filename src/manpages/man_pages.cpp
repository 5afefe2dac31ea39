// Writes the manual pages of trevana-cli and of the window program, rendered from the same tables
// as their "--help" texts: trevana_man_pages OUTPUT_FOLDER SOURCE (SOURCE: "Trevana 1.1.6", for the
// pages' footers). A build step; never installed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/manual.h"
#include "cli/cli_manual.h"
#include "ui/window_manual.h"

namespace {

bool write_page(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "trevana_man_pages: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trevana_man_pages OUTPUT_FOLDER SOURCE\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const bool ok =
      write_page(folder / "trevana-cli.1",
                 trevana::render_man_page(trevana::cli::cli_manual(), argv[2])) &&
      write_page(folder / "trevana.1", trevana::render_man_page(trevana::window_manual(), argv[2]));
  return ok ? 0 : 1;
}
