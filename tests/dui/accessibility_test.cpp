#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

// Rows as the generator writes them, a page built from its own file and inserted into the tab
// layout, and commands after the pages.
constexpr const char* SKIN = R"(<Window size="700,400">
  <VerticalLayout name="root">
    <HorizontalLayout name="row1" height="25">
      <Label name="portLabel" text="Server's Port" width="100"/>
      <Edit name="Server's Port"/>
      <Label text="Protocol" width="80"/>
      <Combo name="Protocolmodel" items="PROT|DCUDP|SMSSER"/>
    </HorizontalLayout>
    <HorizontalLayout height="25">
      <Edit name="Lonely" width="60"/>
      <Label text="服务器的端口" width="100"/>
      <Edit name="中文 字段" accessiblename="Given name"/>
      <Combo name="Editable" editable="true"/>
    </HorizontalLayout>
    <HorizontalLayout height="25">
      <Button name="Open" text="Open &amp; go" tooltip="Open the port"/>
      <Button name="closebtn" tooltip="Close"/>
      <Option name="WorkMode" group="tabs" text="Work mode" selected="true"/>
      <Option name="Server" group="tabs" text="Server"/>
      <Text name="title" text="Title"/>
    </HorizontalLayout>
    <TabLayout name="switch" height="100">
      <PageOne/>
    </TabLayout>
    <HorizontalLayout height="25">
      <Label text="Log" width="40"/>
      <RichEdit name="richedit"/>
      <Button name="Clear" text="Clear"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// The APN label has a tooltip equal to its field's name, which lets a test prove that tooltips do
// not become label descriptions. hiddenRow starts invisible, so its field is missing from the Tab
// order until a test shows it.
constexpr const char* PAGE = R"(<VerticalLayout name="page">
  <HorizontalLayout height="25">
    <Label text="APN" tooltip="APN" width="80"/>
    <Edit name="APN"/>
    <Label text="User" width="80"/>
    <Edit name="User Id"/>
  </HorizontalLayout>
  <HorizontalLayout name="hiddenRow" height="25" visible="false">
    <Label text="Hidden" width="80"/>
    <Edit name="Hidden field"/>
  </HorizontalLayout>
  <HorizontalLayout height="25">
    <Label text="Mode" width="80"/>
    <Combo name="Mode" items="A|B"/>
  </HorizontalLayout>
</VerticalLayout>)";

// Builds each page from its own file, as the program's pages do.
struct PageCallback : IDialogBuilderCallback {
    // Returns null for element names it does not build. For PageOne it runs a second builder on
    // page.xml and puts the result in a plain container, so the page's controls come from a
    // separate build than the rows around them.
    Control* CreateControl(const std::string& elementName) override {
        if (elementName != "PageOne") {
            return nullptr;
        }
        auto* page = new Container();
        // If the page file cannot be built the container stays empty, and the tests then fail on
        // the missing page controls.
        if (Control* root = DialogBuilder().Create("page.xml")) {
            page->Add(root);
        }
        return page;
    }
};

// A missing interface gives a marker text instead of an empty one, because several cases expect an
// empty name and would otherwise pass without any interface.
QString AccessibleText(Control* control, QAccessible::Text which) {
    QAccessibleInterface* face =
        QAccessible::queryAccessibleInterface(static_cast<QWidget*>(control->GetWidget()));
    return face != nullptr ? face->text(which) : QStringLiteral("<no interface>");
}

class AccessibilityTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        WriteFile("skin.xml", SKIN);
        // Both files have to exist before Attach, since the callback reads page.xml while the skin
        // is being built.
        WriteFile("page.xml", PAGE);
        // A fatal failure in SetUp keeps the test body from running against a skin that was not
        // attached.
        ASSERT_NE(Attach("skin.xml", &callback_), nullptr);
    }
    // Gives null for an unknown name, so callers that cannot be sure of the control check the
    // result first.
    QWidget* WidgetOf(const std::string& name) {
        Control* control = manager_.FindControl(name);
        return control != nullptr ? static_cast<QWidget*>(control->GetWidget()) : nullptr;
    }
    // The control name behind a widget, or its class for a widget that is no control.
    std::string NameOf(const QWidget* widget) {
        // Searches the control tree with an explicit stack, comparing widget pointers. The
        // visiting order does not matter, as the search is for one particular widget. If the focus
        // lands on an inner widget that is no control, its class name appears in the walk and
        // makes the order comparison fail readably.
        std::vector<Control*> open = {manager_.GetRoot()};
        while (!open.empty()) {
            Control* control = open.back();
            open.pop_back();
            if (control->GetWidget() == widget) {
                return control->GetName();
            }
            if (Container* container = control->AsContainer()) {
                for (int i = 0; i < container->GetCount(); ++i) {
                    open.push_back(container->GetItemAt(i));
                }
            }
        }
        return widget != nullptr ? widget->metaObject()->className() : "none";
    }
    void ShowWindow() {
        window_ = std::make_unique<HostWindow>(manager_);
        window_->Show();
        auto* top = static_cast<QWidget*>(window_->GetWidget());
        top->activateWindow();
        // activateWindow is just a request to the window system, and focus and key tests depend on
        // the window really being active, hence the wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    // The controls Tab (or Shift+Tab) visits from `first`, `count` steps.
    std::vector<std::string> Walk(const std::string& first, int count, bool back = false) {
        // The result starts with the control that was given the focus, so it holds count + 1
        // names: three steps from Protocolmodel give four.
        WidgetOf(first)->setFocus(Qt::TabFocusReason);
        std::vector<std::string> visited = {NameOf(QApplication::focusWidget())};
        for (int i = 0; i < count; ++i) {
            // Each key goes to the widget that has the focus at that moment, so the walk follows
            // the real focus chain and not a list of expected widgets.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            visited.push_back(NameOf(QApplication::focusWidget()));
        }
        return visited;
    }

    // A fixture member because Attach is given its address.
    PageCallback callback_;
    // Null until ShowWindow is called. As a member of the derived fixture it is destroyed before
    // the inherited manager_ it was built on.
    std::unique_ptr<HostWindow> window_;
};

TEST_F(AccessibilityTest, ControlsAreNamedByLabelOrTextAndDescribedByTheirTooltip) {
    struct Case {
        const char* control;
        QString name;
        QString description;
    };
    // The description is the tooltip, never the control's internal name; a drop-down without
    // a tooltip shows its item as tooltip, which is its value and no description.
    const std::vector<Case> cases = {
        {"Server's Port", QStringLiteral("Server's Port"), QString()},  // the label before it
        {"Protocolmodel", QStringLiteral("Protocol"), QString()},       // a drop-down, not its item
        {"Lonely", QString(), QString()},                               // no label before it
        {"中文 字段", QStringLiteral("Given name"), QString()},         // the skin's name wins
        {"Editable", QString(), QString()},  // after a field, not a label
        {"Open", QStringLiteral("Open & go"), QStringLiteral("Open the port")},  // no mnemonic
        {"closebtn", QStringLiteral("Close"), QStringLiteral("Close")},  // an image: its tooltip
        {"WorkMode", QStringLiteral("Work mode"), QString()},
        {"title", QStringLiteral("Title"), QString()},
        {"APN", QStringLiteral("APN"), QString()},  // on a page built from its own file
        {"Mode", QStringLiteral("Mode"), QString()},
        {"richedit", QStringLiteral("Log"), QString()},
    };
    Find<Combo>("Protocolmodel")->SelectItem(1);
    for (const Case& c : cases) {
        Control* control = manager_.FindControl(c.control);
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(AccessibleText(control, QAccessible::Name), c.name) << c.control;
        EXPECT_EQ(control->GetAccessibleName(), c.name.toStdString()) << c.control;
        EXPECT_EQ(AccessibleText(control, QAccessible::Description), c.description) << c.control;
    }
    // A label's tooltip is its own text (shown whole where it is cut short), no description.
    Control* apn = manager_.FindControl("APN");
    Control* apnLabel = apn->GetParent()->GetItemAt(apn->GetParent()->GetItemIndex(apn) - 1);
    EXPECT_EQ(AccessibleText(apnLabel, QAccessible::Name), QStringLiteral("APN"));
    EXPECT_EQ(AccessibleText(apnLabel, QAccessible::Description), QString());
    EXPECT_EQ(AccessibleText(manager_.FindControl("portLabel"), QAccessible::Description),
              QString());
    // A tooltip the program gives later describes the control from then on.
    manager_.FindControl("Server's Port")->SetToolTip("The main server's port");
    EXPECT_EQ(AccessibleText(manager_.FindControl("Server's Port"), QAccessible::Description),
              QStringLiteral("The main server's port"));
    // The drop-down's item is its value.
    EXPECT_EQ(AccessibleText(manager_.FindControl("Protocolmodel"), QAccessible::Value),
              QStringLiteral("DCUDP"));
}

