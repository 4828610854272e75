#pragma once

// Internal to the control layer (uses Qt).

#include <QObject>
#include <memory>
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
    bool initReported = false;
    int pending = 0;
    // Receiver of the queued notifications: deleting it drops those still pending.
    std::unique_ptr<ManagerContext> context;
};

}  // namespace dui
