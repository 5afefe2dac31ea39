// What an encode job reports while it runs. The queue's progress registry implements it; tests may
// record the calls. Every call comes from the encode's own worker thread.
#pragma once

#include <optional>
#include <string>

namespace trevana {

class EncodeProgress {
 public:
  virtual ~EncodeProgress() = default;

  // Registers the source for the calling thread (its `src_file`) and clears the thread's last
  // failure text.
  virtual void register_active_encode(const std::string& src_path) = 0;
  // Removes the source from the registry and clears the thread's `src_file`.
  virtual void unregister_active_encode(const std::string& src_path) = 0;
  // Source duration in seconds of the calling thread's encode (nothing: unknown).
  virtual void set_active_encode_duration(std::optional<double> seconds) = 0;
  // Percent done 0..100, a label such as "42.7%", the speed as a multiple of real time.
  virtual void set_progress_state(std::optional<double> value, std::optional<std::string> label,
                                  std::optional<double> speed) = 0;
};

}  // namespace trevana
