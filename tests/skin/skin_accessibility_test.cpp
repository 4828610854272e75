// The generated skins on the accessibility interfaces and the keyboard: every field named by
// its visible label, every command by its text and described by what it does, the page tabs
// as page tabs, and Tab through each page in reading order.

#include "model/parameter_table.h"
#include "tests/skin/skin_loader.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace skintest {
namespace {

// The cast is unchecked, so the control must be non-null and GetWidget must really hand back a
// QWidget.
QWidget* WidgetOf(const dui::Control* control) {
    return static_cast<QWidget*>(control->GetWidget());
}

// Asks Qt for the interface a screen reader would use. A widget without one yields the marker
// text, so a comparison fails with a readable value instead of a null dereference.
QString AccessibleText(const dui::Control* control, QAccessible::Text which) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(WidgetOf(control));
    return face != nullptr ? face->text(which) : QStringLiteral("<no interface>");
}

// What the label in front of a field shows, or null when there is no label there.
const QLabel* LabelBefore(dui::Control* control) {
    dui::Container* row = control->GetParent();
    const int index = row != nullptr ? row->GetItemIndex(control) : -1;
    // Without a parent the index is -1 and a first child has index 0; neither has a sibling in
    // front. The index is tested first, so a null row is never dereferenced.
    if (index < 1 || row->GetItemAt(index - 1)->AsLabel() == nullptr) {
        return nullptr;
    }
    // The cast gives null if the widget behind the label control is not a QLabel, so callers must
    // check the result in that case too.
    return qobject_cast<const QLabel*>(WidgetOf(row->GetItemAt(index - 1)));
}

namespace detail {
// What the skin's tooltip of a control shows (with the key of a button), or nothing for a
// control whose skin gives it no tooltip and for a label, whose tooltip is its own text.
QString ToolTipShown(const dui::Control* control) {
    auto* self = const_cast<dui::Control*>(control);
    if (self->AsLabel() != nullptr) {
        return {};
    }
    if (control->GetToolTip().empty() && self->AsCombo() != nullptr) {
        return {};
    }
    return WidgetOf(control)->toolTip();
}
}  // namespace detail

class SkinAccessibility : public ::testing::TestWithParam<std::string> {
protected:
    // The qualified name is needed: inside the class, plain Skin finds this member, which takes no
    // argument and hides the namespace function.
    LoadedSkin& Skin() { return skintest::Skin(GetParam()); }
    dui::Control* Find(const std::string& name) { return Skin().Find(name); }
};

TEST_P(SkinAccessibility, EveryParameterFieldIsNamedByItsVisibleLabel) {
    const ParameterTable table = MakeTerminalParameterTable();
    for (const auto& [key, row] : table) {
        if (row.kind == FieldKind::LINE) {
            continue;
        }
        dui::Control* field = Find(key);
        ASSERT_NE(field, nullptr) << key;
        const QLabel* label = LabelBefore(field);
        ASSERT_NE(label, nullptr) << key;
        EXPECT_FALSE(label->text().isEmpty()) << key;
        EXPECT_EQ(AccessibleText(field, QAccessible::Name), label->text()) << key;
        // A field is described by nothing internal: neither its key nor (for a drop-down) its
        // value, which is what a list without a tooltip shows as tooltip.
        EXPECT_EQ(AccessibleText(field, QAccessible::Description), detail::ToolTipShown(field))
            << key;
        EXPECT_NE(AccessibleText(field, QAccessible::Description).toStdString(), key);
        // The label's tooltip is its own text, which is no description.
        QAccessibleInterface* labelFace =
            QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
        ASSERT_NE(labelFace, nullptr) << key;
        EXPECT_EQ(labelFace->text(QAccessible::Description), QString()) << key;
    }
}

TEST_P(SkinAccessibility, CommandsAndCaptionButtonsAreNamedByWhatTheyShow) {
    // Buttons with a text are named by it; the image buttons by their tooltip.
    for (const char* name :
         {"Open",           "Login",    "Load",     "Save",        "SaveToFile", "LoadFromFile",
          "RestoreFactory", "SetTime",  "GetVer",   "READFILELOG", "CPIN",       "CSQ",
          "quit",           "Clear",    "closebtn", "minbtn",      "maxbtn",     "restorebtn",
          "TabLeft",        "TabRight", "WorkMode", "Operation",   "Lora2COM",   "GPS2GPRS",
          "AT+CGSN"}) {
        dui::Control* button = Find(name);
        ASSERT_NE(button, nullptr) << name;
        const std::string shown =
            button->GetText().empty() ? button->GetToolTip() : button->GetText();
        EXPECT_FALSE(shown.empty()) << name;
        EXPECT_EQ(AccessibleText(button, QAccessible::Name).toStdString(), shown) << name;
        // Described by its tooltip, with the key that presses it, in the skin's language.
        // A query button of the last page shows its command and has no tooltip to add.
        const QString description = AccessibleText(button, QAccessible::Description);
        EXPECT_EQ(description.isEmpty(), std::string(name) == "AT+CGSN") << name;
        EXPECT_EQ(description, detail::ToolTipShown(button)) << name;
        EXPECT_NE(description.toStdString(), name);
    }
    for (const char* name : {"richedit", "HelpRichEdit", "SerialPort", "BaudRate1", "Language"}) {
        ASSERT_NE(Find(name), nullptr) << name;
        EXPECT_FALSE(AccessibleText(Find(name), QAccessible::Name).isEmpty()) << name;
    }
}

