#include "ui/tab_pages.h"

#include <string_view>
#include <utility>

#include "platform/dui/paint_manager.h"

CPageUI::CPageUI(const std::string& fileName) : fileName_(fileName) {
    dui::DialogBuilder builder;
    if (dui::Control* root = builder.Create(fileName_); root != nullptr) {
        Add(root);
    } else {
        RemoveAll();
    }
}

std::string PageFileOf(const std::string& elementName) {
    static constexpr std::pair<std::string_view, std::string_view> PAGE_FILES[] = {
        {"ComputerExamine", "ComputerExamine.xml"},
        {"WorkTab", "WorkTab.xml"},
        {"Wireless", "Wireless.xml"},
        {"ServiceCentre", "Service Centre.xml"},
        {"SerialPort", "Serial port.xml"},
        {"Global_Parameter", "Global Parameter.xml"},
        {"Equipment_Management", "Equipment Management.xml"},
    };
    for (const auto& [element, file] : PAGE_FILES) {
        if (element == elementName) {
            return std::string(file);
        }
    }
    return elementName + ".xml";
}

dui::Control* CDialogBuilderCallbackEx::CreatePage(const std::string& className) {
    return new CPageUI(PageFileOf(className));
}

PageList MakePageList() {
    // The array takes its size from PAGE_COUNT: raising that without adding a name here leaves a
    // null pointer, from which no std::string may be built.
    static constexpr const char* NAMES[PAGE_COUNT] = {
        "WorkModeTab", "ServerTab", "SerialTab", "IOTab",  "WirelessTab", "GlobalTab",
        "EquimentTab", "LoraTab",   "ZigbeeTab", "GPSTab", "OperationTab"};
    PageList pages;
    for (int i = 0; i < PAGE_COUNT; ++i) {
        pages[i] = PageEntry{NAMES[i], true};
    }
    return pages;
}

namespace {

void Refresh(dui::PaintManager& manager, const PageList& pages) {
    bool selected = false;
    for (int i = 0; i < PAGE_COUNT; ++i) {
        dui::Control* header = manager.FindControl(pages[i].name);
        if (header == nullptr) {
            continue;
        }
        header->SetVisible(pages[i].enabled);
        // The first enabled page whose header exists is selected; the loop still runs on, because
        // the later headers need their visibility set too.
        if (selected || !pages[i].enabled) {
            continue;
        }
        selected = true;
        if (dui::Control* tabs = manager.FindControl("switch"); tabs != nullptr) {
            if (dui::TabLayout* layout = tabs->AsTabLayout(); layout != nullptr) {
                layout->SelectItem(i);
            }
        }
        const std::string& name = pages[i].name;
        const std::string optionName = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0);
        if (dui::Control* control = manager.FindControl(optionName); control != nullptr) {
            if (dui::Option* option = control->AsOption(); option != nullptr) {
                option->Selected(true);
            }
        }
    }
}

// The first walk finds the visible tab that reaches the strip's edge, and the tab after it is the
// one to bring in. The second walk goes back from there and hides what no longer fits. With tabs
// 100 wide and a strip of 300, the sum reaches 300 at tab 2, so tab 3 comes in; tabs 3, 2 and 1
// fill the 300, and tab 0 is hidden.
void ScrollRight(dui::PaintManager& manager, const PageList& pages, int stripWidth) {
    int last = PAGE_COUNT - 1;
    int sum = 0;
    for (int i = 0; i < PAGE_COUNT; ++i) {
        dui::Control* header = manager.FindControl(pages[i].name);
        if (!pages[i].enabled || header == nullptr || !header->IsVisible()) {
            continue;
        }
        sum += header->GetFixedWidth();
        // Reaching the edge exactly counts here; the hiding walk below lets it fit.
        if (sum >= stripWidth) {
            last = i;
            break;
        }
    }
    if (last < PAGE_COUNT - 1) {
        ++last;
    }
    sum = 0;
    bool hiding = false;
    for (int i = last; i >= 0; --i) {
        dui::Control* header = manager.FindControl(pages[i].name);
        if (!pages[i].enabled || header == nullptr) {
            continue;
        }
        // Once one header is too much, those to its left go as well, even a narrow one that would
        // fit: the shown tabs stay one unbroken run.
        if (!hiding) {
            sum += header->GetFixedWidth();
            hiding = sum > stripWidth;
        }
        if (hiding) {
            header->SetVisible(false);
        }
    }
}

// Brings back the nearest enabled page before the first visible header. With tabs 0 and 1 hidden
// and 2 visible, tab 1 is shown; with tab 0 already visible nothing changes.
void ScrollLeft(dui::PaintManager& manager, const PageList& pages) {
    int first = PAGE_COUNT - 1;
    for (int i = 0; i < PAGE_COUNT; ++i) {
        dui::Control* header = manager.FindControl(pages[i].name);
        if (pages[i].enabled && header != nullptr && header->IsVisible()) {
            first = i;
            break;
        }
    }
    for (int i = first - 1; i >= 0; --i) {
        if (pages[i].enabled) {
            first = i;
            break;
        }
    }
    if (dui::Control* header = manager.FindControl(pages[first].name); header != nullptr) {
        header->SetVisible(true);
    }
}

}  // namespace

void LayoutTabStrip(dui::PaintManager& manager, const PageList& pages, int mode) {
    dui::Control* strip = manager.FindControl("HorizontalLayoutUI6");
    if (strip == nullptr) {
        return;
    }
    switch (mode) {
        case static_cast<int>(TabStripMode::REFRESH):
            Refresh(manager, pages);
            break;
        case static_cast<int>(TabStripMode::SCROLL_LEFT):
            ScrollLeft(manager, pages);
            break;
        case static_cast<int>(TabStripMode::SCROLL_RIGHT):
            ScrollRight(manager, pages, strip->GetFixedWidth());
            break;
        // The mode is a plain int, so a value outside the enum can arrive; it leaves the strip as
        // it is.
        default:
            break;
    }
}
