// Pages of a tab layout that are not in front get their widgets only when first shown. What
// the program sets on such a page before that (values, lists, visibility, enabling, sizes,
// labels) is what the page shows once it is in front, and reads back the same before and
// after; keyboard and mouse work there as on a page made at once.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/dui/control_private.h"
#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

// Three pages: the first in front, the other two each from a file of its own, as the
// program's pages are built.
constexpr const char* SKIN = R"(<Window size="600,300">
  <VerticalLayout name="root">
    <HorizontalLayout height="25">
      <Label text="Port" width="60"/>
      <Combo name="SerialPort" items="ttyUSB0|ttyUSB1"/>
    </HorizontalLayout>
    <TabLayout name="switch" height="220">
      <VerticalLayout name="first">
        <HorizontalLayout height="25">
          <Label text="Mode" width="80"/>
          <Edit name="Mode"/>
        </HorizontalLayout>
      </VerticalLayout>
      <Later file="later.xml"/>
      <Later file="last.xml"/>
    </TabLayout>
  </VerticalLayout>
</Window>)";

constexpr const char* LATER = R"(<VerticalLayout name="later">
  <HorizontalLayout height="25">
    <Label name="apnLabel" text="APN" width="80"/>
    <Edit name="APN" tooltip="Access point name"/>
    <Label text="Rate" width="60"/>
    <Combo name="Rate" items="1200|9600|115200"/>
  </HorizontalLayout>
  <HorizontalLayout name="hiddenRow" height="25">
    <Label text="User" width="80"/>
    <Edit name="User"/>
  </HorizontalLayout>
  <HorizontalLayout height="25">
    <Label text="Password" width="80"/>
    <Edit name="Password" password="true"/>
    <Combo name="Baud" editable="true" items="9600|115200"/>
    <Button name="Lora2COM" bkimage="off.png" checkedimage="on" width="40" tooltip="LoRa to serial"/>
  </HorizontalLayout>
  <GroupBox name="group" text="Server" height="60">
    <HorizontalLayout height="25">
      <Label text="Port" width="80"/>
      <Edit name="Port" readonly="true"/>
    </HorizontalLayout>
  </GroupBox>
</VerticalLayout>)";

constexpr const char* LAST = R"(<VerticalLayout name="last">
  <HorizontalLayout height="25">
    <Label text="Last" width="80"/>
    <Edit name="Last"/>
  </HorizontalLayout>
</VerticalLayout>)";

struct LaterPages : IDialogBuilderCallback {
    Control* CreateControl(const std::string& elementName) override {
        if (elementName != "Later") {
            return nullptr;
        }
        return new Container();
    }
};

class LaterPagesTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        WriteFile("skin.xml", SKIN);
        WriteFile("later.xml", LATER);
        WriteFile("last.xml", LAST);
        WriteImage("on.png");
        WriteImage("off.png");
        ASSERT_NE(Attach("skin.xml", &callback_), nullptr);
        // The pages' contents come from their files, like the program's pages.
        Fill(1, "later.xml");
        Fill(2, "last.xml");
        DeliverPendingNotifications();
        recorder_.Take();
    }
    void Fill(int page, const char* file) {
        auto* container = Find<TabLayout>("switch")->GetItemAt(page)->AsContainer();
        ASSERT_NE(container, nullptr);
        container->Add(DialogBuilder().Create(file));
    }
    void ShowWindow() {
        window_ = std::make_unique<HostWindow>(manager_);
        window_->Show();
        auto* top = static_cast<QWidget*>(window_->GetWidget());
        top->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    }
    // Whether the control still has no widget: its page has not been made.
    bool Waiting(const std::string& name) {
        Control* control = manager_.FindControl(name);
        return control != nullptr && control->Private()->widget.isNull();
    }
    template <class W>
    W* WidgetOf(const std::string& name) {
        Control* control = manager_.FindControl(name);
        return control != nullptr ? dynamic_cast<W*>(static_cast<QWidget*>(control->GetWidget()))
                                  : nullptr;
    }
    QWidget* Top() { return static_cast<QWidget*>(window_->GetWidget()); }

    LaterPages callback_;
    std::unique_ptr<HostWindow> window_;
};