// The channel switches keep their state in their image; screen readers see check boxes named
// by the switch's label, checked exactly while the image is the "enable" one.
TEST_P(SkinAccessibility, ChannelSwitchesAreCheckBoxesWithTheStateTheirImageShows) {
    for (const char* name :
         {"Lora2COM", "COM2Lora", "Lora2GPRS", "GPRS2Lora", "Zigbee2COM", "COM2Zigbee",
          "Zigbee2GPRS", "GPRS2Zigbee", "GPS2COM", "COM2GPS", "GPS2GPRS", "GPRS2GPS"}) {
        dui::Control* control = Find(name);
        ASSERT_NE(control, nullptr) << name;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(WidgetOf(control));
        ASSERT_NE(face, nullptr) << name;
        EXPECT_EQ(face->role(), QAccessible::CheckBox) << name;
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), control->GetToolTip()) << name;
        ASSERT_NE(face->actionInterface(), nullptr) << name;
        EXPECT_TRUE(face->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()))
            << name;
        const std::string image = control->GetBkImage();
        for (const bool on : {true, false}) {
            control->SetBkImage(on ? "ch_enable.png" : "ch_disable.png");
            EXPECT_TRUE(face->state().checkable) << name;
            EXPECT_EQ(face->state().checked, on) << name;
        }
        control->SetBkImage(image);
    }
}

// No control of the window is described by its control name: what a screen reader reads
// after the name is the tooltip that the skin gives the control, or nothing.
TEST_P(SkinAccessibility, EveryControlIsDescribedByItsTooltipOrNothing) {
    int described = 0;
    for (dui::Control* control : Tree(Skin().Manager().GetRoot())) {
        QWidget* widget = WidgetOf(control);
        if (widget == nullptr || QAccessible::queryAccessibleInterface(widget) == nullptr) {
            continue;
        }
        const QString description = AccessibleText(control, QAccessible::Description);
        const std::string& name = control->GetName();
        EXPECT_EQ(description, detail::ToolTipShown(control)) << name;
        if (!name.empty() && description.toStdString() == name) {
            ADD_FAILURE() << name << " is described by its control name";
        }
        described += description.isEmpty() ? 0 : 1;
    }
    EXPECT_GE(described, 40);
}

// The options of the page group are page tabs on the bus, described by what their page holds,
// and exactly the shown page's tab is selected.
TEST_P(SkinAccessibility, PageTabsArePageTabsAndTheShownPagesTabIsSelected) {
    dui::TabLayout* pages = Skin().Pages();
    ASSERT_NE(pages, nullptr);
    std::vector<dui::Control*> tabs;
    for (dui::Control* control : Tree(Skin().Manager().GetRoot())) {
        dui::Option* option = control->AsOption();
        if (option != nullptr && option->GetGroup() == Skin().Manager().GetPageGroup()) {
            tabs.push_back(control);
        }
    }
    ASSERT_EQ(static_cast<int>(tabs.size()), pages->GetCount());
    for (dui::Control* other : {Find("LogTimestamps"), Find("LogHex")}) {
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(other))->role(),
                  QAccessible::CheckBox)
            << other->GetName();
    }
    for (const int shown : {3, 7, 0}) {
        Skin().SelectPage(shown);
        for (size_t index = 0; index < tabs.size(); ++index) {
            dui::Control* tab = tabs[index];
            static_cast<dui::Option*>(tab->AsOption())->Selected(static_cast<int>(index) == shown);
        }
        for (size_t index = 0; index < tabs.size(); ++index) {
            const std::string& name = tabs[index]->GetName();
            QAccessibleInterface* face =
                QAccessible::queryAccessibleInterface(WidgetOf(tabs[index]));
            ASSERT_NE(face, nullptr) << name;
            EXPECT_EQ(face->role(), QAccessible::PageTab) << name;
            EXPECT_TRUE(face->state().selectable) << name;
            EXPECT_FALSE(face->state().checkable) << name;
            EXPECT_EQ(face->state().selected, static_cast<int>(index) == shown) << name;
            EXPECT_EQ(face->text(QAccessible::Name).toStdString(), tabs[index]->GetText()) << name;
            EXPECT_FALSE(tabs[index]->GetToolTip().empty()) << name;
            EXPECT_EQ(face->text(QAccessible::Description).toStdString(), tabs[index]->GetToolTip())
                << name;
            ASSERT_NE(face->actionInterface(), nullptr) << name;
            EXPECT_EQ(face->actionInterface()->actionNames().value(0),
                      QAccessibleActionInterface::pressAction())
                << name;
        }
    }
}

