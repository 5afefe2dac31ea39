// The private folder in which one dynamic-HDR post-processing keeps its intermediate streams.
//
// It is created inside the folder of the final output (the output volume, never the system's
// temporary area, because the intermediates are as large as the video stream) under a hidden name
// ".trevana_hdr_" + a random suffix, so that concurrent post-processings never share one. The
// folder is removed with everything in it when the owner goes out of scope, on every path.
#pragma once

#include <filesystem>
#include <string_view>

namespace trevana {

inline constexpr std::string_view HDR_WORKSPACE_PREFIX = ".trevana_hdr_";

class HdrWorkspace {
 public:
  // Creates a fresh workspace in `parent`. Throws std::filesystem::filesystem_error when it
  // cannot be created.
  explicit HdrWorkspace(const std::filesystem::path& parent);
  ~HdrWorkspace();
  HdrWorkspace(const HdrWorkspace&) = delete;
  HdrWorkspace& operator=(const HdrWorkspace&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Deletes the file at `path` if it is a regular file; every file-system error is ignored.
void remove_hdr_intermediate(const std::filesystem::path& path);

}  // namespace trevana
