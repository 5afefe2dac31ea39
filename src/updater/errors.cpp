/*
 * Finds an exception's short kind name from its dynamic type, with a general name as the last
 * resort.
 */
#include "updater/errors.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace updater {

std::string error_kind(const std::exception& error) {
  if (const auto* known = dynamic_cast<const UpdateError*>(&error)) return known->kind();
  // Must precede the system_error test: filesystem_error derives from it and would match there.
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "input/output error";
  if (dynamic_cast<const std::system_error*>(&error)) return "system error";
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "out of memory";
  if (dynamic_cast<const UpdateCancelled*>(&error)) return "cancelled";
  return "unexpected error";
}

}  // namespace updater
