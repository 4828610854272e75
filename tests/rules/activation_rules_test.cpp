// The activation method (code 1), the I/O selection (10), the I/O control lists (11 to 13)
// and the I/O modes (18, 19) on the real skins, with the rules they post run behind them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/rules/rules_fixture.h"
#include "tests/support/group_members.h"

namespace {

using rulestest::Form;

// The activation table; cells for AUTO, SMSD, CTRL, DATA, MIXD ("-" is not touched).
struct ActivationRow {
    std::string group;
    // Indexed by the selected method, so each row needs five entries in the order given above.
    std::vector<std::string> cells;
};

const std::vector<ActivationRow>& ActivationTable() {
    static const std::vector<ActivationRow> ROWS = {
        {"ActivateHorizontalLayout1", {"hide", "show", "show", "hide", "show"}},
        {"ActivateHorizontalLayout1.2", {"-", "-", "-", "-", "-"}},
        {"ActivateHorizontalLayout2", {"hide", "hide", "hide", "show", "show"}},
        {"ActivateHorizontalLayout3", {"hide", "hide", "hide", "show", "show"}},
        {"ActivateHorizontalLayout4", {"hide", "hide", "hide", "hide", "hide"}},
        {"ActivateHorizontalLayout5", {"hide", "hide", "hide", "hide", "hide"}},
        {"ActivateHorizontalLayout6", {"hide", "hide", "hide", "hide", "hide"}},
        {"ActivateHorizontalLayout6.1", {"hide", "show", "hide", "hide", "show"}},
        {"ActivateHorizontalLayout6.1.1", {"hide", "hide", "hide", "hide", "hide"}},
        {"ActivateHorizontalLayout6.1.2", {"hide", "show", "hide", "hide", "show"}},
        {"ActivateHorizontalLayout7", {"hide", "hide", "show", "hide", "show"}},
        {"ActivateHorizontalLayout8", {"hide", "show", "hide", "hide", "show"}},
        {"ActivateHorizontalLayout9", {"hide", "hide", "hide", "hide", "show"}},
        {"IO1GroupBox", {"show", "show", "show", "show", "-"}},
        {"IO2GroupBox", {"show", "show", "show", "show", "-"}},
        {"IO3GroupBox", {"show", "show", "show", "show", "show"}},
    };
    return ROWS;
}
// Expected height of ActivateGroupBox, indexed by method like the cells: 60 for AUTO up to 185 for
// MIXD.
const int ACTIVATION_HEIGHT[] = {60, 110, 85, 110, 185};

// Parameters of the activation rows.
const m3qtest::GroupMembers& ActivationMembers() {
    // Only these rows also have their parameters checked. For the other rows in the table, the
    // test compares visibility alone.
    static const m3qtest::GroupMembers MEMBERS = m3qtest::RuleGroupsNamed({
        "ActivateHorizontalLayout2",
        "ActivateHorizontalLayout3",
        "ActivateHorizontalLayout4",
        "ActivateHorizontalLayout5",
        "ActivateHorizontalLayout6",
        "ActivateHorizontalLayout6.1.1",
        "ActivateHorizontalLayout6.1.2",
        "ActivateHorizontalLayout7",
        "ActivateHorizontalLayout8",
        "ActivateHorizontalLayout9",
    });
    return MEMBERS;
}

// The parameter pairs a skin language with a method index, which picks both the table column and
// the height.
class ActivationColumn : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ActivationColumn, EachMethodShowsItsRowsBoxesAndTabWithItsHeight) {
    const auto& [language, index] = GetParam();
    Form form(language);
    std::map<std::string, bool> untouched;
    for (const ActivationRow& row : ActivationTable()) {
        const std::string& cell = row.cells[index];
        // Each group starts in the opposite of its expected state, so a rule that does nothing
        // fails: "show" starts hidden and "hide" starts shown. A "-" group starts shown and must
        // still be shown afterwards.
        const bool start = cell == "-" ? true : cell != "show";
        form.rules.ShowGroup(row.group, start);
        if (cell == "-") {
            untouched[row.group] = start;
        }
    }
    // The tab starts disabled so that finding it enabled at the end is the rule's doing.
    form.rules.ShowTab(3, false);
    // MIXD hands I/O1 and I/O2 to their mode lists: both free here.
    form.Select("I/O1 Mode", 0);
    form.Select("I/O2 Mode", 0);
    form.Select("ActivateMethod", index);
    // Forgets whatever the setup ran, so that the RanCode checks at the end see only what Run(1)
    // set off.
    form.ran.clear();
    form.Run(1);

