#pragma once

#include <string>
#include <vector>

namespace skingen {

// Draws the skin's images (caption buttons, channel switch pair, tab arrows, the icon) into
// folder. Returns the names of the files that could not be written.
[[nodiscard]] std::vector<std::string> WriteImages(const std::string& folder);

}  // namespace skingen
