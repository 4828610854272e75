/*
 * Drives button shortcuts from outside: a skin is shown in an active window, the focus goes to an
 * edit field, and key combinations are sent to whatever widget has the focus. A button that reacts
 * is seen through the notifications taken from recorder_, which Press gathers while it waits. The
 * remaining checks compare what the control reports with what its Qt widget shows, since the key
 * is added to the widget's tooltip alone.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

// "Load", "SaveToFile" and "Open" have usable keys. "typo" ends after the plus sign and "several"
// lists two combinations, and neither may bind. "Open" has no tooltip, so its tip is the key
// alone.
constexpr const char* SKIN = R"(<Window size="400,200">
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Button name="Load" text="Load" tooltip="Read every parameter" shortcut="Ctrl+L"/>
      <Button name="SaveToFile" shortcut="Ctrl+Shift+S" tooltip="Save to a file"/>
      <Button name="Open" text="Open" shortcut="Ctrl+O"/>
      <Button name="typo" text="Typo" tooltip="Nothing" shortcut="Ctrl+"/>
      <Button name="several" text="Several" shortcut="Ctrl+A, Ctrl+B"/>
    </HorizontalLayout>
    <HorizontalLayout height="30">
      <Edit name="field"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

class ButtonShortcut : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        window_ = ShowSkin(SKIN);
        // Qt matches shortcuts against the active window, so without this wait the first key press
        // could come too early and lead to no click.
        ASSERT_TRUE(QTest::qWaitForWindowActive(static_cast<QWidget*>(window_->GetWidget())));
        // Typing goes to a field, as when the technician has just edited a value.
        Widget<QLineEdit>("field")->setFocus();
        // Drops what building the window and moving the focus recorded, so that the first Press
        // returns just its own clicks.
        recorder_.Take();
    }
    // The cast is unchecked: the name must exist in SKIN and T must be the widget type behind that
    // control.
    template <class T>
    T* Widget(const std::string& name) {
        return static_cast<T*>(manager_.FindControl(name)->GetWidget());
    }
    // The clicks the key combination leads to; a button's shortcut shows the press briefly
    // (100 ms) before it clicks. Where no click is expected the wait is shorter.
    Seen Press(Qt::Key key, Qt::KeyboardModifiers modifiers, int waitMs = 5000) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        Seen seen;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& entry : recorder_.Take()) {
                    seen.push_back(entry);
                }
                // Waiting ends at the first poll that finds an entry, so a click arriving later
                // would show up in the next Press.
                return !seen.empty();
            },
            waitMs);
        return seen;
    }
    // With no click the whole wait is spent; 500 ms is five times the 100 ms a press is shown.
    Seen PressNothingExpected(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        return Press(key, modifiers, 500);
    }

    // Destroyed before the members of SkinTest, so the window goes before the manager_ it was
    // shown from.
    std::unique_ptr<HostWindow> window_;
};

TEST_F(ButtonShortcut, TheKeyCombinationClicksTheButtonFromAnotherControl) {
    EXPECT_EQ(Press(Qt::Key_L, Qt::ControlModifier), (Seen{{"click", "Load"}}));
    EXPECT_EQ(Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier),
              (Seen{{"click", "SaveToFile"}}));
    EXPECT_EQ(Press(Qt::Key_O, Qt::ControlModifier), (Seen{{"click", "Open"}}));
    // Without the modifiers it is a letter for the field.
    EXPECT_EQ(PressNothingExpected(Qt::Key_L, Qt::NoModifier), Seen{});
    // The text is exactly "l", which also proves that the three combinations before it typed
    // nothing into the field.
    EXPECT_EQ(Widget<QLineEdit>("field")->text(), "l");
}

TEST_F(ButtonShortcut, ADisabledOrHiddenButtonIsNotClicked) {
    manager_.FindControl("Load")->SetEnabled(false);
    EXPECT_EQ(PressNothingExpected(Qt::Key_L, Qt::ControlModifier), Seen{});
    manager_.FindControl("Load")->SetEnabled(true);
    manager_.FindControl("Load")->SetVisible(false);
    EXPECT_EQ(PressNothingExpected(Qt::Key_L, Qt::ControlModifier), Seen{});
    manager_.FindControl("Load")->SetVisible(true);
    // The key works again without a new SetShortcut: disabling and hiding suspend the binding but
    // do not remove it.
    EXPECT_EQ(Press(Qt::Key_L, Qt::ControlModifier), (Seen{{"click", "Load"}}));
}

TEST_F(ButtonShortcut, TheTooltipNamesTheKeyAndTheTextStaysAsItIs) {
    EXPECT_EQ(Widget<QPushButton>("Load")->toolTip(), "Read every parameter (Ctrl+L)");
    EXPECT_EQ(Widget<QPushButton>("SaveToFile")->toolTip(), "Save to a file (Ctrl+Shift+S)");
    EXPECT_EQ(Widget<QPushButton>("Open")->toolTip(), "Ctrl+O");
    // The control returns the tooltip as it was set; the key is appended for the widget only.
    EXPECT_EQ(manager_.FindControl("Load")->GetToolTip(), "Read every parameter");
    // The program changes the text of "Open" to "Close" and back: the key stays.
    manager_.FindControl("Open")->SetText("Close");
    EXPECT_EQ(manager_.FindControl("Open")->GetText(), "Close");
    EXPECT_EQ(Press(Qt::Key_O, Qt::ControlModifier), (Seen{{"click", "Open"}}));
    manager_.FindControl("Load")->SetToolTip("Read again");
    EXPECT_EQ(Widget<QPushButton>("Load")->toolTip(), "Read again (Ctrl+L)");
}

TEST_F(ButtonShortcut, AnUnusableKeyTextBindsNothing) {
    for (const char* name : {"typo", "several"}) {
        EXPECT_EQ(dynamic_cast<Button*>(manager_.FindControl(name))->GetShortcut(), "") << name;
    }
    EXPECT_EQ(Widget<QPushButton>("typo")->toolTip(), "Nothing");
    auto* load = dynamic_cast<Button*>(manager_.FindControl("Load"));
    // A refused text leaves the previous key in place, while an empty text is accepted and removes
    // it, along with the suffix in the tooltip.
    EXPECT_FALSE(load->SetShortcut("Ctrl+Nonsense"));
    EXPECT_EQ(load->GetShortcut(), "Ctrl+L");
    EXPECT_TRUE(load->SetShortcut(""));
    EXPECT_EQ(PressNothingExpected(Qt::Key_L, Qt::ControlModifier), Seen{});
    EXPECT_EQ(Widget<QPushButton>("Load")->toolTip(), "Read every parameter");
}

}  // namespace
}  // namespace dui::test