// A window never shown (the batch runner's) makes no widget at all, and its controls keep and
// give back everything set on them.
TEST_F(LaterPagesTest, HiddenWindowWorksOnStateAlone) {
    auto window = std::make_unique<HostWindow>(manager_);
    for (const char* name : {"SerialPort", "Mode", "APN", "Rate", "Last"}) {
        EXPECT_TRUE(Waiting(name)) << name;
    }
    const std::string gbk = "\xC4\xE3\xBA\xC3";  // bytes that are no UTF-8
    Find<Edit>("APN")->SetText(gbk);
    Find<Combo>("Rate")->SelectItem(2);
    Find<Combo>("Baud")->SetText("57600");
    Find<Control>("hiddenRow")->SetVisible(false);
    Find<Edit>("Port")->SetEnabled(false);
    EXPECT_EQ(Find<Edit>("APN")->GetText(), gbk);
    EXPECT_EQ(Find<Combo>("Rate")->GetText(), "115200");
    EXPECT_EQ(Find<Combo>("Rate")->GetCurSel(), 2);
    EXPECT_EQ(Find<Combo>("Baud")->GetText(), "57600");
    EXPECT_FALSE(Find<Edit>("User")->IsVisible());
    EXPECT_FALSE(Find<Edit>("Port")->IsEnabled());
    EXPECT_TRUE(Find<Edit>("Port")->IsReadOnly());
    EXPECT_TRUE(Find<Edit>("Password")->IsPasswordMode());
    EXPECT_EQ(Find<Edit>("APN")->GetAccessibleName(), "APN");
    EXPECT_EQ(Find<Button>("Lora2COM")->GetAccessibleName(), "LoRa to serial");
    EXPECT_EQ(Find<TabLayout>("switch")->GetCurSel(), 0);
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Rate"}}));
    for (const char* name : {"SerialPort", "Mode", "APN", "Rate", "Last"}) {
        EXPECT_TRUE(Waiting(name)) << name;
    }
}

// What the program set on a page before it was first shown is what the page shows.
TEST_F(LaterPagesTest, StateSetBeforeThePageIsShownIsWhatItShows) {
    const std::string gbk = "\xC4\xE3\xBA\xC3";
    Find<Edit>("APN")->SetText(gbk);
    Find<Label>("apnLabel")->SetText("Access point");
    Find<Combo>("Rate")->SelectItem(1);
    Find<Combo>("Baud")->SelectItem(1);
    Find<Control>("hiddenRow")->SetVisible(false);
    Find<Edit>("Port")->SetText("5000");
    Find<Edit>("Port")->SetEnabled(false);
    Find<Control>("group")->SetAttribute("height", "110");
    Find<Control>("Lora2COM")->SetBkImage("on.png");
    Find<Edit>("Password")->SetText("secret");
    ShowWindow();
    ASSERT_TRUE(Waiting("APN"));
    ASSERT_TRUE(Waiting("Last"));

    ASSERT_TRUE(Find<TabLayout>("switch")->SelectItem(1));
    QApplication::processEvents();
    EXPECT_FALSE(Waiting("APN"));
    EXPECT_TRUE(Waiting("Last"));
    auto* apn = WidgetOf<QLineEdit>("APN");
    ASSERT_NE(apn, nullptr);
    EXPECT_TRUE(apn->isVisibleTo(Top()));
    EXPECT_EQ(apn->text(), QString::fromUtf8("你好"));
    EXPECT_EQ(Find<Edit>("APN")->GetText(), gbk);
    EXPECT_EQ(apn->accessibleName(), QStringLiteral("Access point"));
    EXPECT_EQ(WidgetOf<QComboBox>("Rate")->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(WidgetOf<QComboBox>("Baud")->lineEdit()->text(), QStringLiteral("115200"));
    EXPECT_TRUE(Waiting("User"));
    EXPECT_EQ(WidgetOf<QLineEdit>("Port")->text(), QStringLiteral("5000"));
    EXPECT_FALSE(WidgetOf<QLineEdit>("Port")->isEnabled());
    EXPECT_TRUE(WidgetOf<QLineEdit>("Port")->isReadOnly());
    EXPECT_EQ(WidgetOf<QWidget>("group")->height(), 110);
    EXPECT_EQ(WidgetOf<QLineEdit>("Password")->echoMode(), QLineEdit::Password);
    QAccessibleInterface* face =
        QAccessible::queryAccessibleInterface(WidgetOf<QPushButton>("Lora2COM"));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_TRUE(face->state().checked);

    // Rules keep working on the page once it is there; the hidden row is made when shown.
    Find<Edit>("User")->SetText("guest");
    Find<Control>("hiddenRow")->SetVisible(true);
    QApplication::processEvents();
    EXPECT_FALSE(Waiting("User"));
    EXPECT_TRUE(WidgetOf<QLineEdit>("User")->isVisibleTo(Top()));
    EXPECT_EQ(WidgetOf<QLineEdit>("User")->text(), QStringLiteral("guest"));
}

// A list's selection changed by the program before its page exists is reported once, as it is
// on a page that exists; the user's choice on the page shown is reported and read back.
TEST_F(LaterPagesTest, ListSelectionsAreReportedTheSameBeforeAndAfter) {
    Combo* rate = Find<Combo>("Rate");
    EXPECT_TRUE(rate->SelectItem(2));
    EXPECT_TRUE(rate->SelectItem(2));
    EXPECT_FALSE(rate->SelectItem(3));
    rate->SetText("1200");
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Rate"}, {"itemselect", "Rate"}}));
    rate->RemoveAll();
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Rate"}}));
    rate->AddItem("2400");
    rate->AddItem("4800");
    EXPECT_EQ(rate->GetCurSel(), -1);
    EXPECT_EQ(recorder_.Take(), Seen{});

    ShowWindow();
    Find<TabLayout>("switch")->SelectItem(1);
    QApplication::processEvents();
    recorder_.Take();
    auto* box = WidgetOf<QComboBox>("Rate");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentIndex(), -1);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(rate->GetCurSel(), 0);
    EXPECT_EQ(rate->GetText(), "2400");
    EXPECT_EQ(recorder_.Take(), (Seen{{"itemselect", "Rate"}}));
}

