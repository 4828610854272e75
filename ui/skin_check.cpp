#include "ui/skin_check.h"

#include "model/parameter_table.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "ui/frame_window.h"
#include "ui/tab_pages.h"

namespace {

// The controls every step of the window and of batch mode works through. A file that builds
// a window but not this program's (another skin, an edited one) lacks them.
constexpr const char* STEP_CONTROLS[] = {"SerialPort", "BaudRate1",    "Checkcode", "Login",
                                         "SaveToFile", "LoadFromFile", "quit"};

// The file of the first page under `control` that its file did not fill; empty when none.
std::string EmptyPageFile(dui::Control* control) {
    dui::Container* container = control != nullptr ? control->AsContainer() : nullptr;
    if (container == nullptr) {
        return {};
    }
    if (auto* page = dynamic_cast<CPageUI*>(container); page != nullptr && page->GetCount() == 0) {
        return page->FileName();
    }
    for (int i = 0; i < container->GetCount(); ++i) {
        if (std::string file = EmptyPageFile(container->GetItemAt(i)); !file.empty()) {
            return file;
        }
    }
    return {};
}

}  // namespace

std::optional<SkinDamage> FindSkinDamage(CM3Q27FrameWnd& frame, const std::string& skinFolder) {
    const std::string skinFile = skinFolder + "/skin.xml";
    dui::PaintManager& manager = frame.PaintManager();
    if (manager.GetRoot() == nullptr) {
        return SkinDamage{skinFile, false, "no window can be built from it"};
    }
    for (const char* name : STEP_CONTROLS) {
        if (manager.FindControl(name) == nullptr) {
            return SkinDamage{skinFile, false, std::string("it has no \"") + name + "\" control"};
        }
    }
    // A page file that is cut short builds an empty page: a file's values for its fields
    // would be neither written nor named, and the form would lack them without a word.
    for (const auto& [key, row] : MakeTerminalParameterTable()) {
        if (row.kind != FieldKind::LINE && manager.FindControl(key) == nullptr) {
            const std::string page = EmptyPageFile(manager.GetRoot());
            return SkinDamage{page.empty() ? skinFolder : skinFolder + "/" + page, page.empty(),
                              "the field \"" + key + "\" is missing from it"};
        }
    }
    return std::nullopt;
}