    for (const ActivationRow& row : ActivationTable()) {
        const std::string& cell = row.cells[index];
        if (cell == "-") {
            EXPECT_EQ(form.Visible(row.group), untouched[row.group])
                << row.group << " is not touched";
            continue;
        }
        EXPECT_EQ(form.Visible(row.group), cell == "show") << row.group;
        if (const auto it = ActivationMembers().find(row.group); it != ActivationMembers().end()) {
            for (const std::string& key : it->second) {
                // A parameter must follow its row: active while the row is shown, inactive once it
                // is hidden.
                EXPECT_EQ(form.Active(key), cell == "show") << key;
            }
        }
    }
    EXPECT_TRUE(form.Visible("IOTab"));
    EXPECT_TRUE(form.pages[3].enabled);
    EXPECT_EQ(form.Height("ActivateGroupBox"), ACTIVATION_HEIGHT[index]);
    // Codes 17 and 18 are expected for MIXD alone, which is index 4; for the other methods they
    // must not run.
    EXPECT_EQ(form.RanCode(17), index == 4);
    EXPECT_EQ(form.RanCode(18), index == 4);
}

std::string MethodName(const ::testing::TestParamInfo<ActivationColumn::ParamType>& p) {
    static const char* const METHODS[] = {"AUTO", "SMSD", "CTRL", "DATA", "MIXD"};
    // Gives names such as en_CTRL for index 2. The underscore matters, as test names may hold only
    // letters, digits and underscores.
    return std::get<0>(p.param) + "_" + METHODS[std::get<1>(p.param)];
}

// Range leaves out its end, so the indexes are 0 to 4, and two languages make ten cases.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ActivationColumn,
                         ::testing::Combine(::testing::Values("en", "zh"), ::testing::Range(0, 5)),
                         MethodName);

TEST(ActivationRule, NoMethodSelectedChangesNothingButTheHeight) {
    Form form("en");
    form.rules.ShowGroup("ActivateHorizontalLayout2", true);
    form.Run(1);
    EXPECT_TRUE(form.Visible("ActivateHorizontalLayout2"));
    EXPECT_EQ(form.Height("ActivateGroupBox"), 60);
    // One entry means that only rule 1 itself ran and that it posted no further rules.
    EXPECT_EQ(form.ran.size(), 1u);
}

TEST(ActivationRule, MixedRunsTheLoraAndIoModeRulesInThatOrder) {
    Form form("en");
    form.Select("ActivateMethod", 4);
    form.Select("I/O1 Mode", 1);
    form.Select("I/O2 Mode", 0);
    form.Run(1);
    std::vector<int> codes;
    for (const auto& entry : form.ran) {
        // Keeps just the code of each entry, in the order the rules ran.
        codes.push_back(entry.first);
    }
    // Showing IO3GroupBox posts its work-mode rule first; the I/O2 mode shows IO2GroupBox.
    EXPECT_EQ(codes, (std::vector<int>{1, 9, 17, 18, 8}));
    EXPECT_FALSE(form.Visible("IO1GroupBox"));
    EXPECT_FALSE(form.Active("DIO1 workmode"));
    EXPECT_TRUE(form.Visible("IO2GroupBox"));
    EXPECT_TRUE(form.Visible("IO3GroupBox"));
}

