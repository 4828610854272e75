/*
 * Checks the controls one kind at a time, mostly by setting state through the control and reading
 * it back both from the control and from the Qt widget behind it. Texts are byte strings that may
 * be UTF-8, GBK or neither, so many tests compare exact bytes on one side and decoded characters
 * on the other. Tests of geometry, scrolling and visibility build a skin from text, attach it to
 * manager_ and show a HostWindow first, because sizes and positions exist only after layout. The
 * rest cover selection rules, ownership and class names.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

class ControlsTest : public SkinTest {};

// Gives the 128 bytes from 0x80 to 0xFF in order. The counter is an int because an 8-bit one could
// not go past 0xFF to end the loop.
std::string AllHighBytes() {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

struct BytesCase {
    const char* what;
    std::string bytes;
};

// The order matters: the combo test adds these as items and expects the GBK entry at index 3. New
// cases belong at the end.
const std::vector<BytesCase>& OddTexts() {
    // The entry with the embedded zero byte passes its length, 10, because a std::string made from
    // a plain literal would stop after "ab".
    static const std::vector<BytesCase> CASES = {
        {"empty", ""},
        {"ascii", "AT+PORT=5001"},
        {"utf-8 chinese", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"gbk chinese", "\xD6\xD0\xCE\xC4"},
        {"gbk then ascii", "\xB7\xFE\xCE\xF1\xC6\xF7 1"},
        {"every high byte", AllHighBytes()},
        {"embedded odd bytes", std::string("ab\x00\xFF\x01 \x80z\r\n", 10)},
        {"lone utf-8 lead byte", "name\xE4"},
        {"byte order mark", "\xEF\xBB\xBFtext"},
        {"markup and mnemonic", "<b>&x</b>"},
    };
    return CASES;
}

TEST_F(ControlsTest, TextsSetAndNotEditedReadBackByteForByte) {
    Edit edit;
    Label label;
    Text text;
    Button button;
    GroupBox group;
    Combo editable;
    // A list that is not editable takes its text from its items, so only an editable one can hold
    // arbitrary bytes here.
    editable.SetEditable(true);
    std::vector<Control*> controls = {&edit, &label, &text, &button, &group, &editable};
    for (const BytesCase& c : OddTexts()) {
        // The same controls are reused for each case, so a text must also fully replace the one
        // before it, including the bytes remembered for it.
        for (Control* control : controls) {
            control->SetText(c.bytes);
            EXPECT_EQ(control->GetText(), c.bytes) << c.what << " in " << control->GetClass();
        }
    }
}

// Runs with and without a line edit, because the text of a selected item comes back by a different
// route when the user could have typed over it.
TEST_F(ControlsTest, ComboItemsReadBackByteForByte) {
    for (bool editable : {false, true}) {
        Combo combo;
        combo.SetEditable(editable);
        for (const BytesCase& c : OddTexts()) {
            combo.AddItem(c.bytes);
        }
        for (size_t i = 0; i < OddTexts().size(); ++i) {
            const BytesCase& c = OddTexts()[i];
            EXPECT_EQ(combo.GetItemText(static_cast<int>(i)), c.bytes) << c.what;
            ASSERT_TRUE(combo.SelectItem(static_cast<int>(i)));
            EXPECT_EQ(combo.GetText(), c.bytes) << c.what << (editable ? " editable" : "");
        }
        // The first item with exactly these bytes is selected by its text.
        combo.SelectItem(-1);
        // Items 2 and 3 both show the same two Chinese characters, one from UTF-8 and one from GBK
        // bytes. Matching by shown text would stop at 2; matching by bytes gives 3.
        combo.SetText("\xD6\xD0\xCE\xC4");
        // For an editable list the index is left open, and just the text is required to come back
        // unchanged.
        if (!editable) {
            EXPECT_EQ(combo.GetCurSel(), 3);
        }
        EXPECT_EQ(combo.GetText(), "\xD6\xD0\xCE\xC4");
    }
}

TEST_F(ControlsTest, ShowsGbkAsChineseAndOtherBytesWithReplacementCharacters) {
    Edit edit;
    auto* line = static_cast<QLineEdit*>(edit.GetWidget());
    // These four bytes are the two characters in GBK and are not valid UTF-8; the six bytes below
    // are the same characters in UTF-8. Both must look alike in the field.
    edit.SetText("\xD6\xD0\xCE\xC4");
    EXPECT_EQ(line->text(), QString::fromUtf8("中文"));
    edit.SetText("\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(line->text(), QString::fromUtf8("中文"));
    // 0xFF fits neither encoding. The readable part has to survive, and the test leaves open how
    // many replacement characters follow it.
    edit.SetText("ok\xFF");
    EXPECT_TRUE(line->text().startsWith(QLatin1String("ok")));
    EXPECT_TRUE(line->text().contains(QChar::ReplacementCharacter));
}

TEST_F(ControlsTest, TextTheUserChangedReadsBackAsUtf8) {
    Edit edit;
    auto* line = static_cast<QLineEdit*>(edit.GetWidget());
    edit.SetText("\xD6\xD0\xCE\xC4");
    // Changing the widget directly stands for typing. The shown text now differs from what SetText
    // put there, so the original GBK bytes no longer describe it and UTF-8 is returned.
    line->setText(line->text() + QString::fromUtf8("心"));
    EXPECT_EQ(edit.GetText(), "中文心");
    // Back to what was shown: the original bytes again.
    line->setText(QString::fromUtf8("中文"));
    // What counts is whether the field shows the same text as was set, not whether it has been
    // touched in between.
    EXPECT_EQ(edit.GetText(), "\xD6\xD0\xCE\xC4");

    Combo combo;
    combo.SetEditable(true);
    combo.AddItem("\xB7\xFE");
    combo.SelectItem(0);
    auto* box = static_cast<QComboBox*>(combo.GetWidget());
    box->lineEdit()->setText(QStringLiteral("192.168.1.1 "));
    // The typed text wins over the selected item's bytes, and its trailing space is kept.
    EXPECT_EQ(combo.GetText(), "192.168.1.1 ");
}

// An item longer than a narrow list reads in full: as the item's tooltip, as the closed list's
// tooltip while selected (unless the skin gave the list one), and in the open list.
TEST_F(ControlsTest, ComboItemTooLongForTheListReadsInFull) {
    const std::string longItem = "RS232 (terminal's value) \xE7\xBB\x88\xE7\xAB\xAF";
    const QString shown = QString::fromStdString(longItem);
    Combo combo;
    // 60 pixels is narrower than the long item, which makes the popup width check at the end
    // meaningful.
    combo.SetFixedWidth(60);
    combo.AddItem("RS485");
    const int own = combo.AddItem(longItem);
    auto* box = static_cast<QComboBox*>(combo.GetWidget());
    box->show();
    EXPECT_EQ(box->itemData(own, Qt::ToolTipRole).toString(), shown);
    EXPECT_EQ(box->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("RS485"));
    // Nothing is selected yet, so the closed list has no item whose text it could offer as a
    // tooltip.
    EXPECT_TRUE(box->toolTip().isEmpty());
    combo.SelectItem(own);
    EXPECT_EQ(box->toolTip(), shown);
    // Renaming the selected item has to refresh two places: the item's own tooltip and that of the
    // closed list.
    combo.SetItemText(own, "RS232");
    EXPECT_EQ(box->toolTip(), QStringLiteral("RS232"));
    EXPECT_EQ(box->itemData(own, Qt::ToolTipRole).toString(), QStringLiteral("RS232"));
    combo.SetItemText(own, longItem);
    // A tooltip set explicitly takes precedence over the selected item's text. Setting it to empty
    // brings the item's text back instead of leaving the list without one.
    combo.SetToolTip("Interface of the channel");
    EXPECT_EQ(box->toolTip(), QStringLiteral("Interface of the channel"));
    combo.SetToolTip("");
    EXPECT_EQ(box->toolTip(), shown);

    box->showPopup();
    // Measured with the view's own font. The open list must grow beyond the 60 pixels of the
    // closed one to hold the text.
    EXPECT_GE(box->view()->width(), box->view()->fontMetrics().horizontalAdvance(shown));
    box->hidePopup();
}

// SelectItem takes -1 to clear the selection and otherwise an index from 0 to the count less one.
// Anything else returns false and leaves the selection alone.
TEST_F(ControlsTest, ComboStartsWithoutSelectionAndClearsWithMinusOne) {
    Combo combo;
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetText(), "");
    combo.AddItem("9600");
    combo.AddItem("115200");
    EXPECT_EQ(combo.GetCount(), 2);
    // A plain QComboBox makes the first item added to an empty list current. This control must
    // undo or prevent that, or a value would appear that nobody chose.
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetText(), "");
    EXPECT_TRUE(combo.SelectItem(1));
    EXPECT_EQ(combo.GetText(), "115200");
    // With two items, 2 is just past the end and -2 is below the clearing value; after both, item
    // 1 is still selected.
    EXPECT_FALSE(combo.SelectItem(2));
    EXPECT_FALSE(combo.SelectItem(-2));
    EXPECT_EQ(combo.GetCurSel(), 1);
    combo.AddItem("57600");
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_TRUE(combo.SelectItem(-1));
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetText(), "");
    // Reading an item that does not exist gives an empty text rather than an error.
    EXPECT_EQ(combo.GetItemText(5), "");
    combo.SelectItem(0);
    // Item 0 is selected just before, so this shows that removing the items also resets the
    // selection and its text.
    combo.RemoveAll();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetText(), "");
}

TEST_F(ControlsTest, EditableComboKeepsTypedTextWhenItemsAreAdded) {
    Combo combo;
    combo.SetEditable(true);
    // No item matches, so the text counts as typed: the index stays -1, and adding the first item
    // must not replace "COM7" with "COM1".
    combo.SetText("COM7");
    combo.AddItem("COM1");
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.GetText(), "COM7");
    combo.SelectItem(0);
    EXPECT_EQ(combo.GetText(), "COM1");
}

// Length and limit count characters as the pane holds them, with a line break as one, not the
// bytes passed in. Text beyond the limit is cut off at its end, and what is already in the pane
// stays.
TEST_F(ControlsTest, RichEditCountsCutsAndAppendsWithoutUndo) {
    RichEdit pane;
    auto* plain = static_cast<QPlainTextEdit*>(pane.GetWidget());
    EXPECT_EQ(pane.GetTextLength(), 0);
    pane.SetLimitText(20);
    EXPECT_EQ(pane.GetLimitText(), 20);
    pane.AppendText("AT+SHOW\r\n");
    EXPECT_EQ(pane.GetTextLength(), 8);  // the CR LF is one line break
    pane.AppendText("OK");
    EXPECT_EQ(pane.GetText(), "AT+SHOW\nOK");
    EXPECT_EQ(pane.GetTextLength(), 10);
    // The pane holds 10 of 20 characters, so the first 10 of these 16 fit and "ABCDEF" is dropped.
    // The next append finds no room and changes nothing.
    pane.AppendText("0123456789ABCDEF");
    EXPECT_EQ(pane.GetTextLength(), 20);
    EXPECT_EQ(pane.GetText(), "AT+SHOW\nOK0123456789");
    pane.AppendText("more");
    EXPECT_EQ(pane.GetTextLength(), 20);
    // An undo history would grow with each append and let the user take back received text.
    EXPECT_FALSE(plain->document()->isUndoAvailable());

    pane.SetText("");
    EXPECT_EQ(pane.GetTextLength(), 0);
    EXPECT_EQ(pane.GetText(), "");
    pane.AppendText("\xD6\xD0\xCE\xC4");
    EXPECT_EQ(pane.GetText(), "中文");
    // Four GBK bytes make two characters, so the length is 2.
    EXPECT_EQ(pane.GetTextLength(), 2);
    // The limit set at the start holds for SetText as well and has survived the clearing: 30
    // characters become 20.
    pane.SetText(std::string(30, 'x'));
    EXPECT_EQ(pane.GetTextLength(), 20);
}

// Text may arrive in pieces that end in the middle of a character. The pane has to hold back an
// unfinished tail and decode it together with the next piece, without delaying bytes that cannot
// begin a character.
TEST_F(ControlsTest, RichEditJoinsACharacterSplitBetweenAppends) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        QString shown;
    };
    // In the second case "\xAD" and "b" are separate literals because a hex escape takes in
    // following hex digits, and "b" is one. In the fourth case D6 waits for D0, and CE C4 then
    // forms the second character.
    const Case cases[] = {
        {"utf-8 split after the lead byte", {"a\xE4", "\xB8\xAD"}, QString::fromUtf8("a中")},
        {"utf-8 split in the middle",
         {"\xE4\xB8",
          "\xAD"
          "b"},
         QString::fromUtf8("中b")},
        {"utf-8 split three ways", {"\xE4", "\xB8", "\xAD"}, QString::fromUtf8("中")},
        {"gbk split", {"\xD6", "\xD0\xCE\xC4"}, QString::fromUtf8("中文")},
        {"gbk split after a whole character",
         {"\xD6\xD0\xCE", "\xC4\r\n"},
         QString::fromUtf8("中文\n")},
        {"ascii", {"OK", "\r\n"}, QStringLiteral("OK\n")},
        {"a byte that starts nothing", {"x\xFF", "y"}, QString::fromUtf8("x\uFFFDy")},
    };
    for (const Case& c : cases) {
        // A new pane for each case, so that no held byte carries over from the previous one.
        RichEdit pane;
        for (const std::string& piece : c.pieces) {
            pane.AppendText(piece);
        }
        EXPECT_EQ(static_cast<QPlainTextEdit*>(pane.GetWidget())->toPlainText(), c.shown) << c.what;
    }
    // Clearing the pane forgets a half character.
    RichEdit pane;
    pane.AppendText("\xE4\xB8");
    // The two held bytes are not in the document yet and do not count towards the length.
    EXPECT_EQ(pane.GetTextLength(), 0);
    pane.SetText("");
    // Had SetText kept the half character, its bytes would now be joined with "z" and a
    // replacement character would appear.
    pane.AppendText("z");
    EXPECT_EQ(pane.GetText(), "z");
}

TEST_F(ControlsTest, RichEditScrollsToTheEnd) {
    // The manager is passed along so that the size on the Window element reaches it before
    // HostWindow is made from it.
    Control* root = DialogBuilder().CreateFromText(
        R"(<Window size="300,200"><VerticalLayout><RichEdit name="richedit"/></VerticalLayout></Window>)",
        nullptr, &manager_);
    manager_.AttachDialog(root);
    HostWindow window(manager_);
    window.Show();
    auto* pane = Find<RichEdit>("richedit");
    // 200 lines are far more than a window 200 pixels high can show, so there is something to
    // scroll.
    for (int i = 0; i < 200; ++i) {
        pane->AppendText("line of the log\r\n");
    }
    auto* plain = static_cast<QPlainTextEdit*>(pane->GetWidget());
    // Moves the view away from the end first. Without the assertion that follows, EndDown could do
    // nothing and the test would still pass.
    plain->moveCursor(QTextCursor::Start);
    plain->ensureCursorVisible();
    ASSERT_FALSE(pane->IsScrolledToEnd());
    pane->EndDown();
    EXPECT_TRUE(pane->IsScrolledToEnd());
}

// Masking concerns the display alone: GetText returns the real text throughout. Password mode and
// the revealed state are separate, and the line edit masks while the mode is on and the text is
// not revealed.
TEST_F(ControlsTest, PasswordFieldMasksUntilTheEyeRevealsIt) {
    Control* root = DialogBuilder().CreateFromText(R"(<VerticalLayout>
        <Edit name="pw" password="true" text="secret"/><Edit name="plain" text="x"/></VerticalLayout>)");
    manager_.AttachDialog(root);
    auto* pw = Find<Edit>("pw");
    auto* line = static_cast<QLineEdit*>(pw->GetWidget());
    EXPECT_TRUE(pw->IsPasswordMode());
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->GetText(), "secret");
    // The eye is the line edit's sole action, so front() below is certain to be it. Triggering it
    // is the same as the user clicking it.
    ASSERT_EQ(line->actions().size(), 1);
    line->actions().front()->trigger();
    EXPECT_TRUE(pw->IsPasswordRevealed());
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    pw->SetPasswordRevealed(false);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // Leaving password mode shows the text even though it was hidden again just before.
    pw->SetPasswordMode(false);
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(pw->IsPasswordMode());

    auto* plain = Find<Edit>("plain");
    EXPECT_FALSE(plain->IsPasswordMode());
    EXPECT_EQ(static_cast<QLineEdit*>(plain->GetWidget())->echoMode(), QLineEdit::Normal);
}

// Positions are measured against the root widget. The group's title area takes 35 pixels, so the
// rows start at 35 and 35 + 25 = 60, and the second one ends at 85, exactly the group's height.
TEST_F(ControlsTest, HeightAttributeFixesTheHeightAndGroupsHoldRowsBelowTheirTitle) {
    Control* root = DialogBuilder().CreateFromText(R"(<Window size="400,300">
        <VerticalLayout>
          <GroupBox name="group" text="服务器" height="85">
            <HorizontalLayout name="row1" height="25">
              <Label text="IP" width="120"/><Edit name="ip"/>
            </HorizontalLayout>
            <HorizontalLayout name="row2" height="25">
              <Label text="端口" width="120"/><Combo name="port" items="1|2"/>
            </HorizontalLayout>
          </GroupBox>
          <Control name="rest"/>
        </VerticalLayout></Window>)",
                                                   nullptr, &manager_);
    manager_.AttachDialog(root);
    HostWindow window(manager_);
    window.Show();
    // Looks the control up by name at each call. The name must exist, since the result is used
    // unchecked.
    auto widgetOf = [this](const std::string& name) {
        return static_cast<QWidget*>(manager_.FindControl(name)->GetWidget());
    };
    auto* rootWidget = static_cast<QWidget*>(root->GetWidget());
    EXPECT_EQ(widgetOf("group")->height(), 85);
    EXPECT_EQ(widgetOf("row1")->height(), 25);
    EXPECT_EQ(widgetOf("row1")->mapTo(rootWidget, QPoint(0, 0)).y(), 35);
    EXPECT_EQ(widgetOf("row2")->mapTo(rootWidget, QPoint(0, 0)).y(), 60);
    // Fields stretch beside labels of fixed width and fit in their row.
    EXPECT_GT(widgetOf("ip")->width(), 200);
    EXPECT_LE(widgetOf("ip")->height(), 25);
    EXPECT_LE(widgetOf("port")->height(), 25);

    Control* group = manager_.FindControl("group");
    // 60 is the title area plus one row of 25, which is enough once the first row is hidden.
    EXPECT_TRUE(group->SetAttribute("height", "60"));
    EXPECT_EQ(group->GetFixedHeight(), 60);
    // Hiding a row lets the rows below move up.
    manager_.FindControl("row1")->SetVisible(false);
    // Growing the window by one pixel starts a new layout. The outer and the inner layout are then
    // activated in that order, so that the positions read below are current.
    window.Resize(401, 300);
    DeliverPendingNotifications();
    rootWidget->layout()->activate();
    static_cast<QWidget*>(group->GetWidget())->layout()->activate();
    EXPECT_EQ(widgetOf("group")->height(), 60);
    EXPECT_EQ(widgetOf("row2")->mapTo(rootWidget, QPoint(0, 0)).y(), 35);
    // Zero removes the fixed height, whereas a text that is not a number is refused.
    EXPECT_TRUE(group->SetAttribute("height", "0"));
    EXPECT_EQ(group->GetFixedHeight(), 0);
    EXPECT_FALSE(group->SetAttribute("height", "tall"));
}

// Oversized content is clipped and must not push the window open: neither the 400 pixels of
// headers in a strip of 300 nor the 300 pixels of labels in the lower part may change the 400 by
// 200 window.
TEST_F(ControlsTest, ChildrenThatDoNotFitAreCutAtTheFarEdgeAndTheWindowKeepsItsSize) {
    Control* root = DialogBuilder().CreateFromText(R"(<Window size="400,200">
        <VerticalLayout>
          <HorizontalLayout name="strip" width="300" height="30">
            <Option name="o1" width="100"/><Option name="o2" width="100"/>
            <Option name="o3" width="100"/><Option name="o4" width="100"/>
          </HorizontalLayout>
          <VerticalLayout name="tall"><Label height="150"/><Label height="150"/></VerticalLayout>
        </VerticalLayout></Window>)",
                                                   nullptr, &manager_);
    manager_.AttachDialog(root);
    HostWindow window(manager_);
    window.Show();
    EXPECT_EQ(window.GetWidth(), 400);
    EXPECT_EQ(window.GetHeight(), 200);
    for (int i = 0; i < 4; ++i) {
        auto* header =
            static_cast<QWidget*>(manager_.FindControl("o" + std::to_string(i + 1))->GetWidget());
        // Each header keeps its full width of 100 instead of being squeezed to 75. The fourth
        // starts at x = 300, right where the strip ends.
        EXPECT_EQ(header->geometry(), QRect(100 * i, 0, 100, 30)) << i;
    }
    // The window's 200 pixels less the strip's 30.
    EXPECT_EQ(static_cast<QWidget*>(manager_.FindControl("tall")->GetWidget())->height(), 170);
    // Hiding a header moves the next one into its place.
    manager_.FindControl("o1")->SetVisible(false);
    static_cast<QWidget*>(manager_.FindControl("strip")->GetWidget())->layout()->activate();
    EXPECT_EQ(static_cast<QWidget*>(manager_.FindControl("o2")->GetWidget())->x(), 0);
}

// Visibility is inherited from the containers around a control, but the enabled state is reported
// for the control alone.
TEST_F(ControlsTest, AControlInsideAHiddenContainerIsNotVisible) {
    Control* root = DialogBuilder().CreateFromText(
        R"(<VerticalLayout><Container name="box"><Label name="inside"/></Container>
           <TabLayout name="tabs"><Container name="page0"><Label name="front"/></Container>
           <Container name="page1"><Label name="back"/></Container></TabLayout></VerticalLayout>)");
    manager_.AttachDialog(root);
    HostWindow window(manager_);
    window.Show();
    Control* box = manager_.FindControl("box");
    Control* inside = manager_.FindControl("inside");
    box->SetVisible(false);
    EXPECT_FALSE(box->IsVisible());
    EXPECT_FALSE(inside->IsVisible());
    EXPECT_FALSE(static_cast<QWidget*>(inside->GetWidget())->isVisible());
    box->SetVisible(true);
    EXPECT_TRUE(inside->IsVisible());
    EXPECT_TRUE(static_cast<QWidget*>(inside->GetWidget())->isVisible());
    // A page behind another tab is not hidden in that sense.
    ASSERT_TRUE(manager_.FindControl("tabs")->AsTabLayout()->SelectItem(0));
    EXPECT_TRUE(manager_.FindControl("back")->IsVisible());
    EXPECT_TRUE(manager_.FindControl("front")->IsVisible());
    box->SetEnabled(false);
    EXPECT_FALSE(box->IsEnabled());
    // Its container is disabled, yet the control reports its own setting.
    EXPECT_TRUE(inside->IsEnabled());
}

// Sets a flag when it is destroyed, so a test can see when a container deletes its child. The flag
// has to outlive the control.
class Watched : public Label {
public:
    explicit Watched(bool* deleted) : deleted_(deleted) {}
    ~Watched() override { *deleted_ = true; }

private:
    bool* deleted_;
};

// Add hands the control over to the container, which deletes it on Remove, on RemoveAll or with
// itself. Adding it to another container moves it without deleting it.
TEST_F(ControlsTest, ContainersOwnTheirChildren) {
    bool firstDeleted = false;
    bool secondDeleted = false;
    auto outer = std::make_unique<HorizontalLayout>();
    auto* inner = new VerticalLayout();
    auto* first = new Watched(&firstDeleted);
    EXPECT_TRUE(outer->Add(inner));
    EXPECT_TRUE(inner->Add(first));
    // Inserting at 0 pushes the earlier child to index 1.
    EXPECT_TRUE(inner->AddAt(new Watched(&secondDeleted), 0));
    EXPECT_EQ(inner->GetItemIndex(first), 1);
    // Nothing may go inside itself.
    EXPECT_FALSE(inner->Add(outer.get()));
    EXPECT_FALSE(inner->Add(inner));
    EXPECT_FALSE(inner->Add(nullptr));

    // Moving keeps the control alive.
    EXPECT_TRUE(outer->Add(first));
    EXPECT_EQ(first->GetParent(), outer.get());
    EXPECT_EQ(inner->GetCount(), 1);
    EXPECT_FALSE(firstDeleted);

    // From here on "first" points to a deleted object and must not be used.
    EXPECT_TRUE(outer->Remove(first));
    EXPECT_TRUE(firstDeleted);
    inner->RemoveAll();
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(inner->GetCount(), 0);
    // An index outside the list gives null.
    EXPECT_EQ(inner->GetItemAt(0), nullptr);
}

// Options, texts and group boxes are made from buttons, labels and containers and keep that
// kind's state as well as their own: key combination, switch marker, label rule, title and
// children, set before their widgets exist or after.
TEST_F(ControlsTest, KindsMadeFromOtherKindsKeepThatKindsState) {
    // State set before the widget exists has to be stored and applied when the widget is made, and
    // state set afterwards has to reach it at once. The same checks run for both orders.
    for (const bool widgetsFirst : {false, true}) {
        SCOPED_TRACE(widgetsFirst ? "widgets made first" : "state only at first");
        Option option;
        GroupBox group;
        // Allocated with new because the group takes ownership; the option and the group
        // themselves stay on the stack.
        auto* text = new Text();
        auto* field = new Edit();
        if (widgetsFirst) {
            // The first call to GetWidget makes the widget; the result is not needed here.
            option.GetWidget();
            group.GetWidget();
        }
        option.SetToolTip("Tab");
        ASSERT_TRUE(option.SetShortcut("Ctrl+L"));
        option.SetCheckedImage("on");
        option.SetBkImage("on.png");
        option.SetGroup("tabs");
        option.Selected(true);
        group.SetText("Server");
        ASSERT_TRUE(group.Add(text));
        ASSERT_TRUE(group.Add(field));
        // Set after both children were added, so a field's accessible name has to follow the label
        // text before it even when that changes later.
        text->SetText("Port");
        group.SetChildPadding(7);

        EXPECT_EQ(option.GetShortcut(), "Ctrl+L");
        // Follows from the marker "on" set as checked image and the background image "on.png", not
        // from the selection.
        EXPECT_TRUE(option.IsSwitchedOn());
        EXPECT_TRUE(option.IsSelected());
        EXPECT_EQ(group.GetText(), "Server");
        EXPECT_EQ(group.GetItemAt(1), field);
        EXPECT_EQ(text->GetAccessibleName(), "Port");
        EXPECT_EQ(field->GetAccessibleName(), "Port");

        auto* button = static_cast<QPushButton*>(option.GetWidget());
        EXPECT_EQ(button->toolTip().toStdString(), "Tab (Ctrl+L)");
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(static_cast<QLineEdit*>(field->GetWidget())->accessibleName(),
                  QStringLiteral("Port"));
        EXPECT_EQ(static_cast<QLabel*>(text->GetWidget())->text(), QStringLiteral("Port"));
        QStringList labels;
        // The title is a QLabel somewhere below the group's widget, and so is the "Port" text. The
        // search goes through all levels, hence the test for "contains" rather than equality.
        for (const QLabel* label :
             static_cast<QWidget*>(group.GetWidget())->findChildren<QLabel*>()) {
            labels << label->text();
        }
        EXPECT_TRUE(labels.contains(QStringLiteral("Server"))) << labels.join(',').toStdString();
        // Goes through the child's parent widget, because the layout holding the children need not
        // be that of the group's outermost widget.
        const QLayout* row = static_cast<QWidget*>(text->GetWidget())->parentWidget()->layout();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->spacing(), 7);
    }
}

TEST_F(ControlsTest, ClassNamesAreThoseTheProgramDispatchesOn) {
    // Filled inside a lambda because a unique_ptr cannot be copied out of an initializer list. The
    // checks at the end use fixed indexes, so the order of the entries must not change.
    const std::vector<std::pair<std::unique_ptr<Control>, std::string>> cases = [] {
        std::vector<std::pair<std::unique_ptr<Control>, std::string>> v;
        v.emplace_back(std::make_unique<Control>(), "ControlUI");
        v.emplace_back(std::make_unique<Container>(), "ContainerUI");
        v.emplace_back(std::make_unique<VerticalLayout>(), "VerticalLayoutUI");
        v.emplace_back(std::make_unique<HorizontalLayout>(), "HorizontalLayoutUI");
        v.emplace_back(std::make_unique<GroupBox>(), "GroupBoxUI");
        v.emplace_back(std::make_unique<TabLayout>(), "TabLayoutUI");
        v.emplace_back(std::make_unique<Button>(), "ButtonUI");
        v.emplace_back(std::make_unique<Option>(), "OptionUI");
        v.emplace_back(std::make_unique<Label>(), "LabelUI");
        v.emplace_back(std::make_unique<Text>(), "TextUI");
        v.emplace_back(std::make_unique<Edit>(), "EditUI");
        v.emplace_back(std::make_unique<Combo>(), "ComboUI");
        v.emplace_back(std::make_unique<RichEdit>(), "RichEditUI");
        return v;
    }();
    for (const auto& [control, name] : cases) {
        EXPECT_EQ(control->GetClass(), name);
    }
    // The As functions accept derived kinds but do not go the other way: an option (7) is also a
    // button, while a plain button (6) is no option. A text (9) counts as a label.
    EXPECT_NE(cases[5].first->AsTabLayout(), nullptr);
    EXPECT_NE(cases[5].first->AsContainer(), nullptr);
    EXPECT_NE(cases[7].first->AsButton(), nullptr);
    EXPECT_EQ(cases[6].first->AsOption(), nullptr);
    EXPECT_NE(cases[9].first->AsLabel(), nullptr);
    EXPECT_EQ(cases[10].first->AsCombo(), nullptr);
}

// The first page added becomes current by itself. Unlike a combo, a tab layout cannot be cleared
// with -1; an index without a page is refused and the current page stays.
TEST_F(ControlsTest, TabLayoutShowsOnePageAtATime) {
    TabLayout tabs;
    EXPECT_EQ(tabs.GetCurSel(), -1);
    EXPECT_FALSE(tabs.SelectItem(0));
    for (int i = 0; i < 3; ++i) {
        tabs.Add(new Container());
    }
    EXPECT_EQ(tabs.GetCurSel(), 0);
    EXPECT_TRUE(tabs.SelectItem(2));
    EXPECT_EQ(tabs.GetCurSel(), 2);
    EXPECT_FALSE(tabs.SelectItem(3));
    EXPECT_FALSE(tabs.SelectItem(-1));
    EXPECT_EQ(tabs.GetCurSel(), 2);
}

}  // namespace
}  // namespace dui::test
