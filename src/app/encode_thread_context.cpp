/*
 * Holds one record per thread; a scope copies out the old source before overwriting it, so nested
 * scopes unwind in order.
 */
#include "app/encode_thread_context.h"

namespace trevana {

EncodeThreadContext& encode_thread_context() {
  thread_local EncodeThreadContext context;
  return context;
}

EncodeThreadScope::EncodeThreadScope(std::string src_file)
    : previous_(encode_thread_context().src_file) {
  encode_thread_context().src_file = std::move(src_file);
}

EncodeThreadScope::~EncodeThreadScope() { encode_thread_context().src_file = previous_; }

}  // namespace trevana
