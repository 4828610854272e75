// Feeds arbitrary bytes to the skin builder as a skin file: it must give a tree or nothing,
// never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/paint_manager.h"

namespace {

// Element names the builder does not know become plain containers, as the program's pages do.
class AnyPage : public dui::IDialogBuilderCallback {
public:
    dui::Control* CreateControl(const std::string& elementName) override {
        return elementName.size() % 2 == 0 ? new dui::Container() : nullptr;
    }
};

}  // namespace

// Fonts are set up once, before the inputs, so that what the font library keeps for the whole
// process is not taken for a leak of one input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dui::EnsureApplication();
    dui::PaintManager manager;
    manager.AttachDialog(
        dui::DialogBuilder().CreateFromText("<VerticalLayout><Label text=\"x\"/><Edit/><Combo "
                                            "items=\"a\"/><RichEdit/></VerticalLayout>"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    AnyPage callback;
    dui::PaintManager manager;
    if (dui::Control* root = dui::DialogBuilder().CreateFromText(bytes, &callback, &manager)) {
        manager.AttachDialog(root);
        (void)manager.FindControl("a");
        (void)manager.FindControl(5, 5);
    }
    dui::DeliverPendingNotifications();
    return 0;
}
