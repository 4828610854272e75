// The real window with the built skins on a real X server with a window manager, at the
// screen size and scale that tests/ui/on_screen.sh set up (M3Q_SCREEN, QT_SCALE_FACTOR): it
// opens fully on the free part of the screen with its caption visible, its contents keep the
// skin's minimum size, and every control can be brought into view and is the widget under the
// mouse there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "tests/support/program_folder.h"
#include "tests/support/recording_dialog_service.h"
#include "tests/support/temp_dir.h"
#include "ui/frame_window.h"

namespace {

// Settles once the window manager has stopped moving the window.
void WaitUntilPlaced(QWidget* window) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
    QRect last = window->frameGeometry();
    int stable = 0;
    for (int i = 0; i < 100 && stable < 5; ++i) {
        QTest::qWait(50);
        const QRect now = window->frameGeometry();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
}

bool Within(const QWidget* widget, const QWidget* ancestor) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

class WindowOnScreen : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const int language = GetParam();
        const std::string programFolder = m3qtest::ProgramDir() + "/";
        const LanguageChoice choice = {
            language, m3qtest::SkinFolder(language != 0 ? "zh" : "en"),
            m3qtest::SkinFolder(language != 0 ? "zh" : "en") + "/Language.ini"};
        ASSERT_EQ(SkinProblem(choice), "");
        dui::PaintManager::SetResourcePath(choice.skinFolder);
        frame_ = std::make_unique<CM3Q27FrameWnd>(
            FrameOptions{programFolder, choice.cataloguePath, {}}, dialogs_);
        frame_->SetLanguage(language);
        frame_->Create("M3Q27Frame", 1400, 800);
        frame_->CenterAndShow();
        window_ = static_cast<QWidget*>(frame_->Host()->GetWidget());
        WaitUntilPlaced(window_);
    }
    void TearDown() override {
        if (frame_) {
            frame_->Shutdown();
        }
        frame_.reset();
    }
    QWidget* WidgetOf(dui::Control* control) const {
        return static_cast<QWidget*>(control->GetWidget());
    }
    QWidget* WidgetOf(const std::string& name) const {
        dui::Control* control = frame_->PaintManager().FindControl(name);
        return control != nullptr ? WidgetOf(control) : nullptr;
    }
    // Scrolls the widget into view as the scroll bars would, and tells what is wrong with
    // reaching it by mouse there; empty when it is the widget under the mouse, on the screen.
    std::string Unreachable(QWidget* widget) {
        auto* scroll = window_->findChild<QScrollArea*>();
        if (scroll == nullptr) {
            return "the window has no scroll area";
        }
        scroll->ensureWidgetVisible(widget, 0, 0);
        QApplication::processEvents();
        // The middle of the part in view: a pane larger than the window shows only a part.
        QWidget* viewport = scroll->viewport();
        const QRect inView = QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size())
                                 .intersected(viewport->rect());
        if (inView.isEmpty()) {
            return "it cannot be scrolled into view";
        }
        const QPoint centre = viewport->mapToGlobal(inView.center());
        const QRect free = window_->screen()->availableGeometry();
        if (!free.contains(centre)) {
            return "its centre " + std::to_string(centre.x()) + "," + std::to_string(centre.y()) +
                   " is off the screen's free part " + Text(free);
        }
        QWidget* under = QApplication::widgetAt(centre);
        if (!Within(under, widget)) {
            return std::string("the mouse there is over ") +
                   (under != nullptr ? under->metaObject()->className() : "nothing");
        }
        return {};
    }

    dui::RecordingDialogService dialogs_;
    std::unique_ptr<CM3Q27FrameWnd> frame_;
    QWidget* window_ = nullptr;
};

TEST_P(WindowOnScreen, TheScreenIsTheOneAskedFor) {
    const char* asked = std::getenv("M3Q_SCREEN");
    ASSERT_NE(asked, nullptr) << "run through tests/ui/on_screen.sh";
    QScreen* screen = window_->screen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_EQ(std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()), asked);
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
}