TEST(SkinAccessibilityLanguages, PageTabsAreDescribedInTheSkinsLanguage) {
    LoadedSkin& en = Skin("en");
    LoadedSkin& zh = Skin("zh");
    for (const char* name : {"WorkMode", "Server", "Serial", "IO", "Wireless", "Global", "Equiment",
                             "Lora", "Zigbee", "GPS", "Operation"}) {
        ASSERT_NE(en.Find(name), nullptr) << name;
        ASSERT_NE(zh.Find(name), nullptr) << name;
        const QString english = AccessibleText(en.Find(name), QAccessible::Description);
        const QString chinese = AccessibleText(zh.Find(name), QAccessible::Description);
        EXPECT_FALSE(english.isEmpty()) << name;
        EXPECT_NE(english, chinese) << name;
        EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(),
                                [](QChar c) { return c.script() == QChar::Script_Han; }))
            << name << " " << chinese.toStdString();
    }
}

// A plain TEST, not a parameterized one, because it compares both languages side by side.
TEST(SkinAccessibilityLanguages, ChineseFieldsAreNamedByTheirChineseLabels) {
    LoadedSkin& en = Skin("en");
    LoadedSkin& zh = Skin("zh");
    for (const char* key :
         {"Server's Port", "ThePPPauthentication", "Wait Time Between Dial Failures",
          "Should Return To Main Server", "Password"}) {
        ASSERT_NE(zh.Find(key), nullptr) << key;
        const QString chinese = AccessibleText(zh.Find(key), QAccessible::Name);
        EXPECT_EQ(chinese, LabelBefore(zh.Find(key))->text()) << key;
        EXPECT_NE(chinese, AccessibleText(en.Find(key), QAccessible::Name)) << key;
        // One Han character is enough, so a label that mixes Chinese with Latin letters or digits
        // still passes.
        EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(),
                                [](QChar c) { return c.script() == QChar::Script_Han; }))
            << key << " " << chinese.toStdString();
    }
}

// Tab from the first field of each page visits the page's shown controls in reading order:
// each one below the one before, or on the same row to its right.
TEST_P(SkinAccessibility, TabWalksEachPageInReadingOrderAndSkipsHiddenRows) {
    dui::TabLayout* pages = Skin().Pages();
    ASSERT_NE(pages, nullptr);
    for (int index = 0; index < pages->GetCount(); ++index) {
        // The page must be selected before the expected list is built, because isVisibleTo is
        // false for controls on a page that is not showing.
        Skin().SelectPage(index);
        dui::Control* page = pages->GetItemAt(index);
        QWidget* window = WidgetOf(page)->window();
        window->activateWindow();
        // Keyboard focus belongs to the active window; without activation, focusWidget could be
        // null and the key clicks would have no target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        std::vector<QWidget*> expected;
        for (dui::Control* control : Tree(page)) {
            QWidget* widget = WidgetOf(control);
            // Tests the TabFocus bit, so StrongFocus counts and ClickFocus alone does not. Hidden
            // rows and disabled controls drop out here, and Tab must pass over them.
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(window) &&
                widget->isEnabled()) {
                expected.push_back(widget);
            }
        }
        // A page with nothing to focus is legal, and calling front() on an empty vector would be
        // undefined.
        if (expected.empty()) {
            continue;
        }
        expected.front()->setFocus(Qt::TabFocusReason);
        // Records where the focus really went, not where it was sent, so a refused setFocus shows
        // up in the comparison.
        std::vector<QWidget*> visited = {QApplication::focusWidget()};
        // One Tab fewer than there are controls: four controls take three key presses, so the walk
        // ends on the last one and never wraps round.
        for (size_t step = 1; step < expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(QApplication::focusWidget());
        }
        std::vector<std::string> names;
        for (QWidget* widget : visited) {
            names.push_back(widget != nullptr ? widget->objectName().toStdString() : "none");
        }
        EXPECT_EQ(visited, expected)
            << "page " << index << ", visited " << ::testing::PrintToString(names);
        for (size_t i = 1; i < visited.size(); ++i) {
            // Both rectangles are mapped to the window, since widgets in different containers have
            // different local origins.
            const QRect before(visited[i - 1]->mapTo(window, QPoint(0, 0)), visited[i - 1]->size());
            const QRect next(visited[i]->mapTo(window, QPoint(0, 0)), visited[i]->size());
            // Centres less than 6 pixels apart count as one row, which lets controls of unequal
            // height sit side by side. Otherwise the next must start at or below the previous
            // bottom: a widget at y 100 with height 24 has bottom 123, so the next top must be at
            // least 123.
            const bool sameRow = std::abs(next.center().y() - before.center().y()) < 6;
            EXPECT_TRUE(next.top() >= before.bottom() || (sameRow && next.left() > before.left()))
                << "page " << index << ": " << names[i - 1] << " then " << names[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SkinAccessibility, ::testing::Values("en", "zh"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             // The language becomes the suffix of the test name, so a failure
                             // tells which skin it belongs to.
                             return param.param;
                         });

}  // namespace
}  // namespace skintest