TEST_F(AccessibilityTest, NamesFollowTheTextsTheProgramSetsInEitherLanguage) {
    Control* port = manager_.FindControl("Server's Port");
    Control* open = manager_.FindControl("Open");
    // Only the label is changed here. The field's name has to follow without any call on the field
    // itself.
    manager_.FindControl("portLabel")->SetText("服务器的端口");
    EXPECT_EQ(AccessibleText(port, QAccessible::Name), QStringLiteral("服务器的端口"));
    open->SetText("打开");
    EXPECT_EQ(AccessibleText(open, QAccessible::Name), QStringLiteral("打开"));

    // A given name holds until it is cleared; then the label's text names the field again.
    port->SetAccessibleName("Port of the server");
    // Changed while the given name is in force, so that clearing that name below must bring up
    // this newer text and not the one from before.
    manager_.FindControl("portLabel")->SetText("Port");
    EXPECT_EQ(AccessibleText(port, QAccessible::Name), QStringLiteral("Port of the server"));
    port->SetAccessibleName("");
    EXPECT_EQ(AccessibleText(port, QAccessible::Name), QStringLiteral("Port"));

    // A label taken away or put in front changes the name with it.
    Container* row = port->GetParent();
    // With its label gone the field is the first item of the row, and nothing is left to name it.
    ASSERT_TRUE(row->Remove(manager_.FindControl("portLabel")));
    EXPECT_EQ(AccessibleText(port, QAccessible::Name), QString());
    auto* label = new Label();
    label->SetText("Neuer Port");
    // Inserting at the field's own index pushes the field one place on, from 0 to 1, which puts
    // the new label directly before it.
    ASSERT_TRUE(row->AddAt(label, row->GetItemIndex(port)));
    EXPECT_EQ(AccessibleText(port, QAccessible::Name), QStringLiteral("Neuer Port"));
}

TEST_F(AccessibilityTest, FieldsAndButtonsTakeTheKeyboardFocusLabelsAndContainersDoNot) {
    // Covers the kinds of field and button in the skin, and against them labels, a row, the root
    // and the tab layout.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Server's Port", true}, {"Protocolmodel", true}, {"Editable", true}, {"Open", true},
        {"closebtn", true},      {"WorkMode", true},      {"richedit", true}, {"portLabel", false},
        {"title", false},        {"row1", false},         {"root", false},    {"switch", false},
    };
    for (const auto& [name, takes] : cases) {
        QWidget* widget = WidgetOf(name);
        ASSERT_NE(widget, nullptr) << name;
        // Tests the Tab bit alone, because a policy such as Qt::StrongFocus combines it with other
        // bits and would not compare equal to Qt::TabFocus.
        EXPECT_EQ((widget->focusPolicy() & Qt::TabFocus) != 0, takes) << name;
    }
}

TEST_F(AccessibilityTest, TabVisitsTheControlsInReadingOrderWhereverTheyWereInserted) {
    ShowWindow();
    // The page's fields stand between Server and richedit, where the page sits in the skin,
    // although they were built separately. "Hidden field" is absent because its row is still
    // invisible.
    const std::vector<std::string> order = {
        "Server's Port", "Protocolmodel", "Lonely", "中文 字段", "Editable", "Open",     "closebtn",
        "WorkMode",      "Server",        "APN",    "User Id",   "Mode",     "richedit", "Clear",
    };
    // One step fewer than there are names: 14 controls take 13 Tab presses, so the walk ends on
    // the last one without wrapping round.
    EXPECT_EQ(Walk(order.front(), static_cast<int>(order.size()) - 1), order);
    const std::vector<std::string> back(order.rbegin(), order.rend());
    EXPECT_EQ(Walk(back.front(), static_cast<int>(back.size()) - 1, true), back);

    // A row built on its own and put between others joins the order where it stands.
    Control* row = DialogBuilder().CreateFromText(
        R"(<HorizontalLayout height="25"><Label text="Inserted" width="80"/>)"
        R"(<Edit name="Inserted field"/><Button name="Inserted button"/></HorizontalLayout>)");
    ASSERT_NE(row, nullptr);
    // Index 1 is directly below row1, so the new field and button must come after Protocolmodel,
    // the last field of row1, and before Lonely, the first of the old second row.
    ASSERT_TRUE(manager_.GetRoot()->AsContainer()->AddAt(row, 1));
    // Lets Qt handle the events the insertion has queued before the focus is walked.
    QApplication::processEvents();
    EXPECT_EQ(Walk("Protocolmodel", 3), (std::vector<std::string>{"Protocolmodel", "Inserted field",
                                                                  "Inserted button", "Lonely"}));
    EXPECT_EQ(AccessibleText(manager_.FindControl("Inserted field"), QAccessible::Name),
              QStringLiteral("Inserted"));

    // A row the rules show joins the order where it stands.
    manager_.FindControl("hiddenRow")->SetVisible(true);
    QApplication::processEvents();
    // Before the row was shown, Tab went from "User Id" straight to "Mode", as the first walk in
    // this test demands.
    EXPECT_EQ(Walk("User Id", 2), (std::vector<std::string>{"User Id", "Hidden field", "Mode"}));
}

