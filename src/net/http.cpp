/*
 * Runs each HTTPS request on a fresh libcurl handle and turns the ways it can fail into
 * exceptions. Both the whole-body and the streaming entry points end in perform, which completes
 * the headers, sets up the handle, blocks in curl_easy_perform and then sorts the outcome. During
 * the transfer curl calls on_body, which shares one Transfer object with perform: the callback can
 * only tell curl to stop, so it leaves the reason there for perform to read afterwards. The
 * response head is read at the first body byte, or after the transfer when no body came.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include "app/platform.h"
#include "app/text_util.h"

namespace trevana {

namespace {

// Requests may start on several threads at once; call_once makes the later ones wait until curl's
// global set-up has finished, and a local static needs no start-up order.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool same_name(std::string_view a, std::string_view b) {
  return to_lower_ascii(a) == to_lower_ascii(b);
}

// Two overloads let one deleter type serve both the handle and the header list; the list call
// frees the whole chain, not just its first node.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Failures where no usable answer came from the server at all.
bool is_network_failure(CURLcode code) {
  // The answer only chooses the message: perform puts "Network error: " before curl's reason for
  // these codes and passes the reason on alone for the rest. TLS, certificate and proxy failures
  // count as network failures here.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

// One request in flight: what the callbacks need and what they found.
struct Transfer {
  CURL* curl = nullptr;
  const HttpStreamHandlers* handlers = nullptr;  // streaming
  std::string* body = nullptr;                   // whole-body read
  size_t max_body = 0;                           // its limit
  bool too_large = false;
  HttpResponseHead head;
  // Tells perform whether a failure came before or after the response began, which decides the
  // exception type for streams.
  bool opened = false;
  long refused_status = 0;   // a non-2xx status seen when the body began
  std::exception_ptr error;  // thrown by a handler

  // Gives final values only once the last response's headers are in, so it is called from the
  // first on_body call or after curl_easy_perform has returned.
  void read_head() {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    char* url = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.url = url;
    // Curl reports -1 for an unknown length; the optional then stays empty, and a stored length is
    // never negative.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      head.content_length = static_cast<long long>(length);
    }
  }

  void open() {
    opened = true;
    if (handlers && handlers->on_open) handlers->on_open(head);
  }
};

// Curl's write callback, run once for each piece of the body as it arrives. On a return of 0 curl
// reports no more than a write error, so refused_status, too_large or error is set first.
// Exceptions are caught here because they must not unwind through curl's C code.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  try {
    if (!t.opened) {
      t.read_head();
      // The body of an error status is never handed on as content.
      if (t.head.status < 200 || t.head.status >= 300) {
        t.refused_status = t.head.status;
        return 0;
      }
      t.open();
    }
    const std::string_view chunk(data, length);
    if (t.body) {
      // Tested before appending, so the string never grows past the limit. With a limit of 1048576
      // and 1048000 bytes held, a chunk of 576 still fits exactly, while one of 1000 is refused. A
      // declared length above the limit fails on the first chunk.
      if (t.body->size() + chunk.size() > t.max_body ||
          (t.head.content_length && static_cast<unsigned long long>(*t.head.content_length) >
                                        static_cast<unsigned long long>(t.max_body))) {
        t.too_large = true;
        return 0;
      }
      t.body->append(chunk);
    }
    if (t.handlers && t.handlers->on_chunk) t.handlers->on_chunk(chunk);
    return length;
  } catch (...) {
    t.error = std::current_exception();
    return 0;  // anything but `length` aborts the transfer
  }
}

std::string curl_reason(CURLcode code, const char* error_buffer) {
  // The buffer holds the more specific text but stays empty when curl has nothing to add; perform
  // zeroes it beforehand, so the first character is a valid test.
  return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

bool is_https_address(std::string_view url) { return starts_with(to_lower_ascii(url), "https://"); }

enum class Mode { WholeBody, Stream };

// Takes the request by value: the default headers go into its own copy, and the body stays alive
// for as long as curl needs it.
HttpResponse perform(HttpRequest request, std::chrono::milliseconds timeout, Mode mode,
                     const HttpStreamHandlers* handlers) {
  apply_default_http_headers(request);
  if (!is_https_address(request.url))
    throw ServerUnavailable("Only https addresses are allowed: " + request.url);

  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw ServerUnavailable("Could not start an HTTP request");
  CURL* h = curl.get();

  std::unique_ptr<curl_slist, CurlDeleter> header_list;
  auto add_header_line = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) throw ServerUnavailable("Could not build the HTTP request headers");
    // Curl normally returns the same head pointer it was given, so the old ownership is released
    // first; a plain reset would free the list just stored. A failed append leaves the old list
    // untouched and still owned.
    header_list.release();
    header_list.reset(grown);
  };
  for (const auto& [name, value] : request.headers) add_header_line(name + ": " + value);
  // A header name with nothing after the colon tells curl to leave that header out.
  add_header_line("Expect:");  // no "100-continue" round trip for small bodies

  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  Transfer transfer;
  transfer.curl = h;
  transfer.handlers = handlers;
  if (mode == Mode::WholeBody) {
    transfer.body = &response.body;
    transfer.max_body = request.max_body_bytes;
    // Lets curl refuse a declared oversize early; on_body covers bodies of undeclared length. The
    // cap of 2^62 keeps the cast to a signed type from turning a huge limit negative.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(
                         std::min<size_t>(request.max_body_bytes, static_cast<size_t>(1) << 62)));
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps curl from using signals for time-outs, which would not suit requests running on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  // Transport safety: https only, also across redirects; verification always on.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  const std::optional<std::string> ca_bundle = get_env(CA_BUNDLE_ENV);
  if (ca_bundle && !ca_bundle->empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_bundle->c_str());
    // Clears the default certificate directory; otherwise authorities found there could be
    // accepted beside those in the bundle.
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }

  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Curl keeps this pointer and does not copy the bytes, so request.body must not change or go
    // away before curl_easy_perform returns. The explicit size below lets the body contain zero
    // bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Curl reads 0 as "use the default", not as "at once", so zero and negative time-outs become 1
  // ms.
  const long timeout_ms = std::max<long>(1, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  if (mode == Mode::WholeBody) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  } else {
    // Stalled: a whole time-out's stretch below the minimum rate.
    const long stall_seconds = std::max<long>(1, static_cast<long>(std::ceil(timeout_ms / 1000.0)));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, MIN_STREAM_BYTES_PER_SECOND);
    // Curl counts this in whole seconds and 0 switches the check off, hence the rounding up and
    // the minimum: 2500 ms gives 3 seconds, 200 ms gives 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds);
  }

  const CURLcode code = curl_easy_perform(h);

  // The reasons left by on_body are examined before curl's code, which would show only a write
  // error for them. A handler's own exception comes first so that it reaches the caller unchanged.
  if (transfer.error) std::rethrow_exception(transfer.error);
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    throw ServerUnavailable("Response too large: more than " +
                            std::to_string(request.max_body_bytes) + " bytes");
  if (transfer.refused_status)
    throw ServerUnavailable(http_status_error_text(transfer.refused_status));
  if (code != CURLE_OK) {
    const std::string reason = curl_reason(code, error_buffer);
    // After on_open the receiver may already hold part of the content, so a stream gets its own
    // exception type. A broken whole-body read hands nothing out and stays a ServerUnavailable.
    if (transfer.opened && mode == Mode::Stream) throw HttpTransferError(reason);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      // A redirect chain that reached a scheme other than https: curl stops at that step, and
      // the effective address is the one it refused to follow.
      long redirects = 0;
      char* target = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &target);
      if (redirects > 0 && target && *target)
        throw ServerUnavailable(std::string("Refused redirect to a non-https address: ") + target);
    }
    if (is_network_failure(code)) throw ServerUnavailable("Network error: " + reason);
    throw ServerUnavailable(reason);
  }
  // No body byte arrived, as with a 204 answer, so on_body never ran. The status check and on_open
  // happen here instead, which keeps the rule that on_open runs for an empty body too.
  if (!transfer.opened) {
    transfer.read_head();
    if (transfer.head.status < 200 || transfer.head.status >= 300)
      throw ServerUnavailable(http_status_error_text(transfer.head.status));
    transfer.open();
  }
  // Assigns only the base part, leaving the body that on_body collected in place.
  static_cast<HttpResponseHead&>(response) = transfer.head;
  return response;
}

}  // namespace

bool HttpRequest::has_header(std::string_view name) const {
  for (const auto& header : headers)
    if (same_name(header.first, name)) return true;
  return false;
}

// Appends without looking for an earlier header of that name, so adding one twice sends two lines;
// check has_header first where that matters.
HttpRequest& HttpRequest::add_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& apply_default_http_headers(HttpRequest& request) {
  if (!request.has_header("User-Agent")) request.add_header("User-Agent", HTTP_USER_AGENT);
  if (!request.has_header("Accept")) request.add_header("Accept", "*/*");
  return request;
}

std::string http_status_error_text(long status) {
  // 503 gives "Server error 503", but 500 gives "HTTP error 500".
  const std::string code = std::to_string(status);
  if (status == 502 || status == 503 || status == 504) return "Server error " + code;
  return "HTTP error " + code;
}

HttpResponse safe_urlopen(HttpRequest request, std::chrono::milliseconds timeout) {
  return perform(std::move(request), timeout, Mode::WholeBody, nullptr);
}

HttpResponse safe_urlopen(std::string_view url, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.url = std::string(url);
  return safe_urlopen(std::move(request), timeout);
}

// The call blocks until the transfer ends, so the handlers need to live no longer than that. The
// returned response is dropped; its body is empty in this mode.
void safe_urlopen_stream(HttpRequest request, std::chrono::milliseconds timeout,
                         const HttpStreamHandlers& handlers) {
  perform(std::move(request), timeout, Mode::Stream, &handlers);
}

}  // namespace trevana
