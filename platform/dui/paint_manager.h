#pragma once

// The per-window manager of a control tree: the root, look-up by name and by point, the
// caption band from the skin, and the notifications of the controls.
//
// Threads: window thread only. Notifications are queued when the event happens and delivered
// later by the window thread's event loop, never from inside the widget code that caused them.
// A notification whose sender has been deleted in between is dropped.

#include <memory>
#include <string>
#include <vector>

#include "platform/dui/control.h"

namespace dui {

// Who moved the keyboard focus, for "setfocus" and "killfocus". The user moves it by clicking
// into a field or with Tab and Shift+Tab; everything else is the program or the toolkit: a
// disabled or hidden control handing its focus on, a window becoming active, a popup closing,
// a call that sets the focus.
enum class FocusCause { NONE, MOUSE, TAB, BACKTAB, OTHER };

[[nodiscard]] constexpr bool IsUserFocusChange(FocusCause cause) {
    return cause == FocusCause::MOUSE || cause == FocusCause::TAB || cause == FocusCause::BACKTAB;
}

// Event texts: "windowinit", "click", "selectchanged", "itemselect", "setfocus",
// "killfocus", "dropdown". `focus` says who moved the focus for "setfocus" and "killfocus",
// and is NONE for the others.
struct Notification {
    std::string type;
    Control* sender = nullptr;
    FocusCause focus = FocusCause::NONE;
};

class INotify {
public:
    virtual ~INotify() = default;
    virtual void Notify(const Notification& notification) = 0;
};

// A rectangle in px. For the caption band, left and right are insets from the client edges,
// top and bottom are distances from the client top.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

class PaintManager {
public:
    PaintManager();
    ~PaintManager();
    PaintManager(const PaintManager&) = delete;
    PaintManager& operator=(const PaintManager&) = delete;

    // The folder from which skin files and images are loaded, for every builder of the
    // process (page builders have no manager). A path separator is added at the end if missing.
    static void SetResourcePath(const std::string& folder);
    static const std::string& GetResourcePath();

    // Takes ownership of the root (the previous root is deleted) and sets the default font.
    // "windowinit" is reported once, the first time the root is shown after this.
    void AttachDialog(Control* root);
    Control* GetRoot() const;

    void AddNotifier(INotify* notifier);
    void RemoveNotifier(INotify* notifier);

    // The first control with this name in the tree, depth first in child order; null if none.
    Control* FindControl(const std::string& name) const;
    // The first control with this name as a T (Combo, Edit, Option, Container, ...): null when
    // there is none or it is of another kind.
    template <class T>
    T* FindAs(const std::string& name) const {
        return dynamic_cast<T*>(FindControl(name));
    }
    // The innermost visible control under a client point (root coordinates), or null.
    Control* FindControl(int x, int y) const;

    // From the skin's caption attribute ("0,0,0,40"); all zero when the skin has none.
    Rect GetCaptionRect() const;
    void SetCaptionRect(const Rect& rect);
    // From the skin's size attribute ("900,600"); zero when the skin has none.
    Size GetInitSize() const;
    void SetInitSize(const Size& size);
    // From the skin's mininfo attribute ("1280,680"): the smallest size at which the window's
    // contents still fit; a window made smaller scrolls them. Zero when the skin has none.
    Size GetMinInfo() const;
    void SetMinInfo(const Size& size);
    // From the skin's focus attribute: the control that has the keyboard when the window is
    // first shown; empty for the toolkit's own choice.
    const std::string& GetInitialFocus() const;
    void SetInitialFocus(const std::string& name);
    // From the skin's pages attribute: the group of the options that are the window's page
    // tabs, which Ctrl+Tab and Ctrl+PgDn (Ctrl+Shift+Tab and Ctrl+PgUp backwards) go through;
    // empty for none.
    const std::string& GetPageGroup() const;
    void SetPageGroup(const std::string& group);

    // Queues a notification for delivery on the window thread.
    void PostNotify(Control* sender, const std::string& type, FocusCause focus = FocusCause::NONE);
    // Delivers a notification to every notifier at once.
    void SendNotify(Control* sender, const std::string& type, FocusCause focus = FocusCause::NONE);

    struct Impl;
    Impl* GetImpl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Runs the window thread's pending events until no notification is queued any more, so that
// queued notifications (and those their handlers queue) are delivered. For tests and start-up
// code that has no event loop running yet.
void DeliverPendingNotifications();

// Creates the process's application object if there is none yet, for tools and tests that
// have no main of their own; it lives until the process ends. Without a display set in
// QT_QPA_PLATFORM, the offscreen platform is used.
void EnsureApplication();

// Sets the process's default font to one that renders Chinese, at a size that reads well in
// 25 px rows. Called by AttachDialog; start-up code may call it right after creating the
// application so that message boxes get the same font.
void ApplyDefaultFont();

// Sets the process's palette to the style's own light one, whatever the desktop's theme: the
// skin paints its own light backgrounds, and a dark theme's white text on them could not be
// read (and its enabled and disabled buttons would look swapped). Called by AttachDialog, and
// by start-up code with ApplyDefaultFont so that message boxes match the window.
void ApplySkinPalette();

}  // namespace dui