TEST_F(AccessibilityTest, KeysOperateTheFocusedButtonOptionAndDropDown) {
    ShowWindow();
    WidgetOf("Open")->setFocus(Qt::TabFocusReason);
    // Moving the focus is reported as well, so those notifications are dropped before clicks are
    // compared exactly.
    recorder_.Take();
    // Return and Enter are separate key codes, the second being the keypad's. Each of the three
    // keys has to give exactly one click.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(WidgetOf("Open"), key);
        EXPECT_EQ(recorder_.Take(), (Seen{{"click", "Open"}})) << key;
    }
    WidgetOf("Server")->setFocus(Qt::TabFocusReason);
    // Both options belong to the group "tabs", so selecting Server by key must also deselect
    // WorkMode, which the skin selects at the start.
    QTest::keyClick(WidgetOf("Server"), Qt::Key_Return);
    EXPECT_TRUE(Find<Option>("Server")->IsSelected());
    EXPECT_FALSE(Find<Option>("WorkMode")->IsSelected());
    recorder_.Take();

    auto* combo = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    combo->setFocus(Qt::TabFocusReason);
    // Nothing is selected at first, so the first Down picks PROT at index 0 and the second DCUDP
    // at index 1. Each move is reported, even though the list stays closed.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(Find<Combo>("Protocolmodel")->GetText(), "DCUDP");
    EXPECT_EQ(recorder_.Take(),
              (Seen{{"itemselect", "Protocolmodel"}, {"itemselect", "Protocolmodel"}}));
    struct Opener {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // F4 and Alt+Down must both open the list and report it once, while the plain Down above
    // changes the item.
    for (const Opener& opener :
         {Opener{Qt::Key_F4, Qt::NoModifier}, Opener{Qt::Key_Down, Qt::AltModifier}}) {
        combo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(combo, opener.key, opener.modifiers);
        EXPECT_TRUE(combo->view()->isVisible()) << opener.key;
        EXPECT_EQ(recorder_.Take(), (Seen{{"dropdown", "Protocolmodel"}})) << opener.key;
        // The list has to be closed again, or the second key would meet one that is already open.
        combo->hidePopup();
        QApplication::processEvents();
    }
}

TEST_F(AccessibilityTest, ScriptsOpenADropDownThroughItsActionAndFindItsItems) {
    ShowWindow();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(WidgetOf("Protocolmodel"));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    ASSERT_NE(face->actionInterface(), nullptr);
    // Opens the list as a script would, through the accessible action and with no key or mouse
    // event.
    face->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    auto* combo = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    EXPECT_TRUE(combo->view()->isVisible());
    // The interface was fetched before the list opened, so this shows that its state is read live.
    EXPECT_TRUE(face->state().expanded);
    ASSERT_GE(face->childCount(), 1);
    QAccessibleInterface* list = face->child(0);
    ASSERT_NE(list, nullptr);
    // The list must be reachable downwards as child 0 and, in the next check, be found again
    // upwards at the same index, so that a client walking the tree gets consistent answers.
    EXPECT_EQ(list->object(), combo->view());
    EXPECT_EQ(face->indexOfChild(list), 0);
    combo->hidePopup();
}

