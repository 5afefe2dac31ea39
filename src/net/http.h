// HTTP access to the vendor's web server: default headers, time-outs and one error type for every
// failed request.
//
// Transport safety is not configurable: only "https" addresses are opened, a redirect is followed
// only to another "https" address (a redirect to any other scheme fails the request), and the
// server certificate and host name are always verified. The trusted authorities are the system's,
// or, when the environment variable TREVANA_CA_BUNDLE names a PEM file, the authorities in that
// file instead (private servers, tests). Proxies come from the usual environment variables.
//
// Threads: every function may be called from any thread; requests share no state.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/constants.h"

namespace trevana {

// "Trevana/1.1.6": the program's "User-Agent" value.
inline const std::string HTTP_USER_AGENT =
    std::string(LINUX_WM_CLASS) + "/" + std::string(APP_VERSION);

inline constexpr std::chrono::milliseconds DEFAULT_HTTP_TIMEOUT{3000};

// Names the PEM file of certificate authorities to trust in place of the system's.
inline constexpr const char* CA_BUNDLE_ENV = "TREVANA_CA_BUNDLE";

// A request failed before its response could be used. The message is one of
//   "Server error {code}"    the server answered 502, 503 or 504
//   "HTTP error {code}"      any other status outside 2xx
//   "Network error: {reason}"  name resolution, connection, TLS or time-out failure
// or the plain text of any other failure (a malformed or non-https address, a refused redirect).
class ServerUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A streamed response broke off after it had begun (connection lost, stalled, cut short).
class HttpTransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest body a whole-body request reads unless it asks for another limit: the program's
// answers (version texts, ping replies) are a few bytes.
inline constexpr size_t DEFAULT_MAX_HTTP_BODY = 1 << 20;
// A streamed response that brings fewer bytes than this per second, over a whole stretch of its
// time-out, has stalled (a server dripping a byte now and then would otherwise keep it open for
// ever).
inline constexpr long MIN_STREAM_BYTES_PER_SECOND = 1024;

struct HttpRequest {
  std::string url;
  size_t max_body_bytes = DEFAULT_MAX_HTTP_BODY;  // whole-body requests; streams have none
  std::string method = "GET";                                // "GET" or "POST"
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;                                          // POST body

  // Header names compare without regard to case.
  bool has_header(std::string_view name) const;
  HttpRequest& add_header(std::string name, std::string value);
};

// Adds "User-Agent: HTTP_USER_AGENT" and "Accept: */*", each unless the request already carries a
// header of that name. Returns the same request.
HttpRequest& apply_default_http_headers(HttpRequest& request);

struct HttpResponseHead {
  long status = 0;
  std::string url;                          // final address, after redirects
  std::optional<long long> content_length;  // from "Content-Length", when the server sent it
};

struct HttpResponse : HttpResponseHead {
  std::string body;
};

// Sends the request (with the default headers) and reads the whole response. The time-out bounds
// the entire exchange, from name resolution to the last body byte, and the body may not pass the
// request's `max_body_bytes` ("Response too large: more than {n} bytes"). Only a 2xx final status
// counts as success. Throws ServerUnavailable for every failure.
HttpResponse safe_urlopen(HttpRequest request,
                          std::chrono::milliseconds timeout = DEFAULT_HTTP_TIMEOUT);
HttpResponse safe_urlopen(std::string_view url,
                          std::chrono::milliseconds timeout = DEFAULT_HTTP_TIMEOUT);

// Receivers of a streamed response. `on_open` runs once when a 2xx response begins, before the
// first chunk (also for an empty body); `on_chunk` receives the body in order. Either may throw:
// the transfer stops and the exception reaches the caller unchanged.
struct HttpStreamHandlers {
  std::function<void(const HttpResponseHead&)> on_open;
  std::function<void(std::string_view chunk)> on_chunk;
};

// Streams a response of any size (downloads). The time-out bounds connecting (with the TLS
// handshake), and a stretch of the time-out's length in which fewer than
// MIN_STREAM_BYTES_PER_SECOND bytes per second came in ends the transfer as stalled; a long
// download that keeps moving is not cut off. Throws ServerUnavailable when the response never began
// (as safe_urlopen) and HttpTransferError when it broke off after `on_open`.
void safe_urlopen_stream(HttpRequest request, std::chrono::milliseconds timeout,
                         const HttpStreamHandlers& handlers);

// "Server error {code}" for 502/503/504, otherwise "HTTP error {code}".
std::string http_status_error_text(long status);

}  // namespace trevana
