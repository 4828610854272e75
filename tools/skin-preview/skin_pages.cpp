/*
 * Builds the control tree of a skin folder from several XML files. BuildSkin parses skin.xml, and
 * the callback it hands the builder answers an element name with a container holding the tree of
 * that page's own file, which PageFile names.
 */
#include "tools/skin-preview/skin_pages.h"

#include "platform/dui/dui.h"

#include <map>

namespace skinpages {

namespace {

class PageCallback : public dui::IDialogBuilderCallback {
public:
    dui::Control* CreateControl(const std::string& elementName) override {
        auto* page = new dui::Container();
        dui::DialogBuilder builder;
        // A page file that does not build leaves an empty container, so the rest of the skin still
        // builds.
        if (dui::Control* root = builder.Create(PageFile(elementName))) {
            page->Add(root);
        }
        return page;
    }
};

}  // namespace

std::string PageFile(const std::string& element) {
    static const std::map<std::string, std::string> KNOWN = {
        {"ComputerExamine", "ComputerExamine.xml"},
        {"WorkTab", "WorkTab.xml"},
        {"Wireless", "Wireless.xml"},
        {"ServiceCentre", "Service Centre.xml"},
        {"SerialPort", "Serial port.xml"},
        {"Global_Parameter", "Global Parameter.xml"},
        {"Equipment_Management", "Equipment Management.xml"},
    };
    // "Wireless" is found in the table; an unlisted "Lora" becomes "Lora.xml".
    const auto it = KNOWN.find(element);
    return it != KNOWN.end() ? it->second : element + ".xml";
}

dui::Control* BuildSkin(const std::string& folder, dui::PaintManager& manager) {
    dui::PaintManager::SetResourcePath(folder);
    PageCallback callback;
    dui::DialogBuilder builder;
    return builder.Create("skin.xml", &callback, &manager, nullptr);
}

}  // namespace skinpages
