// The review before writing shows a password's value hidden until the technician ticks "Show
// passwords", and a value's backslash as itself.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "platform/dui/review_dialogs.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

class ReviewSecrets : public WindowOnSimulator {
protected:
    TempDir data_;
};

TEST_F(ReviewSecrets, APasswordIsHiddenUntilAskedForAndABackslashIsItself) {
    WriteFile(data_.File("parameters.tsv"), m3qtest::SimulatorDataWith("Protocol model:", "DCTCP"));
    StartInSettingsMode({"--data", data_.File("parameters.tsv")});
    ASSERT_TRUE(ClickAndWait("Load"));
    dui::Control* password = w_->Find("Password");
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(password->AsEdit()->IsPasswordMode());
    password->SetText("se\\cret");
    w_->Find("Server's Port")->SetText("50\\10");
    w_->dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    w_->Click("Save");
    ASSERT_TRUE(PumpUntil([&] { return !w_->dialogs.reviews.empty(); }, std::chrono::seconds(5)))
        << w_->LogText().substr(w_->LogText().size() - 300);
    const dui::WriteReviewRequest& request = w_->dialogs.reviews.back();
    ASSERT_EQ(request.rows.size(), 2u);
    ASSERT_EQ(request.secretRows.size(), 1u);
    const std::size_t secret = request.secretRows.front();
    const std::size_t plain = 1 - secret;
    EXPECT_EQ(request.rows[secret].newValue, "se\\cret");
    EXPECT_EQ(request.rows[plain].newValue, "50\\10");
    EXPECT_EQ(request.showSecrets, w_->Text("Review", "ShowPasswords"));

    dui::ReviewDialogWindow review(nullptr, request);
    review.Show();
    auto* writes = QApplication::activeModalWidget() != nullptr
                       ? QApplication::activeModalWidget()->findChild<QTreeWidget*>("ReviewWrites")
                       : nullptr;
    if (writes == nullptr) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "WriteReview" && top->isVisible()) {
                writes = top->findChild<QTreeWidget*>("ReviewWrites");
            }
        }
    }
    ASSERT_NE(writes, nullptr);
    auto* show = writes->parentWidget()->findChild<QCheckBox*>("ReviewShowPasswords");
    ASSERT_NE(show, nullptr);
    const auto shown = [&](std::size_t row, int column) {
        return writes->topLevelItem(static_cast<int>(row))->text(column).toStdString();
    };
    EXPECT_EQ(shown(secret, 3), dui::HIDDEN_VALUE);
    EXPECT_EQ(shown(secret, 2), dui::HIDDEN_VALUE);
    EXPECT_EQ(shown(plain, 3), "50\\10");
    QTest::mouseClick(show, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(4, 4));
    ASSERT_TRUE(show->isChecked());
    EXPECT_EQ(shown(secret, 3), "se\\cret");
    EXPECT_EQ(shown(secret, 2), request.rows[secret].terminalValue);
    QTest::mouseClick(show, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(4, 4));
    EXPECT_EQ(shown(secret, 3), dui::HIDDEN_VALUE);
}

}  // namespace
