// The review and history windows as the technician uses them: real clicks and keys on the
// real widgets while the window runs modally.

#include "platform/dui/review_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// Sample request with one row for each mark: the first carries a note, "refused", the second is
// flagged as derived and gets derivedMark. The skipped value holds a backslash and the letter n,
// not a line break, and must be shown that way.
dui::WriteReviewRequest TwoWrites() {
    dui::WriteReviewRequest request;
    request.texts.caption = "Review before writing";
    request.texts.dontAskAgain = "Write without this review from now on";
    request.texts.confirm = "Write";
    request.texts.cancel = "Cancel";
    request.texts.derivedMark = "(follows)";
    request.rows = {{"Servers", "Main server port", "5001", "6001", false, "refused"},
                    {"I/O", "DIO2 work mode", "0", "4", true, {}}};
    request.skipped = {{"Servers", "Modem's ID", "1\\n2", "hidden"}};
    return request;
}

// Runs `act` on the modal window once it is up.
void WhenShown(const char* objectName, std::function<void(QDialog&)> act) {
    // A timer of 0 ms fires once an event loop runs, which here is the one inside Run().
    // WhenShown() must therefore be called before Run(), and what `act` refers to must live until
    // Run() returns. The name is kept as a bare pointer, so pass a literal.
    QTimer::singleShot(0, [objectName, act = std::move(act)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget);
                dialog != nullptr && dialog->isVisible() && dialog->objectName() == objectName) {
                act(*dialog);
                return;
            }
        }
        // Without this a misnamed window would leave the checks in `act` unrun and unnoticed.
        ADD_FAILURE() << "no " << objectName << " window is shown";
    });
}

// Compares the whole text and returns null if no button bears it.
QPushButton* ButtonNamed(QDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Each case opens a new window, acts on it from within the modal loop and compares the answer. The
// ticked box counts only together with Write: after Cancel, turnOff stays false.
TEST(ReviewWindow, ShowsEveryRowAndAnswersAsClicked) {
    struct Case {
        const char* what;
        bool tick;
        const char* button;  // nullptr: Escape
        bool confirmed;
        bool turnOff;
    };
    for (const Case& c : {Case{"write", false, "Write", true, false},
                          Case{"write and turn off", true, "Write", true, true},
                          Case{"cancel with the box ticked", true, "Cancel", false, false},
                          Case{"escape", false, nullptr, false, false}}) {
        SCOPED_TRACE(c.what);
        dui::ReviewDialogWindow window(nullptr, TwoWrites());
        EXPECT_EQ(window.RowCount(), 2);
        WhenShown("WriteReview", [&](QDialog& dialog) {
            auto* rows = dialog.findChild<QTreeWidget*>("ReviewWrites");
            ASSERT_NE(rows, nullptr);
            // The mark is appended to the setting's name in brackets, here from the row's own
            // note.
            EXPECT_EQ(rows->topLevelItem(0)->text(1), "Main server port (refused)");
            EXPECT_EQ(rows->topLevelItem(1)->text(1), "DIO2 work mode (follows)");
            EXPECT_EQ(rows->topLevelItem(1)->text(3), "4");
            auto* skipped = dialog.findChild<QTreeWidget*>("ReviewSkipped");
            ASSERT_NE(skipped, nullptr);
            EXPECT_EQ(skipped->topLevelItem(0)->text(2), "1\\n2");
            if (c.tick) {
                auto* box = dialog.findChild<QCheckBox*>();
                ASSERT_NE(box, nullptr);
                // A check box reacts only over its box and label, and the middle of a wide widget
                // may lie beyond both. A point 4 pixels from the left edge hits the box itself.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
                EXPECT_TRUE(box->isChecked());
            }
            if (c.button != nullptr) {
                QPushButton* button = ButtonNamed(dialog, c.button);
                ASSERT_NE(button, nullptr);
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
        });
        // Blocks until the action above has closed the window, so the checks inside it have
        // already run when the answer is compared.
        const dui::WriteReviewAnswer answer = window.Run();
        EXPECT_EQ(answer.confirmed, c.confirmed);
        EXPECT_EQ(answer.turnOff, c.turnOff);
    }
}

TEST(HistoryWindow, ShowsTheConnectedTerminalsReadoutsUntilAllAreAskedFor) {
    dui::HistoryChoiceRequest request;
    request.texts.restore = "Restore";
    request.texts.cancel = "Cancel";
    request.rows = {{"2026-12-25 05:00:00 UTC", "M3Q27-L-1", 2, "/a.cfg", true, "read", "", "a"},
                    {"2026-12-24 05:00:00 UTC", "M3Q27-Z-9", -1, "/b.cfg", false, "read", "", "b"}};
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all terminals" : "the connected one");
        dui::HistoryDialogWindow window(nullptr, request);
        WhenShown("History", [&](QDialog& dialog) {
            auto* list = dialog.findChild<QTreeWidget*>("HistoryList");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->topLevelItem(0)->text(2), "2");
            EXPECT_EQ(list->topLevelItem(1)->text(2), "?");
            EXPECT_TRUE(list->topLevelItem(1)->isHidden());
            if (all) {
                auto* box = dialog.findChild<QCheckBox*>("HistoryShowAll");
                ASSERT_NE(box, nullptr);
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
                EXPECT_FALSE(list->topLevelItem(1)->isHidden());
            }
            QTreeWidgetItem* chosen = list->topLevelItem(all ? 1 : 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(chosen).center());
            EXPECT_EQ(list->currentItem(), chosen);
            QTest::mouseClick(ButtonNamed(dialog, "Restore"), Qt::LeftButton);
        });
        const std::optional<std::size_t> chosen = window.Run();
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, all ? 1U : 0U);
    }
}

}  // namespace