TEST(ActivationRule, DioWithIoInputShowsTheSelectionRowAndHidesTheChosenChannel) {
    // Selection n hides box n + 1 and leaves the other two shown: 1 hides only IO2GroupBox. In the
    // last case -1 stands for no selection, and all three boxes stay.
    struct Case {
        int selection;
        bool io1, io2, io3;
    };
    for (const Case& c : {Case{0, false, true, true}, Case{1, true, false, true},
                          Case{2, true, true, false}, Case{-1, true, true, true}}) {
        // A new form for each case, so no visibility or selection carries over from the one
        // before.
        Form form("en");
        form.rules.ShowTab(3, false);
        // Index 5 is the method after MIXD and is not part of the activation table, so its rows
        // are checked here and in the tests that follow.
        form.Select("ActivateMethod", 5);
        form.Select("IOactivationmethods", 0);
        if (c.selection >= 0) {
            form.Select("I/O selection", c.selection);
        }
        form.Run(1);
        EXPECT_TRUE(form.Visible("ActivateHorizontalLayout4"));
        EXPECT_TRUE(form.Visible("ActivateHorizontalLayout5"));
        EXPECT_TRUE(form.Active("I/O selection"));
        for (const char* row : {"ActivateHorizontalLayout6", "ActivateHorizontalLayout6.1",
                                "ActivateHorizontalLayout6.1.1", "ActivateHorizontalLayout6.1.2",
                                "ActivateHorizontalLayout1", "ActivateHorizontalLayout1.2"}) {
            EXPECT_FALSE(form.Visible(row)) << row;
        }
        EXPECT_TRUE(form.RanCode(10));
        EXPECT_EQ(form.Visible("IO1GroupBox"), c.io1) << c.selection;
        EXPECT_EQ(form.Visible("IO2GroupBox"), c.io2) << c.selection;
        EXPECT_EQ(form.Visible("IO3GroupBox"), c.io3) << c.selection;
        // Disabled before the rule ran, the tab must come back for each selection, since at least
        // two boxes remain on it.
        EXPECT_TRUE(form.pages[3].enabled);
        EXPECT_TRUE(form.Visible("IOTab"));
        EXPECT_EQ(form.Height("ActivateGroupBox"), 110);
    }
}

TEST(ActivationRule, DioWithIoControlHidesTheIoTabOnlyWhenAllThreeChannelsAreTaken) {
    struct Case {
        // Any choice but 6 takes the channel and hides its box.
        int io1, io2, io3;  // 6 is "None"
        bool tab;
    };
    // With 0, 6, 2 the second channel stays free, so its box and the tab remain. With 5, 5, 5 the
    // lists hold the same choice, yet all three channels count as taken and the tab goes.
    for (const Case& c :
         {Case{0, 1, 2, false}, Case{0, 6, 2, true}, Case{6, 6, 6, true}, Case{5, 5, 5, false}}) {
        Form form("en");
        form.Select("ActivateMethod", 5);
        form.Select("IOactivationmethods", 1);
        form.Select("I/O1 control", c.io1);
        form.Select("I/O2 control", c.io2);
        form.Select("I/O3 control", c.io3);
        // Confirms in the loaded skin that index 6, and no other index used here, reads "None";
        // the expectations below rest on that.
        ASSERT_EQ(form.Text("I/O1 control") == "None", c.io1 == 6);
        form.Run(1);
        EXPECT_TRUE(form.Visible("ActivateHorizontalLayout6"));
        EXPECT_TRUE(form.Visible("ActivateHorizontalLayout6.1"));
        EXPECT_TRUE(form.Visible("ActivateHorizontalLayout6.1.1"));
        EXPECT_FALSE(form.Visible("ActivateHorizontalLayout6.1.2"));
        EXPECT_FALSE(form.Visible("ActivateHorizontalLayout5"));
        EXPECT_TRUE(form.Active("I/O3 control"));
        EXPECT_FALSE(form.Active("Sms Daemon Password"));
        EXPECT_EQ(form.Visible("IO1GroupBox"), c.io1 == 6);
        EXPECT_EQ(form.Visible("IO2GroupBox"), c.io2 == 6);
        EXPECT_EQ(form.Visible("IO3GroupBox"), c.io3 == 6);
        EXPECT_EQ(form.pages[3].enabled, c.tab);
        EXPECT_EQ(form.Visible("IOTab"), c.tab);
        // The I/O control variant is taller than the I/O input variant, which is expected to be
        // 110.
        EXPECT_EQ(form.Height("ActivateGroupBox"), 135);
        if (!c.tab) {
            // With the tab hidden, the fields on it must be inactive as well.
            EXPECT_FALSE(form.Active("DIO1 workmode"));
        }
    }
}

TEST(ActivationRule, MissingIoActivationListLeavesTheRowsChangedAndTheHeight) {
    // This small window has no IOactivationmethods list, and its method list already has index 5,
    // DIO, selected.
    Form form(R"(<Window><VerticalLayout>
        <GroupBox name="ActivateGroupBox" height="185">
          <Combo name="ActivateMethod" items="AUTO|SMSD|CTRL|DATA|MIXD|DIO" select="5"/>
          <HorizontalLayout name="ActivateHorizontalLayout2"/>
          <HorizontalLayout name="ActivateHorizontalLayout4" visible="false"/>
          <HorizontalLayout name="ActivateHorizontalLayout5" visible="false"/>
        </GroupBox>
      </VerticalLayout></Window>)",
              true);
    form.Run(1);
    EXPECT_FALSE(form.Visible("ActivateHorizontalLayout2"));
    EXPECT_TRUE(form.Visible("ActivateHorizontalLayout4"));
    // Row 5 depends on the missing list and stays hidden, while rows 2 and 4 have already been
    // changed by then.
    EXPECT_FALSE(form.Visible("ActivateHorizontalLayout5"));
    // The height from the markup survives; neither 110 nor 135, the two heights expected for this
    // method, is applied.
    EXPECT_EQ(form.Height("ActivateGroupBox"), 185);
}

