#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>

#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

// Caption band 40 px high, 30 px short of the right edge.
constexpr const char* SKIN = R"(<Window size="400,300" caption="0,0,30,40">
  <VerticalLayout name="root">
    <HorizontalLayout name="captionrow" height="40">
      <Label name="label" width="60"/>
      <Text name="text" width="60"/>
      <Button name="maxbtn" width="40"/>
      <Option name="option" width="40"/>
      <Edit name="edit" width="60"/>
      <Combo name="combo" width="60"/>
    </HorizontalLayout>
    <HorizontalLayout height="40">
      <Label name="below" width="60"/>
      <Button name="belowbtn" width="60"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// Keeps the maximized flags in the order they were reported, so a test can compare the first with
// the last.
struct Events : HostWindowEvents {
    int doubleClicks = 0;
    int closes = 0;
    std::vector<bool> states;
    void OnCaptionDoubleClick() override { ++doubleClicks; }
    void OnSystemClose() override { ++closes; }
    void OnWindowStateChanged(bool maximized) override { states.push_back(maximized); }
};

class HostWindowTest : public SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        WriteFile("skin.xml", SKIN);
        ASSERT_NE(Attach("skin.xml"), nullptr);
        window_ = std::make_unique<HostWindow>(manager_, &events_);
        window_->Show();
        // Take also empties the recorder, so each test starts without anything recorded during
        // loading and showing.
        recorder_.Take();
    }
    QWidget* WidgetOf(const std::string& name) {
        return static_cast<QWidget*>(manager_.FindControl(name)->GetWidget());
    }
    // Maps to window coordinates, which both HitTest and the simulated mouse events on the native
    // window use.
    QPoint CenterOf(const std::string& name) {
        QWidget* widget = WidgetOf(name);
        return widget->mapTo(static_cast<QWidget*>(window_->GetWidget()), widget->rect().center());
    }

    // Qt has a window handle only once the native window exists, so this relies on Show in SetUp.
    QWindow* Native() { return static_cast<QWidget*>(window_->GetWidget())->windowHandle(); }

    Events events_;
    // Declared after events_ so that it is destroyed first, while the events_ it points to still
    // exists.
    std::unique_ptr<HostWindow> window_;
};

TEST_F(HostWindowTest, TakesTheSizeFromTheSkin) {
    EXPECT_EQ(window_->GetWidth(), 400);
    EXPECT_EQ(window_->GetHeight(), 300);
    auto* widget = static_cast<QWidget*>(window_->GetWidget());
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(HostWindowTest, CaptionBandDragsExceptOnButtonsOptionsAndTexts) {
    struct Case {
        const char* what;
        QPoint point;
        HitTestResult expected;
    };
    const Case cases[] = {
        {"label in the band", CenterOf("label"), HitTestResult::CAPTION},
        {"text in the band", CenterOf("text"), HitTestResult::CLIENT},
        {"button in the band", CenterOf("maxbtn"), HitTestResult::CLIENT},
        {"option in the band", CenterOf("option"), HitTestResult::CLIENT},
        {"edit in the band", CenterOf("edit"), HitTestResult::CAPTION},
        {"combo in the band", CenterOf("combo"), HitTestResult::CAPTION},
        {"empty part of the band", QPoint(350, 20), HitTestResult::CAPTION},
        {"top left corner inside the edge", QPoint(RESIZE_EDGE, RESIZE_EDGE),
         HitTestResult::CAPTION},
        {"last row of the band", QPoint(5, 39), HitTestResult::CAPTION},
        {"right inset", QPoint(375, 20), HitTestResult::CLIENT},
        {"label below the band", CenterOf("below"), HitTestResult::CLIENT},
        {"button below the band", CenterOf("belowbtn"), HitTestResult::CLIENT},
        {"first row below the band", QPoint(5, 40), HitTestResult::CLIENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_->HitTest(c.point.x(), c.point.y()), c.expected) << c.what;
    }
}

// The frameless window has a border of its own: a press on it resizes the window there, in
// the caption band too, and never while the window is maximized.
TEST_F(HostWindowTest, TheWindowsEdgeResizesItUnlessItIsMaximized) {
    const int w = window_->GetWidth();
    const int h = window_->GetHeight();
    struct Case {
        QPoint point;
        HitTestResult expected;
    };
    const Case cases[] = {
        {{0, 0}, HitTestResult::TOP_LEFT},
        {{w / 2, 0}, HitTestResult::TOP},
        {{w - 1, 0}, HitTestResult::TOP_RIGHT},
        {{0, h / 2}, HitTestResult::LEFT},
        {{w - 1, h / 2}, HitTestResult::RIGHT},
        {{RESIZE_EDGE - 1, h - 1}, HitTestResult::BOTTOM_LEFT},
        {{w / 2, h - RESIZE_EDGE}, HitTestResult::BOTTOM},
        {{w - 1, h - 1}, HitTestResult::BOTTOM_RIGHT},
        {{RESIZE_EDGE, h / 2}, HitTestResult::CLIENT},
        {{w / 2, h - RESIZE_EDGE - 1}, HitTestResult::CLIENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window_->HitTest(c.point.x(), c.point.y()), c.expected)
            << c.point.x() << "," << c.point.y();
    }
    // A press on the edge is the window's, not the control's under it.
    QTest::mouseClick(Native(), Qt::LeftButton, {}, QPoint(CenterOf("maxbtn").x(), 0));
    EXPECT_EQ(recorder_.Take(), Seen{});
    QTest::mouseClick(Native(), Qt::LeftButton, {}, QPoint(CenterOf("maxbtn").x(), RESIZE_EDGE));
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "maxbtn"}}));
    window_->Maximize();
    QTest::qWait(50);
    EXPECT_EQ(window_->HitTest(0, 0), HitTestResult::CAPTION);
    EXPECT_EQ(window_->HitTest(0, window_->GetHeight() / 2), HitTestResult::CLIENT);
}

