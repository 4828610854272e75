/*
 * Checks how a PaintManager finds controls by name, kind or point, and which notifications reach
 * its notifiers, using real Qt widgets built from one small skin. The fixture writes the skin to a
 * temporary folder, builds it into manager_, attaches recorder_ and shows the window. Tests then
 * act on the Qt widgets, as a user would, or on the dui controls, as the program would. Reports
 * are queued rather than sent at once, so a test reads them with recorder_.Take(), which delivers
 * what is pending, returns it and empties the record. A Take() whose result is dropped therefore
 * clears away the reports of a preparing step.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

// Several details are there for particular tests. "Server's Ip" stands on both pages, so look-ups
// have a duplicate to choose from. "free" has no group, unlike its two neighbours. One row has no
// name. Protocolmodel has three items, so its valid indexes are 0 to 2, and only BaudRate1 is
// editable.
constexpr const char* SKIN = R"(<Window size="400,300" caption="0,0,0,40">
  <VerticalLayout name="root">
    <HorizontalLayout name="captionrow" height="40">
      <Label name="title" text="M3Q27" width="100"/>
      <Button name="minbtn" width="40"/>
      <Button name="closebtn" width="40"/>
    </HorizontalLayout>
    <HorizontalLayout name="tabs" height="30">
      <Option name="WorkMode" group="tab" width="80" selected="true"/>
      <Option name="Server" group="tab" width="80"/>
      <Option name="free" width="80"/>
    </HorizontalLayout>
    <TabLayout name="switch" height="100">
      <VerticalLayout name="page0"><Edit name="Server's Ip" height="25"/></VerticalLayout>
      <VerticalLayout name="page1"><Edit name="Server's Ip" height="25"/></VerticalLayout>
    </TabLayout>
    <HorizontalLayout height="25">
      <Combo name="Protocolmodel" items="PROT|DCUDP|DCTCP"/>
      <Combo name="BaudRate1" editable="true" items="9600|115200"/>
    </HorizontalLayout>
    <Label name="hidden" height="20" visible="false"/>
    <Control name="rest"/>
  </VerticalLayout>
</Window>)";

// Adds a shown and active window to the skin fixture, plus helpers that get from a control's name
// to its Qt widget.
class PaintManagerTest : public SkinTest {
protected:
    // The base SetUp() must come first: it sets the resource path from which ShowSkin() then loads
    // the skin file.
    void SetUp() override {
        SkinTest::SetUp();
        window_ = ShowSkin(SKIN);
        auto* widget = static_cast<QWidget*>(window_->GetWidget());
        // Qt gives a widget the keyboard focus only in the active window, so the focus tests
        // depend on this.
        QApplication::setActiveWindow(widget);
        // Showing the window has queued reports such as windowinit; they are dropped here so that
        // each test starts with an empty record.
        recorder_.Take();
    }
    // The name must exist, since the result of FindControl() is used unchecked. Callers cast
    // further to the Qt class they expect, and static_cast does not verify that, so the class must
    // match the control's kind.
    QWidget* WidgetOf(const std::string& name) {
        return static_cast<QWidget*>(manager_.FindControl(name)->GetWidget());
    }
    // Gives the middle of a control in the coordinates of the root widget, which are the ones
    // FindControl(x, y) is tested with. A widget's own rect starts at 0,0, so without the mapping
    // every centre would land near the window's top left corner.
    QPoint CenterOf(const std::string& name) {
        QWidget* widget = WidgetOf(name);
        return widget->mapTo(static_cast<QWidget*>(manager_.GetRoot()->GetWidget()),
                             widget->rect().center());
    }

    // Members of a derived class are destroyed before those of its base, so the window goes before
    // the manager_ it was built on.
    std::unique_ptr<HostWindow> window_;
};

// Two controls share the name "Server's Ip", and the one earlier in the tree wins. The comparison
// is case sensitive, and an empty name finds nothing although the skin has a row without a name.
TEST_F(PaintManagerTest, FindsTheFirstControlByName) {
    EXPECT_EQ(manager_.FindControl("root"), manager_.GetRoot());
    Control* ip = manager_.FindControl("Server's Ip");
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->GetParent()->GetName(), "page0");
    EXPECT_EQ(manager_.FindControl("server's ip"), nullptr);
    EXPECT_EQ(manager_.FindControl(""), nullptr);
    EXPECT_EQ(manager_.FindControl("nothing"), nullptr);
}

// A name found once is looked up again after the tree changed: renamed, added before, moved,
// deleted, another root.
TEST_F(PaintManagerTest, FindsByNameWhateverChangedSinceTheLastLookUp) {
    Control* ip = manager_.FindControl("Server's Ip");
    ASSERT_NE(ip, nullptr);
    // Kept now, because after the renaming the name "Server's Ip" leads to page1 and no longer to
    // this row.
    Container* row = ip->GetParent();
    ip->SetName("Renamed");
    // The second of the name, on the next page, is the first now.
    ASSERT_NE(manager_.FindControl("Server's Ip"), nullptr);
    EXPECT_EQ(manager_.FindControl("Server's Ip")->GetParent()->GetName(), "page1");
    EXPECT_EQ(manager_.FindControl("Renamed"), ip);
    auto* first = new Edit();
    first->SetName("Renamed");
    // Index 0 puts the new field in front of ip, which bears the same name, so the new one becomes
    // the first match.
    ASSERT_TRUE(row->AddAt(first, 0));
    EXPECT_EQ(manager_.FindControl("Renamed"), first);
    ASSERT_TRUE(row->Remove(first));
    // With the earlier namesake gone, the search must come back to ip and not to the removed
    // control.
    EXPECT_EQ(manager_.FindControl("Renamed"), ip);
    auto* moved = new Label();
    moved->SetName("Moved");
    ASSERT_TRUE(row->Add(moved));
    EXPECT_EQ(manager_.FindControl("Moved"), moved);
    // The label already has a parent. Adding it elsewhere moves it, so the look-up below must show
    // the root as its parent and no longer the row.
    ASSERT_TRUE(manager_.GetRoot()->AsContainer()->Add(moved));
    EXPECT_EQ(manager_.FindControl("Moved")->GetParent(), manager_.GetRoot());
    // ip is the last control called "Renamed", so the name must find nothing afterwards.
    ASSERT_TRUE(row->Remove(ip));
    EXPECT_EQ(manager_.FindControl("Renamed"), nullptr);
    auto* other = new VerticalLayout();
    other->SetName("other");
    // Names of the earlier tree must not be found once another root is attached, even those looked
    // up a moment ago.
    manager_.AttachDialog(other);
    EXPECT_EQ(manager_.FindControl("Moved"), nullptr);
    EXPECT_EQ(manager_.FindControl("other"), other);
}

// The deepest shown control under the point wins. Where no child covers the point, the container
// itself is the answer: the caption row's children take 100 + 40 + 40 = 180 of its 400 pixels, so
// x = 300 hits the row.
TEST_F(PaintManagerTest, FindsTheInnermostVisibleControlByPoint) {
    struct Case {
        const char* what;
        QPoint point;
        const char* expected;
    };
    // The points are taken while page0 is shown and the caption row is visible. The checks after
    // the loop reuse them once the layout has changed.
    const QPoint title = CenterOf("title");
    const QPoint close = CenterOf("closebtn");
    const QPoint ip = CenterOf("Server's Ip");
    const QPoint rest = CenterOf("rest");
    const Case cases[] = {
        {"a label", title, "title"},
        {"a button", close, "closebtn"},
        {"empty part of a row", QPoint(300, 10), "captionrow"},
        {"a field on the shown page", ip, "Server's Ip"},
        {"empty space", rest, "rest"},
    };
    for (const Case& c : cases) {
        Control* hit = manager_.FindControl(c.point.x(), c.point.y());
        ASSERT_NE(hit, nullptr) << c.what;
        EXPECT_EQ(hit->GetName(), c.expected) << c.what;
    }
    // The field of the page that is not shown is never found.
    Find<TabLayout>("switch")->SelectItem(1);
    // The same point as before: both pages fill the same place, so after the switch it must hit
    // the namesake on page1.
    Control* hit = manager_.FindControl(ip.x(), ip.y());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->GetParent()->GetName(), "page1");
    manager_.FindControl("captionrow")->SetVisible(false);
    // A hidden container takes its children out of the search as well, so the point over the title
    // falls back to the root.
    EXPECT_EQ(manager_.FindControl(title.x(), title.y())->GetName(), "root");
    // Points left of the window and far below its 300 pixels hit nothing, not even the root.
    EXPECT_EQ(manager_.FindControl(-5, 10), nullptr);
    EXPECT_EQ(manager_.FindControl(10, 5000), nullptr);
}

TEST_F(PaintManagerTest, ReportsWindowInitOnceWhenFirstShown) {
    // A manager of its own is needed, because the window of manager_ was already shown in SetUp().
    PaintManager other;
    Recorder recorder;
    other.AttachDialog(DialogBuilder().CreateFromText("<VerticalLayout name=\"r\"/>"));
    other.AddNotifier(&recorder);
    // Attaching a dialog alone reports nothing; the report waits for the first Show().
    EXPECT_TRUE(recorder.Take().empty());
    HostWindow window(other);
    window.Show();
    window.Hide();
    window.Show();
    // One entry for two calls of Show(), with the root control as the sender.
    EXPECT_EQ(recorder.Take(), (Seen{{"windowinit", "r"}}));
}

TEST_F(PaintManagerTest, ReportsAClickAfterTheEventNotDuringIt) {
    auto* close = static_cast<QPushButton*>(WidgetOf("closebtn"));
    close->click();
    // Reads seen directly, since Take() would deliver the queue and hide whether the report had
    // come too early.
    EXPECT_TRUE(recorder_.seen.empty());
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "closebtn"}}));
    // A simulated press and release must give one report, just as click() does.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "closebtn"}}));
}

TEST_F(PaintManagerTest, OptionsReportClickThenSelectChangedAndStayExclusive) {
    auto* work = Find<Option>("WorkMode");
    auto* server = Find<Option>("Server");
    ASSERT_TRUE(work->IsSelected());
    static_cast<QPushButton*>(WidgetOf("Server"))->click();
    // The click comes first, then the change it caused. WorkMode loses its selection in the same
    // step but sends no report of its own.
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "Server"}, {"selectchanged", "Server"}}));
    EXPECT_TRUE(server->IsSelected());
    EXPECT_FALSE(work->IsSelected());
    EXPECT_FALSE(static_cast<QPushButton*>(WidgetOf("WorkMode"))->isChecked());

    // A selected option of a group stays selected when clicked again.
    static_cast<QPushButton*>(WidgetOf("Server"))->click();
    // The click is still reported, but without selectchanged, because the selection did not
    // change.
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "Server"}}));
    EXPECT_TRUE(server->IsSelected());

    // The program selecting reports too; deselecting does not.
    work->Selected(true);
    // No click entry here: nobody pressed the button, only the selection changed.
    EXPECT_EQ(recorder_.Take(), (Seen{{"selectchanged", "WorkMode"}}));
    EXPECT_FALSE(server->IsSelected());
    work->Selected(false);
    // The second call finds the option already deselected and must be silent too.
    work->Selected(false);
    EXPECT_TRUE(recorder_.Take().empty());

    // An option without a group toggles.
    auto* free = static_cast<QPushButton*>(WidgetOf("free"));
    free->click();
    free->click();
    // The first click selects and gives two reports. The second one deselects and gives only its
    // click, which leaves three entries and the option unselected.
    EXPECT_EQ(recorder_.Take(),
              (Seen{{"click", "free"}, {"selectchanged", "free"}, {"click", "free"}}));
    EXPECT_FALSE(Find<Option>("free")->IsSelected());
}

// Follows one list through selecting, clearing, adding, the keyboard and emptying. Each step
// starts from the selection the step before it left, so their order matters.
TEST_F(PaintManagerTest, ComboReportsItemSelectForEveryChangeOfSelection) {
    auto* combo = Find<Combo>("Protocolmodel");
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Protocolmodel"}}));
    // Selecting the current item again succeeds but reports nothing, as nothing changed.
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_TRUE(recorder_.Take().empty());
    // -1 is a valid argument: it clears the selection, and that counts as a change.
    EXPECT_TRUE(combo->SelectItem(-1));
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Protocolmodel"}}));
    EXPECT_EQ(combo->GetCurSel(), -1);
    // Index 9 is beyond the three items, so the call fails and leaves the selection and the queue
    // alone. Adding an item does not select it either.
    EXPECT_FALSE(combo->SelectItem(9));
    combo->AddItem("TRNS");
    EXPECT_TRUE(recorder_.Take().empty());

    // Selecting does not take the focus from the field the user is in.
    auto* ip = static_cast<QLineEdit*>(WidgetOf("Server's Ip"));
    ip->setFocus(Qt::OtherFocusReason);
    // Drops the focus report of the line above, so that only the selection is left to check.
    recorder_.Take();
    combo->SelectItem(2);
    EXPECT_TRUE(ip->hasFocus());
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Protocolmodel"}}));

    // The user choosing with the keyboard.
    auto* box = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    box->setFocus(Qt::TabFocusReason);
    recorder_.Take();
    // Item 2 was selected above, so one step up gives item 1.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Protocolmodel"}}));

    combo->RemoveAll();
    // Emptying the list loses the selected item 1, which is reported like any other change of
    // selection.
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Protocolmodel"}}));
}

TEST_F(PaintManagerTest, ComboReportsDropDownWhenTheListOpens) {
    auto* box = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    box->showPopup();
    box->hidePopup();
    // Closing the list adds no entry, and as nothing was chosen there is no itemselect.
    EXPECT_EQ(recorder_.Take(), (Seen{{"dropdown", "Protocolmodel"}}));
}

// Four moves give five reports. The step to Protocolmodel shows only as the killfocus of
// BaudRate1, and the step away from it only as the setfocus of the next field.
TEST_F(PaintManagerTest, FieldsReportFocusInAndOut) {
    auto* ip = static_cast<QLineEdit*>(WidgetOf("Server's Ip"));
    auto* baud = static_cast<QComboBox*>(WidgetOf("BaudRate1"));
    auto* protocol = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    ip->setFocus(Qt::TabFocusReason);
    baud->setFocus(Qt::TabFocusReason);
    protocol->setFocus(Qt::TabFocusReason);
    ip->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(recorder_.Take(), (Seen{{"setfocus", "Server's Ip"},
                                      {"killfocus", "Server's Ip"},
                                      {"setfocus", "BaudRate1"},
                                      {"killfocus", "BaudRate1"},
                                      {"setfocus", "Server's Ip"}}));
}

// The cases form one chain: each act starts with the focus where the one before left it, so they
// can be neither reordered nor run singly.
TEST_F(PaintManagerTest, FocusNotificationsSayWhetherTheUserMovedTheFocus) {
    auto* ip = static_cast<QLineEdit*>(WidgetOf("Server's Ip"));
    auto* protocol = static_cast<QComboBox*>(WidgetOf("Protocolmodel"));
    auto* baud = static_cast<QComboBox*>(WidgetOf("BaudRate1"));
    // The test clicks and types into the window; it must be the active one.
    auto* top = static_cast<QWidget*>(window_->GetWidget());
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    using C = FocusCause;
    using Seen3 = std::vector<std::tuple<std::string, std::string, FocusCause>>;
    // The actions are stored as functions so that they run inside the loop, just before their
    // reports are read, and not while the table is built.
    struct Case {
        const char* what;
        std::function<void()> act;
        Seen3 expected;
    };
    const Case cases[] = {
        {"a click into the field",
         [&] { QTest::mouseClick(ip, Qt::LeftButton); },
         {{"setfocus", "Server's Ip", C::MOUSE}}},
        // The list between them reports no focus: it is no text field.
        {"Tab away from it",
         [&] { QTest::keyClick(ip, Qt::Key_Tab); },
         {{"killfocus", "Server's Ip", C::TAB}}},
        {"Tab onto the next field",
         [&] { QTest::keyClick(protocol, Qt::Key_Tab); },
         {{"setfocus", "BaudRate1", C::TAB}}},
        {"Shift+Tab back",
         [&] { QTest::keyClick(baud, Qt::Key_Tab, Qt::ShiftModifier); },
         {{"killfocus", "BaudRate1", C::BACKTAB}}},
        {"the program setting the focus",
         [&] { baud->setFocus(); },
         {{"setfocus", "BaudRate1", C::OTHER}}},
        // Qt hands the focus on with the Tab reason here.
        {"a focused control disabled by the program hands the focus on",
         [&] {
             protocol->setFocus();
             // Drops the reports of the preparing setFocus(), so that only what disabling the
             // control causes is compared.
             recorder_.Take();
             manager_.FindControl("Protocolmodel")->SetEnabled(false);
         },
         {{"setfocus", "BaudRate1", C::OTHER}}},
        {"a click into the text field the program focused chooses it, once",
         [&] {
             ip->setFocus();
             recorder_.Take();
             // The field already has the focus, so Qt moves nothing. The first click still reports
             // MOUSE, because the user has now chosen the field; the second adds nothing.
             QTest::mouseClick(ip, Qt::LeftButton);
             QTest::mouseClick(ip, Qt::LeftButton);
         },
         {{"setfocus", "Server's Ip", C::MOUSE}}},
        {"a focused field hidden by the program hands the focus on",
         [&] {
             // An earlier case disabled this list. Enabled again, it can take the focus from the
             // hidden field without a report, so only the killfocus is expected.
             manager_.FindControl("Protocolmodel")->SetEnabled(true);
             ip->setFocus();
             recorder_.Take();
             manager_.FindControl("switch")->SetVisible(false);
         },
         {{"killfocus", "Server's Ip", C::OTHER}}},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(recorder_.TakeWithCauses(), c.expected) << c.what;
    }
}

// Return and the keypad's Enter both arrive as "return". Typed characters give no report but do
// reach the text, which the arrow keys leave unchanged.
TEST_F(PaintManagerTest, FieldsReportEnterAndTheArrowKeysAndStillTakeOtherKeys) {
    auto* ip = static_cast<QLineEdit*>(WidgetOf("Server's Ip"));
    ip->setFocus(Qt::OtherFocusReason);
    recorder_.Take();
    QTest::keyClicks(ip, "AT");
    QTest::keyClick(ip, Qt::Key_Return);
    QTest::keyClick(ip, Qt::Key_Up);
    QTest::keyClick(ip, Qt::Key_Down);
    QTest::keyClick(ip, Qt::Key_Enter);
    EXPECT_EQ(recorder_.Take(), (Seen{{"return", "Server's Ip"},
                                      {"arrowup", "Server's Ip"},
                                      {"arrowdown", "Server's Ip"},
                                      {"return", "Server's Ip"}}));
    EXPECT_EQ(Find<Edit>("Server's Ip")->GetText(), "AT");
}

TEST_F(PaintManagerTest, FindsAControlAsItsKindOrNothing) {
    // The kind asked for, or one it derives from.
    EXPECT_EQ(manager_.FindAs<Combo>("Protocolmodel"), manager_.FindControl("Protocolmodel"));
    EXPECT_EQ(manager_.FindAs<Option>("WorkMode"), manager_.FindControl("WorkMode"));
    EXPECT_EQ(manager_.FindAs<Button>("WorkMode"), manager_.FindControl("WorkMode"));
    EXPECT_EQ(manager_.FindAs<TabLayout>("switch"), manager_.FindControl("switch"));
    EXPECT_EQ(manager_.FindAs<Container>("switch"), manager_.FindControl("switch"));
    EXPECT_EQ(manager_.FindAs<Control>("rest"), manager_.FindControl("rest"));
    // The first control of the name, the one on the first page.
    EXPECT_EQ(manager_.FindAs<Edit>("Server's Ip"), manager_.FindControl("Server's Ip"));
    // Another kind, or no such control.
    EXPECT_EQ(manager_.FindAs<Edit>("Protocolmodel"), nullptr);
    // An Option counts as a Button, but a plain Button is no Option.
    EXPECT_EQ(manager_.FindAs<Option>("minbtn"), nullptr);
    EXPECT_EQ(manager_.FindAs<TabLayout>("captionrow"), nullptr);
    EXPECT_EQ(manager_.FindAs<Combo>("rest"), nullptr);
    EXPECT_EQ(manager_.FindAs<Combo>("NoSuchControl"), nullptr);
    EXPECT_EQ(manager_.FindAs<Combo>(""), nullptr);
    // A manager without an attached dialog must answer with null too.
    const PaintManager empty;
    EXPECT_EQ(empty.FindAs<Combo>("Protocolmodel"), nullptr);
}

TEST_F(PaintManagerTest, DropsNotificationsOfControlsDeletedMeanwhile) {
    static_cast<QPushButton*>(WidgetOf("minbtn"))->click();
    static_cast<QPushButton*>(WidgetOf("closebtn"))->click();
    auto* row = Find<Container>("captionrow");
    // The click of minbtn is still queued when its control is deleted. Delivery must leave out
    // that entry, or the notifier would be handed a sender that no longer exists, and it must keep
    // the one of closebtn.
    row->Remove(manager_.FindControl("minbtn"));
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "closebtn"}}));
}

TEST_F(PaintManagerTest, DeliversToEveryNotifierUntilRemoved) {
    Recorder second;
    manager_.AddNotifier(&second);
    // Adding the same notifier twice must not double its reports: one entry is expected below.
    manager_.AddNotifier(&second);
    manager_.PostNotify(manager_.FindControl("title"), "click");
    DeliverPendingNotifications();
    EXPECT_EQ(second.seen, (Seen{{"click", "title"}}));
    EXPECT_EQ(recorder_.seen, (Seen{{"click", "title"}}));
    manager_.RemoveNotifier(&second);
    // A notification may have no sender; the recorder then notes an empty name.
    manager_.PostNotify(nullptr, "windowinit");
    DeliverPendingNotifications();
    // The size is still 1, so the second notification did not reach the removed notifier.
    EXPECT_EQ(second.seen.size(), 1u);
    EXPECT_EQ(recorder_.seen.back(), (std::pair<std::string, std::string>{"windowinit", ""}));
}

// As the program does: a click handler changes a selection, whose report comes after it.
struct SelectingNotifier : INotify {
    // Must be set before the first click is delivered, as Notify() uses it unchecked.
    Combo* combo = nullptr;
    Seen seen;
    void Notify(const Notification& n) override {
        seen.emplace_back(n.type, n.sender->GetName());
        if (n.type == "click") {
            // Queues an itemselect while the click is still being handled.
            combo->SelectItem(combo->GetCurSel() + 1);
            // Marks the end of the handler. Were the itemselect delivered from within
            // SelectItem(), its entry would stand before this one.
            seen.emplace_back("handled", n.sender->GetName());
        }
    }
};

TEST_F(PaintManagerTest, NotificationsQueuedByAHandlerComeAfterItReturns) {
    SelectingNotifier notifier;
    notifier.combo = Find<Combo>("Protocolmodel");
    manager_.RemoveNotifier(&recorder_);
    manager_.AddNotifier(&notifier);
    static_cast<QPushButton*>(WidgetOf("minbtn"))->click();
    // One call is enough: it also delivers what a handler queues during the delivery.
    DeliverPendingNotifications();
    EXPECT_EQ(notifier.seen,
              (Seen{{"click", "minbtn"}, {"handled", "minbtn"}, {"itemselect", "Protocolmodel"}}));
}

TEST_F(PaintManagerTest, ControlsOfAPageInsertedLaterReportToo) {
    // Built without naming a manager, so the button inside gets one only when the page is added to
    // the tree.
    Control* page =
        DialogBuilder().CreateFromText(R"(<VerticalLayout><Button name="Load"/></VerticalLayout>)");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Find<TabLayout>("switch")->Add(page));
    Control* load = manager_.FindControl("Load");
    ASSERT_NE(load, nullptr);
    // The manager must be handed down to the children of the added page; a click on the button has
    // no way to the notifiers otherwise.
    EXPECT_EQ(load->GetManager(), &manager_);
    static_cast<QPushButton*>(load->GetWidget())->click();
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "Load"}}));
}

}  // namespace
}  // namespace dui::test
