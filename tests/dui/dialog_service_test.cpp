/*
 * Checks how file filters become one filter string, and how clicks and keys on a modal yes/no
 * question map to a bool. The question blocks its caller, so a helper sets a timer going first;
 * its ticks arrive inside the box's own event loop, where the box is read and answered. Both tests
 * walk a table of cases and print the failing case's label.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/dui/dialog_service.h"

namespace dui {
namespace {

TEST(FileDialogFilterText, JoinsLabelsAndPatternsAsQtExpects) {
    struct Case {
        const char* what;
        std::vector<FileFilter> filters;
        std::string expected;
    };
    // Semicolons inside one filter become spaces, as in "*.txt;*.log" to "(*.txt *.log)", because
    // ";;" separates whole filters.
    const Case cases[] = {
        {"none", {}, ""},
        {"one", {{"Configuration file", "*.cfg"}}, "Configuration file (*.cfg)"},
        {"two", {{"cfg", "*.cfg"}, {"All files", "*"}}, "cfg (*.cfg);;All files (*)"},
        {"label already names the patterns", {{"Config (*.cfg)", "*.cfg"}}, "Config (*.cfg)"},
        {"semicolons between patterns", {{"Text", "*.txt;*.log"}}, "Text (*.txt *.log)"},
        {"no label", {{"", "*.cfg"}}, "(*.cfg)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileDialogFilterText(c.filters), c.expected) << c.what;
    }
}

// Asks the real box and, once it is open, lets `act` answer it as the user would.
bool AnswerQuestion(const std::function<void(QMessageBox&)>& act, std::string* shownText) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick can come before the box is up; the timer then simply tries again 10 ms later.
        if (box == nullptr) {
            return;
        }
        poll.stop();
        *shownText = box->text().toStdString() + "|" + box->windowTitle().toStdString();
        act(*box);
    });
    // Has to run before Question, which returns only once the box has been answered.
    poll.start();
    QtDialogService dialogs;
    return dialogs.Question(nullptr, "Erase it?", "M3q27");
}

TEST(QtDialogService, AQuestionIsAnsweredYesOnlyWithItsYesButton) {
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> act;
        bool expected;
    };
    const Case cases[] = {
        {"Yes clicked",
         [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); },
         true},
        {"No clicked",
         [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton); },
         false},
        {"Enter takes the default, No",
         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        EXPECT_EQ(AnswerQuestion(c.act, &shown), c.expected) << c.what;
        // Text and title are joined with "|", so swapped arguments fail too.
        EXPECT_EQ(shown, "Erase it?|M3q27") << c.what;
    }
}

}  // namespace
}  // namespace dui
