// Error kinds of the updater. Every failure of the update reaches the user as
// "{stage}: {kind}: {text}", so each kind carries the short name shown in that middle part.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace updater {

class UpdateError : public std::runtime_error {
 public:
  UpdateError(std::string kind, const std::string& text)
      : std::runtime_error(text), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

// No usable answer: name resolution, connection, TLS, time-out, a stalled or broken transfer.
struct NetworkError : UpdateError {
  explicit NetworkError(const std::string& text) : UpdateError("network error", text) {}
};
// The server answered with a status outside 2xx.
struct HttpStatusError : UpdateError {
  explicit HttpStatusError(const std::string& text) : UpdateError("HTTP status error", text) {}
};
// The package breaks a rule of the package format or cannot be read.
struct ArchiveError : UpdateError {
  explicit ArchiveError(const std::string& text) : UpdateError("archive error", text) {}
};
// A signature that is missing, malformed, made with another key or not matching the package.
struct SignatureError : UpdateError {
  explicit SignatureError(const std::string& text) : UpdateError("signature error", text) {}
};
// A value that does not fit: a version text, a size, a package that does not match the server.
struct ValueError : UpdateError {
  explicit ValueError(const std::string& text) : UpdateError("value error", text) {}
};
// Reading or writing files.
struct IoError : UpdateError {
  explicit IoError(const std::string& text) : UpdateError("input/output error", text) {}
};

// The installation helper ended with a failure.
struct InstallError : UpdateError {
  explicit InstallError(const std::string& text) : UpdateError("installation error", text) {}
};

// Raised by the worker's cancel checks to unwind it; not a failure.
struct UpdateCancelled : std::exception {
  const char* what() const noexcept override { return "update cancelled"; }
};

// The short kind name of any error, for "{kind}: {text}" texts.
std::string error_kind(const std::exception& error);

}  // namespace updater