TEST_P(WindowOnScreen, OpensFullyOnTheFreePartOfTheScreenWithItsCaptionShown) {
    const QRect free = window_->screen()->availableGeometry();
    const QRect frame = window_->frameGeometry();
    EXPECT_TRUE(free.contains(frame)) << "window " << Text(frame) << ", screen " << Text(free);
    // As large as the skin asks where the screen has the room.
    const dui::Size skin = frame_->PaintManager().GetInitSize();
    EXPECT_EQ(window_->size(), QSize(skin.width, skin.height).boundedTo(free.size()));
    // The caption's start, with the program's name and room to drag the window, is always in
    // view; its buttons at the right end are wherever the contents fit the window's width
    // (on a narrower screen they are reached by scrolling, see below).
    QWidget* title = WidgetOf("title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(free.contains(title->mapToGlobal(QPoint(0, 0)))) << "title";
    const dui::Size minimum = frame_->PaintManager().GetMinInfo();
    if (window_->width() >= minimum.width) {
        for (const char* name : {"title", "minbtn", "maxbtn", "closebtn"}) {
            QWidget* widget = WidgetOf(name);
            ASSERT_NE(widget, nullptr) << name;
            const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            EXPECT_TRUE(free.contains(shown)) << name << " at " << Text(shown);
        }
    }
}

TEST_P(WindowOnScreen, TheContentsKeepTheirMinimumSizeAndScrollWhereTheyDoNotFit) {
    const dui::Size minimum = frame_->PaintManager().GetMinInfo();
    ASSERT_GT(minimum.width, 0);
    QWidget* root = WidgetOf(frame_->PaintManager().GetRoot());
    EXPECT_GE(root->width(), minimum.width);
    EXPECT_GE(root->height(), minimum.height);
    auto* scroll = window_->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Scroll bars only where the window is smaller than the contents' minimum.
    EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(),
              scroll->viewport()->width() < minimum.width);
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(),
              scroll->viewport()->height() < minimum.height);
    // The window cannot be made smaller than that minimum where the screen has the room.
    const QRect free = window_->screen()->availableGeometry();
    EXPECT_EQ(window_->minimumSize(), QSize(minimum.width, minimum.height).boundedTo(free.size()));
}

TEST_P(WindowOnScreen, EveryControlOfEveryPageCanBeReachedWithTheMouse) {
    dui::Control* root = frame_->PaintManager().GetRoot();
    dui::Control* pages = frame_->PaintManager().FindControl("switch");
    ASSERT_NE(pages, nullptr);
    const int count = pages->AsTabLayout()->GetCount();
    int checked = 0;
    for (int page = 0; page < count; ++page) {
        pages->AsTabLayout()->SelectItem(page);
        QApplication::processEvents();
        std::vector<dui::Control*> open = {root};
        while (!open.empty()) {
            dui::Control* control = open.back();
            open.pop_back();
            if (dui::Container* container = control->AsContainer()) {
                for (int i = 0; i < container->GetCount(); ++i) {
                    open.push_back(container->GetItemAt(i));
                }
                continue;
            }
            QWidget* widget = WidgetOf(control);
            const std::string kind = control->GetClass();
            const bool operable = kind == "ButtonUI" || kind == "OptionUI" || kind == "EditUI" ||
                                  kind == "ComboUI" || kind == "RichEditUI";
            if (!operable || widget == nullptr || !widget->isVisibleTo(window_)) {
                continue;
            }
            EXPECT_EQ(Unreachable(widget), "")
                << "page " << page << ": " << kind << " " << control->GetName();
            ++checked;
        }
    }
    // The command panel, the port bar and the pages' fields: far more than a hundred.
    EXPECT_GT(checked, 100);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowOnScreen, testing::Values(0, 1),
                         [](const auto& p) { return p.param != 0 ? "zh" : "en"; });

// The real program's picture of itself (--screenshot) on this X server, with `environment`
// added to its own.
QImage PictureOfTheProgram(const std::string& file,
                           const std::vector<std::pair<std::string, std::string>>& environment) {
    const std::string program = m3qtest::ProgramDir() + "/m3q27-config";
    const pid_t child = fork();
    if (child == 0) {
        for (const auto& [name, value] : environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        unsetenv("QT_QPA_PLATFORM");
        execl(program.c_str(), program.c_str(), "--screenshot", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

// A desktop with a dark theme that Qt programs follow keeps the skin's own colours: text stays
// dark on the skin's light grey, and enabled and disabled buttons look as they do anywhere.
TEST(DesktopTheme, ADarkThemeLeavesTheSkinsColoursAsTheyAre) {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platformthemes/libqgtk3.so"))) {
        GTEST_SKIP() << "Qt's GTK theme plugin is not installed (qt6-gtk-platformtheme)";
    }
    TempDir folder("dark-theme");
    const QImage plain = PictureOfTheProgram(folder.File("plain.png"), {});
    const QImage dark = PictureOfTheProgram(
        folder.File("dark.png"), {{"QT_QPA_PLATFORMTHEME", "gtk3"}, {"GTK_THEME", "Adwaita:dark"}});
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(plain.size(), dark.size());
    // Only the time stamps of the log's first line may differ between the two runs.
    qint64 differing = 0;
    for (int y = 0; y < plain.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(dark.constScanLine(y));
        for (int x = 0; x < plain.width(); ++x) {
            differing += a[x] != b[x] ? 1 : 0;
        }
    }
    const double share = static_cast<double>(differing) / (plain.width() * plain.height());
    EXPECT_LT(share, 0.001) << differing << " pixels differ";
}

}  // namespace
