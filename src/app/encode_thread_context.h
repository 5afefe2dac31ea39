// Per-thread record of the encode a thread is working on. A worker thread sets `src_file` while it
// encodes a source, so that the debug log counts repeated messages per source and progress
// reports reach the source's entry.
#pragma once

#include <optional>
#include <string>

namespace trevana {

struct EncodeThreadContext {
  std::optional<std::string> src_file;
};

// The calling thread's record.
EncodeThreadContext& encode_thread_context();

// Sets the calling thread's source for the lifetime of the guard and restores the previous one.
class EncodeThreadScope {
 public:
  explicit EncodeThreadScope(std::string src_file);
  ~EncodeThreadScope();
  EncodeThreadScope(const EncodeThreadScope&) = delete;
  EncodeThreadScope& operator=(const EncodeThreadScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace trevana
