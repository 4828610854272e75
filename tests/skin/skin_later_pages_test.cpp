// The real skin's pages, and its hidden rows, are made when first shown: every parameter field
// set before then shows that value once it is, and reads back the same before and after.

#include "model/parameter_table.h"
#include "platform/dui/control_private.h"
#include "tests/skin/skin_loader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <map>
#include <string>

namespace skintest {
namespace {

// Fills a skin's parameter fields while none of their widgets exist, then shows the window and
// walks its pages, comparing each field's widget and control with what was set. Each language
// loads a skin of its own rather than the cached one, whose pages an earlier test could already
// have made. The expected values are kept by key in two maps, one for texts and one for list
// selections, which the second half reads back.
class SkinLaterPages : public ::testing::TestWithParam<Language> {};

TEST_P(SkinLaterPages, EveryFieldSetBeforeItsPageIsShownShowsItsValue) {
    LoadedSkin skin(GetParam());
    ASSERT_NE(skin.Pages(), nullptr);
    const ParameterTable table = MakeTerminalParameterTable();
    std::map<std::string, std::string> edits;
    std::map<std::string, int> lists;
    int n = 0;
    for (const auto& [key, row] : table) {
        dui::Control* field = skin.Find(key);
        // LINE rows are skipped before the null check, so the skin need not have a control for
        // them.
        if (row.kind == FieldKind::LINE) {
            continue;
        }
        ASSERT_NE(field, nullptr) << key;
        // Nothing of the window has been made: it was never shown.
        ASSERT_TRUE(field->Private()->widget.isNull()) << key;
        if (dui::Combo* combo = field->AsCombo(); combo != nullptr && !combo->IsEditable()) {
            ASSERT_GT(combo->GetCount(), 0) << key;
            // The running number, wrapped at the list's length, spreads the selections: as the 7th
            // field, a list of 5 items gets index 2.
            lists[key] = ++n % combo->GetCount();
            ASSERT_TRUE(combo->SelectItem(lists[key])) << key;
        } else {
            edits[key] = "v" + std::to_string(++n);
            field->SetText(edits[key]);
        }
    }
    // Guards against a table that shrank or was mostly skipped, which would let the loops pass
    // with little checked.
    EXPECT_GT(edits.size() + lists.size(), 150U);

    skin.Show();
    for (int page = 0; page < skin.Pages()->GetCount(); ++page) {
        skin.SelectPage(page);
        for (const auto& [key, row] : table) {
            dui::Control* field = skin.Find(key);
            if (row.kind == FieldKind::LINE || skin.PageOf(field) != page) {
                continue;
            }
            // A row the skin hides is made when the rules show it.
            const QWidget* waiting = static_cast<QWidget*>(field->Private()->widget.data());
            if (!field->IsVisible()) {
                EXPECT_TRUE(waiting == nullptr || !waiting->isVisibleTo(waiting->window())) << key;
                // A hidden ancestor hides the field too, so the whole chain up to the root is made
                // visible, and events are processed before the widget is looked up again.
                for (dui::Control* c = field; c != nullptr; c = c->GetParent()) {
                    c->SetVisible(true);
                }
                QApplication::processEvents();
            }
            auto* widget = static_cast<QWidget*>(field->Private()->widget.data());
            ASSERT_NE(widget, nullptr) << key << " on page " << page;
            EXPECT_TRUE(widget->isVisibleTo(widget->window())) << key;
            if (const auto it = lists.find(key); it != lists.end()) {
                EXPECT_EQ(static_cast<QComboBox*>(widget)->currentIndex(), it->second) << key;
                EXPECT_EQ(field->AsCombo()->GetCurSel(), it->second) << key;
                continue;
            }
            // Selection lists have left the loop body by now, so a combo here is an editable one
            // and its text is compared.
            const QString shown = field->AsCombo() != nullptr
                                      ? static_cast<QComboBox*>(widget)->currentText()
                                      : static_cast<QLineEdit*>(widget)->text();
            EXPECT_EQ(shown.toStdString(), edits[key]) << key;
            EXPECT_EQ(field->GetText(), edits[key]) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SkinLaterPages, ::testing::ValuesIn(Languages()),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param.id;
                         });

}  // namespace
}  // namespace skintest