TEST_F(HostWindowTest, NoControlUnderThePointMeansClient) {
    // The point lies in the caption rectangle, but this manager has no controls, and the rectangle
    // alone is not enough to make it caption.
    PaintManager empty;
    empty.SetCaptionRect(Rect{0, 0, 0, 40});
    HostWindow window(empty);
    EXPECT_EQ(window.HitTest(10, 10), HitTestResult::CLIENT);
}

// Mouse input goes through the native window, as the system delivers it.
TEST_F(HostWindowTest, DoubleClickInTheBandIsReportedOnce) {
    QWindow* window = Native();
    // The count runs on through the test: 1 after the label, 2 after the empty part, then
    // unchanged.
    QTest::mouseDClick(window, Qt::LeftButton, {}, CenterOf("label"));
    EXPECT_EQ(events_.doubleClicks, 1);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(350, 20));
    EXPECT_EQ(events_.doubleClicks, 2);
    // On a button it is two clicks of the button.
    QTest::mouseDClick(window, Qt::LeftButton, {}, CenterOf("maxbtn"));
    EXPECT_EQ(events_.doubleClicks, 2);
    QTest::mouseDClick(window, Qt::LeftButton, {}, CenterOf("below"));
    EXPECT_EQ(events_.doubleClicks, 2);
}

TEST_F(HostWindowTest, PressesInTheDraggablePartDoNotReachTheControls) {
    QWindow* window = Native();
    QTest::mouseClick(window, Qt::LeftButton, {}, CenterOf("maxbtn"));
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "maxbtn"}}));
    QTest::mouseClick(window, Qt::LeftButton, {}, CenterOf("edit"));
    // The edit's centre counts as caption, so the press is taken there and the edit never gets the
    // focus.
    EXPECT_FALSE(WidgetOf("edit")->hasFocus());
    QTest::mouseClick(window, Qt::LeftButton, {}, CenterOf("belowbtn"));
    EXPECT_EQ(recorder_.Take(), (Seen{{"click", "belowbtn"}}));
    EXPECT_EQ(events_.doubleClicks, 0);
}

TEST_F(HostWindowTest, SystemCloseIsLeftToTheOwner) {
    auto* widget = static_cast<QWidget*>(window_->GetWidget());
    // QWidget::close returns false when the close event is refused; the request becomes one
    // OnSystemClose call and the window stays up.
    EXPECT_FALSE(widget->close());
    EXPECT_EQ(events_.closes, 1);
    EXPECT_TRUE(window_->IsVisible());
    // Closing from the program hides the window without another OnSystemClose, so the count stays
    // at 1.
    window_->Close();
    EXPECT_FALSE(window_->IsVisible());
    EXPECT_EQ(events_.closes, 1);
}