// A list without a selection hands nothing to activation: its box stays, and so must the tab
// that holds the box.
TEST(IoControlRule, ListsWithoutSelectionLeaveTheIoTabShown) {
    Form form("en");
    form.Select("ActivateMethod", 5);
    form.Select("IOactivationmethods", 1);
    // Disabled first, so the checks at the end prove that the rule shows the tab and does not
    // merely leave it alone.
    form.rules.ShowTab(3, false);
    form.Run(1);
    for (const char* box : {"IO1GroupBox", "IO2GroupBox", "IO3GroupBox"}) {
        EXPECT_TRUE(form.Visible(box)) << box;
    }
    EXPECT_TRUE(form.pages[3].enabled);
    EXPECT_TRUE(form.Visible("IOTab"));
}

TEST(IoControlRule, HiddenControlListShowsItsBoxAndLeavesTheTab) {
    Form form("en");
    // With its row hidden, the list's selection must not count. Choice 0 would take the channel
    // and hide IO1GroupBox if the row were shown.
    form.rules.ShowGroup("ActivateHorizontalLayout6", false);
    form.rules.ShowGroup("IO1GroupBox", false);
    form.rules.ShowTab(3, false);
    form.Select("I/O1 control", 0);
    form.Run(11);
    EXPECT_TRUE(form.Visible("IO1GroupBox"));
    // Still disabled as set up above: with the row hidden, the rule may bring back the box but
    // must not touch the tab.
    EXPECT_FALSE(form.pages[3].enabled);
    EXPECT_FALSE(form.Visible("IOTab"));
}

TEST(IoSelectionRule, HiddenSelectionShowsAllThreeBoxesAndLeavesTheTab) {
    Form form("en");
    // Selection 1 would hide IO2GroupBox if this row were shown; while the row is hidden the
    // selection is ignored, and the box must come back.
    form.rules.ShowGroup("ActivateHorizontalLayout5", false);
    form.rules.ShowGroup("IO2GroupBox", false);
    form.rules.ShowTab(3, false);
    form.Select("I/O selection", 1);
    form.Run(10);
    for (const char* box : {"IO1GroupBox", "IO2GroupBox", "IO3GroupBox"}) {
        EXPECT_TRUE(form.Visible(box)) << box;
    }
    EXPECT_FALSE(form.pages[3].enabled);
}

TEST(IoModeRule, SecondModeHidesItsBoxAndThenReappliesTheFirstMode) {
    // The first mode shows IO1GroupBox for 0 and hides it for 1, so running both values proves
    // that the mode was really applied again.
    for (const int io1 : {0, 1}) {
        Form form("en");
        form.rules.ShowGroup("ActivateHorizontalLayout9", true);
        form.Select("I/O2 Mode", 2);
        form.Select("I/O1 Mode", io1);
        // Starts the box opposite to its expected state: for mode 0 it is hidden and must appear,
        // for mode 1 it is shown and must go.
        form.rules.ShowGroup("IO1GroupBox", io1 != 0);
        form.Run(18);
        EXPECT_FALSE(form.Visible("IO2GroupBox"));
        EXPECT_FALSE(form.Active("DIO2 workmode"));
        EXPECT_EQ(form.Visible("IO1GroupBox"), io1 == 0) << io1;
    }
}

TEST(IoModeRule, HiddenSecondModeShowsItsBoxAndSkipsTheFirstMode) {
    Form form("en");
    form.rules.ShowGroup("ActivateHorizontalLayout9", false);
    form.rules.ShowGroup("IO1GroupBox", false);
    form.rules.ShowGroup("IO2GroupBox", false);
    // Mode 0 would show IO1GroupBox if the first mode were applied, so the box staying hidden
    // proves that this step was skipped.
    form.Select("I/O1 Mode", 0);
    form.Run(18);
    EXPECT_TRUE(form.Visible("IO2GroupBox"));
    EXPECT_FALSE(form.Visible("IO1GroupBox"));
}

}  // namespace
