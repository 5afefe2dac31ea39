/*
 * Runs HTTPS GET requests through libcurl, either into a capped string or into a file block by
 * block. Both public functions create an Exchange, let prepare() set the transport rules, and
 * attach a sink that curl's callbacks fill while curl_easy_perform runs. Exceptions must not pass
 * through curl's C code, so callbacks record a refusal, a full buffer or an exception in the sink
 * and stop the transfer. Those marks are read before curl's result code, which would only say that
 * a callback stopped it.
 */
#include "updater/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>

#include "updater/build_settings.h"
#include "updater/constants.h"
#include "updater/errors.h"
#include "updater/text.h"

namespace updater {

namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Curl keeps pointers to the header list and the error buffer, not copies, so an Exchange must
// stay in place until its transfer has ended.
struct Exchange {
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

bool starts_with_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "https://";
}

// A handle with the transport rules applied; the caller adds the body handling and time-outs.
void prepare(Exchange& exchange, const Request& request) {
  if (!starts_with_https(request.url))
    throw NetworkError("Only https addresses are allowed: " + request.url);
  static std::once_flag once;
  // Global set-up has to finish before a handle is made; call_once makes simultaneous first
  // requests wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  exchange.curl.reset(curl_easy_init());
  if (!exchange.curl) throw NetworkError("Could not start an HTTP request");
  CURL* h = exchange.curl.get();

  for (const std::string& line : {"User-Agent: " + HTTP_USER_AGENT, std::string("Accept: */*")}) {
    // On failure the append returns null and leaves the old list alone, still owned by the
    // exchange. On success it returns the list's head, often the same pointer, so ownership is
    // released before reset, which would otherwise free the list just extended.
    curl_slist* grown = curl_slist_append(exchange.headers.get(), line.c_str());
    if (!grown) throw NetworkError("Could not build the HTTP request headers");
    (void)exchange.headers.release();
    exchange.headers.reset(grown);
  }
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, exchange.headers.get());
  // Keeps curl from using signals for time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, exchange.error_buffer);
  // The check at the top sees only the first address; these options bind curl itself, redirects
  // included.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // This is the lowest version accepted; newer ones may still be negotiated.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (const char* bundle = std::getenv(CA_BUNDLE_ENV); bundle && *bundle) {
    curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
    // Without this, curl could also consult its default certificate directory beside the bundle.
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
}

long status_of(CURL* h) {
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

[[noreturn]] void throw_status(long status) {
  throw HttpStatusError("HTTP error " + std::to_string(status));
}

std::string reason_of(const Exchange& exchange, CURLcode code) {
  return exchange.error_buffer[0] ? std::string(exchange.error_buffer)
                                  : std::string(curl_easy_strerror(code));
}

// The body receivers check the status when the first bytes arrive, so an error page is never
// taken for content.
bool refuses_body(CURL* h) {
  // The status is 0 when no response came, which counts as refused.
  const long status = status_of(h);
  return status < 200 || status >= 300;
}

struct TextSink {
  CURL* curl;
  std::string body;
  size_t max_bytes;
  bool full = false;
  bool refused = false;
};

size_t on_text(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<TextSink*>(user);
  const size_t length = size * count;
  if (sink.body.empty() && refuses_body(sink.curl)) {
    sink.refused = true;
    return 0;
  }
  // With a limit of 10 and 7 bytes held, a piece of 5 adds 3 and marks the sink full. The body
  // never exceeds the limit, so the subtraction cannot wrap.
  const size_t room = sink.max_bytes - sink.body.size();
  sink.body.append(data, std::min(room, length));
  if (sink.body.size() >= sink.max_bytes) {
    sink.full = true;
    return 0;  // enough: stop the transfer here
  }
  return length;
}

// The pointers are borrowed from download_to_file and its caller, which outlive the transfer.
// `received` counts bytes handed to the file, not those still waiting in `block`.
struct FileSink {
  CURL* curl = nullptr;
  const std::filesystem::path* target = nullptr;
  const DownloadLimits* limits = nullptr;
  std::ofstream* out = nullptr;
  const CancelCheck* check_cancelled = nullptr;
  const DownloadProgress* on_progress = nullptr;
  std::string block;
  long long received = 0;
  long long expected = 0;
  bool opened = false;
  bool refused = false;
  std::exception_ptr error;

  // The limits a body of the announced length must pass before a byte of it is written.
  void check_announced_length() const {
    // With no known length, only the running count in write_block enforces the size limit.
    if (expected <= 0) return;
    if (limits->max_bytes > 0 && expected > limits->max_bytes)
      throw ValueError("The download is larger than its limit of " +
                       with_thousands(limits->max_bytes) + " bytes: the server announced " +
                       with_thousands(expected) + " bytes");
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(target->parent_path(), ec);
    if (ec) return;  // unknown: a write that does not fit fails by itself
    // Capped before the cast, so a huge unsigned value cannot turn negative.
    const auto free = static_cast<long long>(std::min<std::uintmax_t>(
        space.available, static_cast<std::uintmax_t>(std::numeric_limits<long long>::max())));
    const long long needed = expected + limits->keep_free_bytes;
    if (free < needed)
      throw ValueError("Not enough temporary disk space for the download: need approximately " +
                       one_decimal(needed, GIB) + " GB, have " + one_decimal(free, GIB) + " GB");
  }

  void write_block() {
    (*check_cancelled)();
    // Tested before writing, so the file never passes the limit: with 300000 allowed, a first
    // block of 262144 is written and a second full one throws.
    if (limits->max_bytes > 0 &&
        received + static_cast<long long>(block.size()) > limits->max_bytes)
      throw ValueError("The download is larger than its limit of " +
                       with_thousands(limits->max_bytes) + " bytes");
    out->write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!*out) throw IoError("Could not write the downloaded update to disk");
    received += static_cast<long long>(block.size());
    block.clear();
    if (*on_progress) (*on_progress)(received, expected);
  }
};

