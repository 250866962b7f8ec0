// File helpers for names given as UTF-16 text.
#pragma once

#include <string_view>

namespace tessel {

// True when a file that is not a directory exists under the name (links followed).
bool WFileExists(std::u16string_view fileName);

}  // namespace tessel
