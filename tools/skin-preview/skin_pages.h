#pragma once

// Builds a generated skin folder the way the program does: skin.xml with its page elements
// replaced by the pages of their files. Shared by the preview and the skin tests.

#include <string>

namespace dui {
class Control;
class PaintManager;
}  // namespace dui

namespace skinpages {

// The file a page element loads: the seven names the program's pages map and "<name>.xml"
// otherwise.
std::string PageFile(const std::string& element);

// Makes `folder` the resource folder and builds its skin.xml into `manager`; the root, or
// nullptr when the skin does not build. The caller attaches it.
dui::Control* BuildSkin(const std::string& folder, dui::PaintManager& manager);

}  // namespace skinpages