TEST_F(AccessibilityTest, OptionsToggledFromTheBusAreSelectedByTheirRule) {
    // Toggling from the bus is a click: the group keeps one selected option, the program
    // hears of it, and toggling the selected one again leaves it selected.
    ShowWindow();
    recorder_.Take();
    struct Step {
        const char* option;
        const char* selected;
        Seen seen;
    };
    // The notifications are compared in order: the click first, then the change of selection. The
    // second step toggles the option already selected, so there the click comes alone.
    const Step steps[] = {
        {"Server", "Server", {{"click", "Server"}, {"selectchanged", "Server"}}},
        {"Server", "Server", {{"click", "Server"}}},
        {"WorkMode", "WorkMode", {{"click", "WorkMode"}, {"selectchanged", "WorkMode"}}},
    };
    for (const Step& step : steps) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(WidgetOf(step.option));
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_EQ(face->role(), QAccessible::CheckBox);
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QApplication::processEvents();
        // Both options are checked after each step, once through the control and once through the
        // bus, so a stale state on the deselected one is caught too.
        for (const char* name : {"WorkMode", "Server"}) {
            const bool selected = std::string(name) == step.selected;
            EXPECT_EQ(Find<Option>(name)->IsSelected(), selected) << step.option << " " << name;
            EXPECT_EQ(QAccessible::queryAccessibleInterface(WidgetOf(name))->state().checked,
                      selected)
                << step.option << " " << name;
        }
        EXPECT_EQ(recorder_.Take(), step.seen) << step.option;
    }
    // A disabled or hidden option does nothing, as it cannot be clicked.
    for (const bool hidden : {false, true}) {
        // One obstacle at a time: the first pass has the option disabled but visible, the second
        // enabled but hidden. WorkMode was selected last above, so Server has to stay unselected
        // in both.
        Find<Option>("Server")->SetEnabled(hidden);
        Find<Option>("Server")->SetVisible(!hidden);
        QAccessible::queryAccessibleInterface(WidgetOf("Server"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        QApplication::processEvents();
        EXPECT_FALSE(Find<Option>("Server")->IsSelected()) << hidden;
        EXPECT_EQ(recorder_.Take(), Seen{}) << hidden;
    }
}

// The options of the window's page group are page tabs, as in a tab bar: selected while their
// page is shown and pressed (a click) from the bus.
TEST_F(AccessibilityTest, PageGroupOptionsArePageTabsSelectedWhileTheirPageIsShown) {
    ShowWindow();
    const auto role = [&](const char* name) {
        return QAccessible::queryAccessibleInterface(WidgetOf(name))->role();
    };
    EXPECT_EQ(role("WorkMode"), QAccessible::CheckBox);
    manager_.SetPageGroup("tabs");
    for (const char* name : {"WorkMode", "Server"}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(WidgetOf(name));
        EXPECT_EQ(face->role(), QAccessible::PageTab) << name;
        EXPECT_TRUE(face->state().selectable) << name;
        EXPECT_FALSE(face->state().checkable) << name;
        EXPECT_FALSE(face->state().checked) << name;
        EXPECT_EQ(face->state().selected, std::string(name) == "WorkMode") << name;
        const QStringList actions = face->actionInterface()->actionNames();
        EXPECT_EQ(actions.value(0), QAccessibleActionInterface::pressAction()) << name;
        EXPECT_FALSE(actions.contains(QAccessibleActionInterface::toggleAction())) << name;
    }
    EXPECT_EQ(role("Clear"), QAccessible::Button);

    recorder_.Take();
    QAccessible::queryAccessibleInterface(WidgetOf("Server"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_TRUE(Find<Option>("Server")->IsSelected());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(WidgetOf("Server"))->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(WidgetOf("WorkMode"))->state().selected);
    Seen clicks;
    for (const auto& seen : recorder_.Take()) {
        if (seen.first == "click" || seen.first == "selectchanged") {
            clicks.push_back(seen);
        }
    }
    EXPECT_EQ(clicks, (Seen{{"click", "Server"}, {"selectchanged", "Server"}}));
}

// A channel switch keeps its state in its image; on the bus it is a check box with that state,
// which its action and Space toggle through a click, as the mouse does.
TEST_F(AccessibilityTest, ASwitchIsACheckBoxCheckedWhileItsImageSaysOn) {
    Control* row = DialogBuilder().CreateFromText(
        R"(<HorizontalLayout height="25"><Button name="Lora2COM" bkimage="ch_disable.png" )"
        R"(checkedimage="enable" tooltip="LoRa to serial" width="44"/></HorizontalLayout>)");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(manager_.GetRoot()->AsContainer()->Add(row));
    ShowWindow();
    recorder_.Take();
    auto* button = Find<Button>("Lora2COM");
    ASSERT_NE(button, nullptr);
    QWidget* widget = WidgetOf("Lora2COM");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("LoRa to serial"));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("LoRa to serial"));
    EXPECT_TRUE(face->state().checkable);
    EXPECT_FALSE(face->state().checked);
    EXPECT_FALSE(button->IsSwitchedOn());

    // The clicks among the notifications (focus moves report too).
    const auto clicks = [&] {
        Seen seen;
        for (const auto& notification : recorder_.Take()) {
            if (notification.first == "click") {
                seen.push_back(notification);
            }
        }
        return seen;
    };
    // The program's answer to a click: the image swaps.
    const auto answerClicks = [&] {
        EXPECT_EQ(clicks(), (Seen{{"click", "Lora2COM"}}));
        button->SetBkImage(button->IsSwitchedOn() ? "ch_disable.png" : "ch_enable.png");
    };
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    answerClicks();
    EXPECT_TRUE(face->state().checked);
    widget->setFocus(Qt::TabFocusReason);
    QTest::keyClick(widget, Qt::Key_Space);
    answerClicks();
    EXPECT_FALSE(face->state().checked);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    answerClicks();
    EXPECT_TRUE(face->state().checked);

    // Hidden, it cannot be clicked from the bus either.
    row->SetVisible(false);
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks(), Seen{});
    EXPECT_TRUE(face->state().checked);
}

