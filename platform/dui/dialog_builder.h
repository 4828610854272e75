#pragma once

// Builds a control tree from a skin file (docs/skin-format.md).

#include <string>

namespace dui {

class Control;
class Container;
class PaintManager;

class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    // Called for every element name the builder does not know; returns a new control (the
    // builder inserts it and applies the element's attributes) or null to skip the element.
    virtual Control* CreateControl(const std::string& elementName) = 0;
};

class DialogBuilder {
public:
    // Builds fileName (relative to PaintManager::GetResourcePath(), or absolute). Callback,
    // manager and parent may be null. With a manager, the Window element's caption and size go
    // to it. With a parent, the root is added to it (and owned by it); otherwise the caller
    // owns the root (or hands it to AttachDialog or Container::Add). A missing, unreadable or
    // malformed file gives null and builds nothing.
    Control* Create(const std::string& fileName, IDialogBuilderCallback* callback = nullptr,
                    PaintManager* manager = nullptr, Container* parent = nullptr);

    // The same from the file's bytes in memory; images are still looked up in the resource
    // path.
    Control* CreateFromText(const std::string& xml, IDialogBuilderCallback* callback = nullptr,
                            PaintManager* manager = nullptr, Container* parent = nullptr);
};

}  // namespace dui
