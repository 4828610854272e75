#pragma once

#include <array>
#include <string>

#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"

namespace dui {
class PaintManager;
}

// The tab pages of the main skin. Each page is a container filled from a file of its own in
// the resource path; a page whose file is missing or invalid stays empty. Custom elements
// inside a page file are not resolved (the page builder has no callback).
//
// Threads: window thread only, like every control.
class CPageUI : public dui::Container {
public:
    explicit CPageUI(const std::string& fileName);
    [[nodiscard]] const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

// The page file of an element name of the main skin: the skin's seven page elements have files
// of their own names (spaces included), and any other element name is a page from the file of
// that name plus ".xml", so that a misspelt element becomes an empty page rather than an error.
[[nodiscard]] std::string PageFileOf(const std::string& elementName);

// Supplies the pages while "skin.xml" is built; lives only for that build.
class CDialogBuilderCallbackEx : public dui::IDialogBuilderCallback {
public:
    // A new page for the element name; never null. The builder inserts it into the tree, which
    // owns it from then on.
    dui::Control* CreatePage(const std::string& className);
    dui::Control* CreateControl(const std::string& elementName) override {
        return CreatePage(elementName);
    }
};

// One tab: the name of its header control and whether the page applies to the connected
// terminal (the form rules and the form fill switch it; only enabled pages are written).
struct PageEntry {
    std::string name;
    bool enabled = false;
};

constexpr int PAGE_COUNT = 11;
using PageList = std::array<PageEntry, PAGE_COUNT>;

// The eleven entries in tab order, all enabled. Entry i is page i of "switch"; its header
// option is named like the entry without the trailing "Tab".
[[nodiscard]] PageList MakePageList();

enum class TabStripMode { REFRESH = 0, SCROLL_LEFT = 1, SCROLL_RIGHT = 2 };

// Shows the headers of the enabled pages and selects the first one (refresh), or pages the
// strip "HorizontalLayoutUI6" one tab left or right. Headers that the skin lacks are skipped;
// without the strip nothing happens.
void LayoutTabStrip(dui::PaintManager& manager, const PageList& pages, int mode);
