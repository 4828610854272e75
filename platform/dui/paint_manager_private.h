#pragma once

// Internal to the control layer (uses Qt).

#include <QObject>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dui/paint_manager.h"

namespace dui {

class ManagerContext;

struct PaintManager::Impl {
    PaintManager* q = nullptr;
    Control* root = nullptr;
    std::vector<INotify*> notifiers;
    Rect caption;
    Size initSize;
    Size minInfo;
    std::string initialFocus;
    std::string pageGroup;
    bool initReported = false;
    int pending = 0;
    // The first control of each name in the tree, as of tree change number `namesAt`.
    std::unordered_map<std::string, Control*> names;
    unsigned namesAt = 0;
    const Control* namesRoot = nullptr;
    bool namesKnown = false;
    // Receiver of the queued notifications: deleting it drops those still pending.
    std::unique_ptr<ManagerContext> context;
};

}  // namespace dui
