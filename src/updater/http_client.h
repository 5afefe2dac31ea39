// HTTPS requests of the updater, over libcurl.
//
// Transport rules: only "https" addresses are opened, also across redirects; the server
// certificate and host name are always verified, against the system's authorities or, when
// TREVANA_CA_BUNDLE names a PEM file, against the authorities in that file instead. Every request
// carries "User-Agent: HTTP_USER_AGENT" and "Accept: */*".
//
// Errors: NetworkError when no usable answer came (with curl's reason), HttpStatusError for a
// final status outside 2xx ("HTTP error {code}"). Any thread may call these; requests share no
// state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace updater {

// The request `build_request` stands for: a GET of `url` with the two default headers.
struct Request {
  std::string url;
};
Request build_request(std::string url);

// Reads at most `max_bytes` of the body; the rest is not downloaded. The time-out bounds the whole
// exchange.
std::string fetch_text(const Request& request, size_t max_bytes, std::chrono::milliseconds timeout);

// Receives the download's progress after each block written: bytes so far, expected size (0 when
// the server sent no "Content-Length").
using DownloadProgress = std::function<void(long long received, long long expected)>;
// Called before each block; throwing from it (UpdateCancelled) stops the download and reaches the
// caller unchanged.
using CancelCheck = std::function<void()>;

struct DownloadResult {
  long long received = 0;
  long long expected = 0;  // "Content-Length", 0 when absent or empty
  bool cut_short = false;  // the transfer itself said the body ended early (a broken chunked body)
};

// What a download may take. A body larger than `max_bytes` fails with ValueError as soon as that
// is known: from its "Content-Length", or once more bytes than that arrived. With a known length,
// the disk of the target must hold it and `keep_free_bytes` more (ValueError otherwise), checked
// before anything is written.
struct DownloadLimits {
  long long max_bytes = 0;  // 0: no limit
  long long keep_free_bytes = 0;
};

inline constexpr size_t DOWNLOAD_BLOCK_BYTES = 262144;

// Streams the body to `target` (created or truncated) in blocks of DOWNLOAD_BLOCK_BYTES, so memory
// does not grow with the size. `timeout` bounds connecting; a transfer that stays below
// STALL_BYTES_PER_SECOND for `timeout` is a stall and fails, so a server that trickles cannot hold
// the update for ever. A body that ends before its "Content-Length" is not an error here: the
// caller compares `received` with `expected`, and sees `cut_short`.
inline constexpr long STALL_BYTES_PER_SECOND = 1024;
DownloadResult download_to_file(const Request& request, const std::filesystem::path& target,
                                std::chrono::milliseconds timeout, const DownloadLimits& limits,
                                const CancelCheck& check_cancelled,
                                const DownloadProgress& on_progress);

}  // namespace updater