long long content_length_of(CURL* h) {
  curl_off_t length = -1;
  // Curl reports an unknown length as -1; it becomes 0 here, the value the limits and progress
  // treat as unknown.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return 0;
  return static_cast<long long>(length);
}

size_t on_file(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<FileSink*>(user);
  const size_t length = size * count;
  try {
    if (!sink.opened) {
      if (refuses_body(sink.curl)) {
        sink.refused = true;
        return 0;
      }
      // Also tells download_to_file that the status and length were already checked.
      sink.opened = true;
      sink.expected = content_length_of(sink.curl);
      sink.check_announced_length();
    }
    size_t taken = 0;
    while (taken < length) {
      // Never 0, since a full block is written and cleared at once. With 262000 bytes held and 500
      // arriving, 144 complete the block and 356 begin the next.
      const size_t room = DOWNLOAD_BLOCK_BYTES - sink.block.size();
      const size_t piece = std::min(room, length - taken);
      sink.block.append(data + taken, piece);
      taken += piece;
      if (sink.block.size() == DOWNLOAD_BLOCK_BYTES) sink.write_block();
    }
    return length;
  } catch (...) {
    sink.error = std::current_exception();
    return 0;
  }
}

// Lets a cancel take effect while no data arrives (a slow or stalled server).
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& sink = *static_cast<FileSink*>(user);
  try {
    (*sink.check_cancelled)();
    return 0;
  } catch (...) {
    sink.error = std::current_exception();
    // A non-zero result makes curl abort.
    return 1;
  }
}

}  // namespace

Request build_request(std::string url) { return Request{std::move(url)}; }

std::string fetch_text(const Request& request, size_t max_bytes,
                       std::chrono::milliseconds timeout) {
  Exchange exchange;
  prepare(exchange, request);
  CURL* h = exchange.curl.get();
  TextSink sink{h, {}, std::max<size_t>(1, max_bytes)};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_text);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Curl reads 0 as its default or as no time-out, so the least value passed is 1.
  const long ms = std::max<long>(1, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
  const CURLcode code = curl_easy_perform(h);
  // Refusing a body and filling the sink both end in a curl write error, so the status is reported
  // first and a full sink counts as success. The last test catches an error status with an empty
  // body, for which on_text never ran.
  if (sink.refused) throw_status(status_of(h));
  if (code != CURLE_OK && !sink.full) throw NetworkError(reason_of(exchange, code));
  if (refuses_body(h)) throw_status(status_of(h));
  return sink.body;
}

DownloadResult download_to_file(const Request& request, const std::filesystem::path& target,
                                std::chrono::milliseconds timeout, const DownloadLimits& limits,
                                const CancelCheck& check_cancelled,
                                const DownloadProgress& on_progress) {
  Exchange exchange;
  prepare(exchange, request);
  CURL* h = exchange.curl.get();
  // Opened after prepare(), so a rejected address leaves an existing target untouched. A later
  // failure leaves the file empty or partial; it is not removed here.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw IoError("Could not create " + path_text(target));

  FileSink sink;
  sink.curl = h;
  sink.target = &target;
  sink.limits = &limits;
  sink.out = &out;
  sink.check_cancelled = &check_cancelled;
  sink.on_progress = &on_progress;
  sink.block.reserve(DOWNLOAD_BLOCK_BYTES);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_file);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Curl calls on_tick only when progress reporting is switched on.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
  const long ms = std::max<long>(1, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, STALL_BYTES_PER_SECOND);
  // Curl counts this in whole seconds: 30000 ms gives 30, while 500 ms would give 0, which turns
  // the stall check off, hence the minimum of 1.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, ms / 1000));

  check_cancelled();
  const CURLcode code = curl_easy_perform(h);
  if (sink.error) std::rethrow_exception(sink.error);
  if (sink.refused) throw_status(status_of(h));
  // A body cut short of its announced length is judged by the caller from the counts.
  if (code != CURLE_OK && code != CURLE_PARTIAL_FILE) throw NetworkError(reason_of(exchange, code));
  // No data reached on_file, so the status and announced length are still unchecked, as with a 404
  // that has no body.
  if (!sink.opened) {
    if (refuses_body(h)) throw_status(status_of(h));
    sink.expected = content_length_of(h);
    sink.check_announced_length();
  }
  // The remainder passes the same cancel, limit and progress steps: 300000 bytes make one block of
  // 262144 and a last one of 37856.
  if (!sink.block.empty()) sink.write_block();
  // Closing flushes buffered bytes, so a full disk may show only now; the stream is tested again
  // before success is returned.
  out.close();
  if (!out) throw IoError("Could not write the downloaded update to disk");
  return DownloadResult{sink.received, sink.expected, code == CURLE_PARTIAL_FILE};
}

}  // namespace updater