TEST_F(HostWindowTest, MaximisesAndRestores) {
    window_->Maximize();
    EXPECT_TRUE(window_->IsMaximized());
    window_->Restore();
    EXPECT_FALSE(window_->IsMaximized());
    window_->Minimize();
    EXPECT_TRUE(window_->IsMinimized());
    window_->Restore();
    // Minimizing may add reports of its own, so only the first (maximized) and the last (restored)
    // are fixed, with at least two in all.
    ASSERT_GE(events_.states.size(), 2u);
    EXPECT_TRUE(events_.states.front());
    EXPECT_FALSE(events_.states.back());
}

TEST_F(HostWindowTest, TitleAndIcon) {
    // These are the GBK bytes of the two characters below: the Qt title is Unicode, while GetTitle
    // gives the same bytes back.
    window_->SetTitle("\xD6\xD0\xCE\xC4");
    EXPECT_EQ(window_->GetTitle(), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(static_cast<QWidget*>(window_->GetWidget())->windowTitle(),
              QString::fromUtf8("中文"));
    EXPECT_FALSE(window_->SetIcon("no icon.png"));
    WriteImage("icon.png");
    EXPECT_TRUE(window_->SetIcon("icon.png"));
    EXPECT_TRUE(window_->SetIcon(Path("icon.png")));
    EXPECT_FALSE(static_cast<QWidget*>(window_->GetWidget())->windowIcon().isNull());
}

TEST_F(HostWindowTest, TheRootOutlivesTheWindow) {
    // Qt deletes child widgets with their parent, so the root's widget must not remain a child of
    // the window when that goes.
    window_.reset();
    Control* root = manager_.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(static_cast<QWidget*>(root->GetWidget())->parentWidget(), nullptr);
    EXPECT_NE(manager_.FindControl("label"), nullptr);
}

// Qt's offscreen screen is 800 x 800: smaller than this skin's window and its contents.
TEST_F(SkinTest, OnASmallerScreenTheWindowFitsAndItsContentsScroll) {
    std::unique_ptr<HostWindow> window =
        ShowSkin(R"(<Window size="1200,1000" mininfo="1000,700" caption="0,0,0,40">
  <VerticalLayout name="root">
    <HorizontalLayout height="40"><Label name="title" width="100"/><Control/>
      <Button name="closebtn" width="40"/></HorizontalLayout>
    <Control/>
  </VerticalLayout></Window>)");
    auto* widget = static_cast<QWidget*>(window->GetWidget());
    window->CenterOnScreen();
    QApplication::processEvents();
    const QRect free = widget->screen()->availableGeometry();
    // The scrolling checks below mean something only if the screen is narrower than the skin's
    // minimum width of 1000.
    ASSERT_LT(free.width(), 1000);
    EXPECT_TRUE(free.contains(widget->frameGeometry()));
    // Each dimension is cut on its own: 1200 x 1000 on a free area of 800 x 800 gives 800 x 800.
    EXPECT_EQ(widget->size(), QSize(1200, 1000).boundedTo(free.size()));
    auto* scroll = widget->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    auto* root = static_cast<QWidget*>(manager_.GetRoot()->GetWidget());
    EXPECT_EQ(root->width(), 1000);
    // The contents never get lower than the minimum of 700, but fill the viewport when that is
    // taller.
    EXPECT_EQ(root->height(), std::max(700, scroll->viewport()->height()));
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    // The caption band is where the contents put it, also when they are scrolled.
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    // Lets the scrolled contents settle before positions are mapped. The close button's centre, at
    // 980 in the contents, then appears near 780 in an 800 px wide view.
    QApplication::processEvents();
    auto* close = static_cast<QWidget*>(manager_.FindControl("closebtn")->GetWidget());
    const QPoint onClose = close->mapTo(widget, close->rect().center());
    EXPECT_EQ(window->HitTest(onClose.x(), onClose.y()), HitTestResult::CLIENT);
    // 100 px to the left lies the empty stretch of the title row, which drags; 40 px below the
    // button's centre is already under the 40 px band.
    EXPECT_EQ(window->HitTest(onClose.x() - 100, onClose.y()), HitTestResult::CAPTION);
    EXPECT_EQ(window->HitTest(onClose.x(), onClose.y() + 40), HitTestResult::CLIENT);
}

}  // namespace
}  // namespace dui::test