// On a page shown later, Tab goes through its fields in reading order, skipping a row the
// rules hid before, and what the user types is the field's text.
TEST_F(LaterPagesTest, KeyboardWorksOnAPageShownLater) {
    Find<Control>("hiddenRow")->SetVisible(false);
    ShowWindow();
    Find<TabLayout>("switch")->SelectItem(1);
    QApplication::processEvents();
    auto* apn = WidgetOf<QLineEdit>("APN");
    ASSERT_NE(apn, nullptr);
    QTest::mouseClick(apn, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), apn);
    QTest::keyClicks(apn, "internet");
    EXPECT_EQ(Find<Edit>("APN")->GetText(), "internet");
    std::vector<QWidget*> visited;
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected = {
        WidgetOf<QComboBox>("Rate"), WidgetOf<QLineEdit>("Password"), WidgetOf<QComboBox>("Baud"),
        WidgetOf<QPushButton>("Lora2COM")};
    // The editable list takes the focus in its text line.
    ASSERT_EQ(visited.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(visited[i] == expected[i] || expected[i]->isAncestorOf(visited[i])) << i;
    }

    // The row shown later takes its place in the order.
    Find<Control>("hiddenRow")->SetVisible(true);
    QApplication::processEvents();
    WidgetOf<QComboBox>("Rate")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf<QLineEdit>("User"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf<QLineEdit>("Password"));
}

// Asking for a widget of a page not shown yet makes that page, in its place in the window.
TEST_F(LaterPagesTest, AskingForAWidgetMakesItsPage) {
    ShowWindow();
    Find<Edit>("Last")->SetText("kept");
    ASSERT_TRUE(Waiting("Last"));
    auto* last = WidgetOf<QLineEdit>("Last");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->window(), Top());
    EXPECT_EQ(last->text(), QStringLiteral("kept"));
    EXPECT_FALSE(last->isVisibleTo(Top()));
    EXPECT_TRUE(Waiting("APN"));
    Find<TabLayout>("switch")->SelectItem(2);
    QApplication::processEvents();
    EXPECT_TRUE(last->isVisibleTo(Top()));
}

// Screen readers find controls on every page: when one comes on, the pages not shown so far
// are made, with their controls in the keyboard order.
TEST_F(LaterPagesTest, AScreenReaderComingOnMakesEveryPage) {
    Find<Edit>("APN")->SetText("internet");
    ShowWindow();
    ASSERT_TRUE(Waiting("APN"));
    ASSERT_TRUE(Waiting("Last"));
    QAccessible::setActive(true);
    QAccessible::setActive(false);
    EXPECT_FALSE(Waiting("APN"));
    EXPECT_FALSE(Waiting("Last"));
    auto* apn = static_cast<QLineEdit*>(Find<Edit>("APN")->Private()->widget.data());
    EXPECT_EQ(apn->window(), Top());
    EXPECT_EQ(apn->text(), QStringLiteral("internet"));
    EXPECT_EQ(apn->accessibleName(), QStringLiteral("APN"));
    EXPECT_EQ(apn->accessibleDescription(), QStringLiteral("Access point name"));
    EXPECT_EQ(Find<TabLayout>("switch")->GetCurSel(), 0);
    // Tab order: the first page's field, then the second page's.
    QWidget* next = static_cast<QWidget*>(Find<Edit>("Mode")->Private()->widget.data());
    do {
        next = next->nextInFocusChain();
    } while ((next->focusPolicy() & Qt::TabFocus) == 0);
    EXPECT_EQ(next, apn);
}

}  // namespace
}  // namespace dui::test
