// The whole window at the smallest size its skin allows (mininfo): nothing is cut off or
// squeezed, on every page, in both languages. Below that size the window scrolls instead.

#include "tests/skin/skin_loader.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include <string>
#include <vector>

namespace skintest {
namespace {

// The room a button needs around its text, and the least that a shrinking pane keeps.
constexpr int BUTTON_TEXT_MARGIN = 8;
// This limit applies to EditUI and ComboUI controls only. Buttons are measured by their own text
// instead.
constexpr int LEAST_FIELD_WIDTH = 60;
constexpr int LEAST_LOG_HEIGHT = 120;

// The parameter is a language id. Skin() hands out the one skin that is built per language and
// shared by the whole run, so a test has to put back the size and page it changes.
class SkinWindowFit : public ::testing::TestWithParam<std::string> {
protected:
    LoadedSkin& Skin() { return skintest::Skin(GetParam()); }
};

// What is wrong with one shown control at the current size; empty when nothing is.
std::string Problem(dui::Control* control, QWidget* root) {
    auto* widget = static_cast<QWidget*>(control->GetWidget());
    if (widget == nullptr) {
        return {};
    }
    // Positions are mapped into the root's coordinates, because a widget's own position is
    // relative to its Qt parent and could not be compared with another control's rectangle.
    const QRect inRoot(widget->mapTo(root, QPoint(0, 0)), widget->size());
    // This comes before the parent check: QRect::contains() is false for a 0x0 rectangle, so a
    // collapsed control would otherwise be reported as cut off.
    if (widget->width() <= 0 || widget->height() <= 0) {
        return "collapsed to " + std::to_string(widget->width()) + "x" +
               std::to_string(widget->height());
    }
    if (dui::Container* parent = control->GetParent()) {
        auto* parentWidget = static_cast<QWidget*>(parent->GetWidget());
        const QRect parentInRoot(parentWidget->mapTo(root, QPoint(0, 0)), parentWidget->size());
        // Only the direct parent is compared, since the test walks the whole tree and checks the
        // parent in its own turn. QRect::right() is left + width - 1: in a parent 100 px wide at
        // 0, a child at 90 that is 20 px wide gives "109 beyond 99".
        if (!parentInRoot.contains(inRoot)) {
            return "cut off by " + parent->GetName() + " (" + std::to_string(inRoot.right()) + "," +
                   std::to_string(inRoot.bottom()) + " beyond " +
                   std::to_string(parentInRoot.right()) + "," +
                   std::to_string(parentInRoot.bottom()) + ")";
        }
    }
    const std::string kind = control->GetClass();
    if ((kind == "ButtonUI" || kind == "OptionUI") && !control->GetText().empty()) {
        // A text 40 px wide in the widget's own font needs 48 px.
        const int needed = QFontMetrics(widget->font())
                               .horizontalAdvance(QString::fromStdString(control->GetText())) +
                           BUTTON_TEXT_MARGIN;
        if (widget->width() < needed) {
            return "text needs " + std::to_string(needed) + " px, has " +
                   std::to_string(widget->width());
        }
    }
    if ((kind == "EditUI" || kind == "ComboUI") && widget->width() < LEAST_FIELD_WIDTH) {
        return "only " + std::to_string(widget->width()) + " px wide";
    }
    if (control->GetName() == "richedit" && widget->height() < LEAST_LOG_HEIGHT) {
        return "the log is only " + std::to_string(widget->height()) + " px high";
    }
    return {};
}

TEST_P(SkinWindowFit, AtItsMinimumSizeNothingIsCutOffOrSqueezed) {
    const dui::Size minimum = Skin().Manager().GetMinInfo();
    const dui::Size full = Skin().Manager().GetInitSize();
    ASSERT_GT(minimum.width, 0);
    ASSERT_GT(minimum.height, 0);
    EXPECT_LE(minimum.width, full.width);
    EXPECT_LE(minimum.height, full.height);
    Skin().Resize(minimum.width, minimum.height);
    dui::Control* rootControl = Skin().Manager().GetRoot();
    auto* root = static_cast<QWidget*>(rootControl->GetWidget());
    // Fatal, because measurements at any other size would say nothing about the minimum.
    ASSERT_EQ(root->size(), QSize(minimum.width, minimum.height));
    const int pages = Skin().Pages()->GetCount();
    for (int page = 0; page < pages; ++page) {
        Skin().SelectPage(page);
        for (dui::Control* control : Tree(rootControl)) {
            // What the shown page and the rules' current state show.
            auto* widget = static_cast<QWidget*>(control->GetWidget());
            // isVisibleTo() ignores whether the root itself is on screen, but leaves out controls
            // hidden by themselves or by a container below the root, such as those on other pages.
            if (widget == nullptr || !widget->isVisibleTo(root)) {
                continue;
            }
            const std::string problem = Problem(control, root);
            // A non-fatal check, so that one run lists the problems of every page.
            EXPECT_EQ(problem, "") << "page " << page << ": " << control->GetClass() << " "
                                   << control->GetName() << " \"" << control->GetText() << "\"";
        }
    }
    // The skin outlives this test, so it goes back to its own size and first page.
    Skin().Resize(0, 0);
    Skin().SelectPage(0);
}

// The parameter becomes the test name's suffix, which must hold letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(BothLanguages, SkinWindowFit, ::testing::Values("en", "zh"),
                         [](const auto& p) { return p.param; });

}  // namespace
}  // namespace skintest
