#pragma once

// The program's frameless top-level window, showing the control tree of a paint manager.
//
// A press of the left mouse button inside the caption band (the skin's caption rectangle) on
// a control whose class is none of "ButtonUI", "OptionUI" and "TextUI" (a label, a container,
// the root's empty space) drags the window; a double click there reports OnCaptionDoubleClick.
// Everywhere else, and where no control is, the mouse goes to the controls. The window cannot
// be resized by its edges.
//
// Threads: window thread only.

#include <memory>
#include <string>

namespace dui {

class PaintManager;

class HostWindowEvents {
public:
    virtual ~HostWindowEvents() = default;
    // A double click in the draggable part of the caption band; the owner maximises or
    // restores.
    virtual void OnCaptionDoubleClick() {}
    // The user or the system asks to close the window (Alt+F4, the task bar). The window stays
    // open; the owner decides what happens.
    virtual void OnSystemClose() {}
    // The window was maximised, restored or minimised, by whatever means.
    virtual void OnWindowStateChanged(bool /*maximized*/) {}
};

enum class HitTestResult {
    CLIENT,   // the mouse goes to the control under it
    CAPTION,  // the press drags the window
    // On the window's edge (a few px, when not maximized): the press resizes the window there.
    LEFT,
    RIGHT,
    TOP,
    BOTTOM,
    TOP_LEFT,
    TOP_RIGHT,
    BOTTOM_LEFT,
    BOTTOM_RIGHT,
};

// The width of the window's resize edge, in px.
inline constexpr int RESIZE_EDGE = 4;

class HostWindow {
public:
    // Shows the manager's root (attach the root first). The manager must outlive the window's
    // use of it; the window never deletes the root. The initial size is the skin's size.
    explicit HostWindow(PaintManager& manager, HostWindowEvents* events = nullptr);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void SetEvents(HostWindowEvents* events);

    // Takes the manager's current root into the window (after AttachDialog with a new root).
    void AttachRoot();

    void Show();
    void Hide();
    bool IsVisible() const;
    void Minimize();
    void Maximize();
    void Restore();
    bool IsMaximized() const;
    bool IsMinimized() const;
    // Closes the window for good (no OnSystemClose).
    void Close();

    void SetTitle(const std::string& title);
    std::string GetTitle() const;
    // An icon file, relative to the resource path or absolute; false if it cannot be read.
    bool SetIcon(const std::string& path);
    void Resize(int width, int height);
    int GetWidth() const;
    int GetHeight() const;
    // Places the window fully on the free part (without panels) of the screen under the mouse:
    // no larger than that part, centred on it. The contents keep the skin's minimum size
    // (mininfo): where the window is smaller they scroll, so every control stays reachable.
    void CenterOnScreen();

    // The rule above, for a client point.
    HitTestResult HitTest(int x, int y) const;

    // The QWidget* of the window, for the control layer's glue and for tests.
    void* GetWidget() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dui