TEST_F(AccessibilityTest, AClosedDropDownShowsItsValueAsTheSelectedItemOfItsList) {
    auto* combo = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    // The list is asked for through the closed drop-down, and this test never shows the window, so
    // the answers cannot depend on an open list.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(combo)->child(0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    const auto selectedRows = [list] {
        std::vector<int> rows;
        // Copied into a standard vector so that it can be compared directly with the expected
        // rows.
        for (const int row : list->tableInterface()->selectedRows()) {
            rows.push_back(row);
        }
        return rows;
    };
    // No item has been selected yet, so there must be no selected row, not row 0 by default.
    EXPECT_EQ(selectedRows(), std::vector<int>{});
    Find<Combo>("Protocolmodel")->SelectItem(2);
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
    // Selecting an item and reading the list's selection must not open it.
    EXPECT_FALSE(combo->view()->isVisible());
    Find<Combo>("Protocolmodel")->SelectItem(0);
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    // Index -1 clears the selection, and the row reported before has to go with it.
    Find<Combo>("Protocolmodel")->SelectItem(-1);
    EXPECT_EQ(selectedRows(), std::vector<int>{});
}

TEST_F(AccessibilityTest, WidgetsInsideAFieldCarryItsNameAndDescription) {
    // An editable list's text line takes the focus itself; so does a password's eye button.
    Control* row = DialogBuilder().CreateFromText(
        R"(<HorizontalLayout height="25"><Label text="密码" width="80"/>)"
        R"(<Edit name="Password" password="true" revealtext="显示密码"/>)"
        R"(<Label text="Speed" width="80"/>)"
        R"(<Combo name="Speed" editable="true" items="1|2" tooltip="Line speed"/>)"
        R"(</HorizontalLayout>)");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(manager_.GetRoot()->AsContainer()->Add(row));

    auto* speed = static_cast<QComboBox*>(WidgetOf("Speed"));
    ASSERT_NE(speed->lineEdit(), nullptr);
    EXPECT_EQ(speed->lineEdit()->accessibleName(), QStringLiteral("Speed"));
    EXPECT_EQ(speed->lineEdit()->accessibleDescription(), QStringLiteral("Line speed"));

    const auto eyes = WidgetOf("Password")->findChildren<QToolButton*>();
    ASSERT_EQ(eyes.size(), 1);
    EXPECT_EQ(eyes.front()->accessibleName(), QStringLiteral("显示密码"));
    EXPECT_EQ(eyes.front()->toolTip(), QStringLiteral("显示密码"));
    EXPECT_EQ(eyes.front()->accessibleDescription(), QString());
    EXPECT_EQ(AccessibleText(manager_.FindControl("Password"), QAccessible::Name),
              QStringLiteral("密码"));

    // A list made editable after it was named gets the name on its new text line too.
    Find<Combo>("Protocolmodel")->SetEditable(true);
    auto* protocol = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    EXPECT_EQ(protocol->lineEdit()->accessibleName(), QStringLiteral("Protocol"));
    EXPECT_EQ(protocol->lineEdit()->accessibleDescription(), QString());
    EXPECT_EQ(protocol->lineEdit()->accessibleName(), QStringLiteral("Protocol"));
}

}  // namespace
}  // namespace dui::test
