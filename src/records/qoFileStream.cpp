/*
 * Probes the file system for a name without throwing on status errors; an empty name or a failed
 * query counts as absent.
 */
#include "records/qoFileStream.h"

#include <filesystem>
#include <system_error>

#include "platform/CodePage.h"

namespace tessel {

bool WFileExists(std::u16string_view fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(std::filesystem::path(platform::ToUtf8(fileName)), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace tessel
