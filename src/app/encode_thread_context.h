// Per-thread record of the encode a thread is working on. A worker thread sets `src_file` while it
// encodes a source; the encode job leaves a failure text in `last_encode_failure` for the worker
// that decides retries and queue-stopping problems.
#pragma once

#include <optional>
#include <string>

namespace trevana {

struct EncodeThreadContext {
  std::optional<std::string> src_file;
  std::string last_encode_failure;
  // Set with a failure that another attempt cannot mend (the source is gone, or ffprobe cannot
  // read it as a video): the item fails at once instead of being retried.
  bool failure_is_final = false;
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
