// The server count (code 3), the simple option rows (codes 2, 4, 5, 6, 14) and the LoRa mode
// (code 17) on the real skins.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

// The index ties three tables together: row i here, the cell rows[i] of a CountRow and, for rows 0
// to 5, the pair kServerKeys[i]. Row 6 holds the backup note and has no server parameters.
const char* kServerRows[] = {"ServiceHorizontalLayout0", "ServiceHorizontalLayout1",
                             "ServiceHorizontalLayout2", "ServiceHorizontalLayout3",
                             "ServiceHorizontalLayout4", "ServiceHorizontalLayout5",
                             "ServiceHorizontalLayout6"};
// The ip and port of the servers in rows 0 to 5.
const char* kServerKeys[][2] = {
    {"Server's Ip", "Server's Port"},   {"Secondary Server's Ip", "Secondary Server's Port"},
    {"Server2's Ip", "Server2's Port"}, {"Server3's Ip", "Server3's Port"},
    {"Server4's Ip", "Server4's Port"}, {"Server5's Ip", "Server5's Port"}};

// The expected layout for one server count, checked as a whole by ExpectCountRow.
struct CountRow {
    std::string text;
    std::vector<std::string> rows;  // Layout0 to Layout6
    // The number at the end of the catalogue keys for the title and the label: 1 picks
    // "ServerTitle1", 2 picks "ServerTitle2".
    int texts;
    // Height of ServiceGroupBox, which holds the count list and the server rows.
    int listHeight;
    // Height of ServiceGroupBox2, which depends on whether the backup note is shown.
    int secondHeight;
};

// Google Test finds this by the argument's type and uses it to name the parameter in failure
// messages.
void PrintTo(const CountRow& row, std::ostream* os) {
    *os << "count \"" << row.text << "\"";
}

// The entries are in the order of their counts, because tests fetch them by index. The first
// height is 60 plus 25 for each server row shown: count 3 shows rows 0, 2 and 3, so 60 + 75 = 135.
// The second is 85, plus 25 when the note is shown. From count 2 on, row 2 takes the place of the
// secondary server in row 1.
const std::vector<CountRow>& CountTable() {
    static const std::vector<CountRow> ROWS = {
        {"0", {"hide", "hide", "hide", "hide", "hide", "hide", "show"}, 1, 60, 110},
        {"1", {"show", "show", "hide", "hide", "hide", "hide", "show"}, 1, 110, 110},
        {"2", {"show", "hide", "show", "hide", "hide", "hide", "hide"}, 2, 110, 85},
        {"3", {"show", "hide", "show", "show", "hide", "hide", "hide"}, 2, 135, 85},
        {"4", {"show", "hide", "show", "show", "show", "hide", "hide"}, 2, 160, 85},
        {"5", {"show", "hide", "show", "show", "show", "show", "hide"}, 2, 185, 85},
    };
    return ROWS;
}

// `title`: the text beside the count, when it is not the count's own title.
void ExpectCountRow(const Form& form, const CountRow& row, const std::string* title = nullptr) {
    for (int i = 0; i < 7; ++i) {
        const bool shown = row.rows[i] == "show";
        EXPECT_EQ(form.Visible(kServerRows[i]), shown) << kServerRows[i];
        if (i < 6) {
            EXPECT_EQ(form.Active(kServerKeys[i][0]), shown) << kServerKeys[i][0];
            EXPECT_EQ(form.Active(kServerKeys[i][1]), shown) << kServerKeys[i][1];
        }
    }
    const std::string variant = std::to_string(row.texts);
    EXPECT_EQ(form.Text("ServerTitle"),
              title != nullptr ? *title : form.Lang("ModeTabItemChange", "ServerTitle" + variant));
    EXPECT_EQ(form.Text("Server's Label"),
              form.Lang("ModeTabItemChange", "Server's Label" + variant));
    EXPECT_EQ(form.Height("ServiceGroupBox"), row.listHeight);
    EXPECT_EQ(form.Height("ServiceGroupBox2"), row.secondHeight);
}

class ServerCount : public ::testing::TestWithParam<std::tuple<std::string, CountRow>> {};

TEST_P(ServerCount, EachCountShowsItsServerRowsTextsAndHeights) {
    const auto& [language, row] = GetParam();
    Form form(language);
    // A GPS model may run without a server.
    form.table.findRow("Device Type")->value = "M3q27-M8q27";
    // Start from the opposite of every cell.
    for (int i = 0; i < 7; ++i) {
        // With each row in the wrong state beforehand, a row that the rule forgets to set fails
        // the test.
        form.rules.ShowGroup(kServerRows[i], row.rows[i] != "show");
    }
    form.SelectText("ThePPPauthentication", row.text);
    form.Run(3);
    EXPECT_TRUE(form.dialogs.boxes.empty());
    ExpectCountRow(form, row);
}

// Two languages and six counts give twelve tests. Both skins are covered because the texts and the
// built controls come from the language's own folder.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ServerCount,
                         ::testing::Combine(::testing::Values("en", "zh"),
                                            ::testing::ValuesIn(CountTable())),
                         [](const auto& p) {
                             // Gives names such as "en_Count3"; Google Test accepts letters,
                             // digits and underscores and needs each name to be unique.
                             return std::get<0>(p.param) + "_Count" + std::get<1>(p.param).text;
                         });

class ServerCountZero : public ::testing::TestWithParam<std::string> {};

// Covers an empty device type as well as a model without the GPS part, so an unknown device is
// treated like one that needs a server.
TEST_P(ServerCountZero, IsRefusedForOtherModelsAndTheRuleRunsAgainForOne) {
    for (const char* deviceType : {"", "M3q27-L"}) {
        Form form(GetParam());
        form.table.findRow("Device Type")->value = deviceType;
        form.SelectText("ThePPPauthentication", "0");
        form.Run(3);
        // Fatal, because the checks below index the first box.
        ASSERT_EQ(form.dialogs.boxes.size(), 1u) << deviceType;
        EXPECT_EQ(form.dialogs.boxes[0].text, form.Lang("Notify", "ServerCount"));
        EXPECT_FALSE(form.dialogs.boxes[0].text.empty());
        EXPECT_EQ(form.dialogs.boxes[0].caption, "M3q27");
        EXPECT_FALSE(form.dialogs.boxes[0].hadOwner);
        // Item 1 carries the text "1", the smallest count that has a server.
        EXPECT_EQ(form.Find("ThePPPauthentication")->AsCombo()->GetCurSel(), 1);
        // The selection of item 1 is reported like the user's, so the rule runs for "1".
        EXPECT_EQ(form.ran, (std::vector<std::pair<int, std::intptr_t>>{{3, 0}, {3, 0}}));
        ExpectCountRow(form, CountTable()[1]);
    }
}

TEST_P(ServerCountZero, StandsForTheGpsModel) {
    Form form(GetParam());
    form.table.findRow("Device Type")->value = "M8q27";
    form.SelectText("ThePPPauthentication", "0");
    form.Run(3);
    EXPECT_TRUE(form.dialogs.boxes.empty());
    // One run means that the count was accepted: a refusal would have selected item 1 and queued
    // code 3 a second time.
    EXPECT_EQ(form.ran.size(), 1u);
    ExpectCountRow(form, CountTable()[0]);
}

// The terminal's own 0 on a model that needs a server is laid out as it stands: no message,
// no other count selected (which the next save would write), and no server row left that the
// count does not show.
TEST_P(ServerCountZero, ThatTheTerminalReportedIsLaidOutWithoutRefusal) {
    Form form(GetParam());
    form.table.findRow("Device Type")->value = "M3q27-L";
    for (int i = 0; i < 7; ++i) {
        form.rules.ShowGroup(kServerRows[i], i != 6);
    }
    form.showsTerminalsServerCount = true;
    form.SelectText("ThePPPauthentication", "0");
    form.Run(3);
    EXPECT_TRUE(form.dialogs.boxes.empty());
    EXPECT_EQ(form.Find("ThePPPauthentication")->GetText(), "0");
    EXPECT_EQ(form.ran.size(), 1u);
    // No server row is shown: the form says why beside the count, and the log once.
    const std::string notice = form.Lang("Notify", "ServerCountZero");
    ASSERT_FALSE(notice.empty());
    ExpectCountRow(form, CountTable()[0], &notice);
    EXPECT_EQ(form.logged, std::vector<std::string>{notice + "\r\n"});
    form.Run(3);
    EXPECT_EQ(form.logged.size(), 1u) << "logged again while still shown";

    // A count chosen afterwards gets its own title back; a later 0 of the terminal's says so
    // again.
    form.SelectText("ThePPPauthentication", "2");
    form.Run(3);
    ExpectCountRow(form, CountTable()[2]);
    form.SelectText("ThePPPauthentication", "0");
    form.Run(3);
    EXPECT_EQ(form.logged.size(), 2u);
}

// A GPS model may run without a server: its 0 needs no word.
TEST_P(ServerCountZero, OfAGpsModelNeedsNoNotice) {
    Form form(GetParam());
    form.table.findRow("Device Type")->value = "M3q27-M8q27";
    form.showsTerminalsServerCount = true;
    form.SelectText("ThePPPauthentication", "0");
    form.Run(3);
    ExpectCountRow(form, CountTable()[0]);
    EXPECT_TRUE(form.logged.empty());
}

// Google Test expands the suite when the tests start, so the TEST_P that follows is also run for
// both languages.
INSTANTIATE_TEST_SUITE_P(BothLanguages, ServerCountZero, ::testing::Values("en", "zh"));

// A terminal with more servers than the form has: its count is its own item, and the form shows
// the five server rows it has, in a box that holds them.
TEST_P(ServerCountZero, AboveFiveShowsTheFiveServerRowsOfTheForm) {
    Form form(GetParam());
    // Shows rows 0, 1 and 6, the layout of count 1. The rule must then hide the secondary server
    // and the note and bring in rows 2 to 5.
    for (int i = 0; i < 7; ++i) {
        form.rules.ShowGroup(kServerRows[i], i <= 1 || i == 6);
    }
    dui::Combo* count = form.Find("ThePPPauthentication")->AsCombo();
    // The item is selected on the list itself and not through Form::Select, so its report may
    // still be pending when Run drains and can make code 3 run again. The number of runs is
    // therefore not checked here.
    count->SelectItem(count->AddItem("7 (terminal)"));
    form.Run(3);
    EXPECT_TRUE(form.dialogs.boxes.empty());
    ExpectCountRow(form, CountTable()[5]);
}

// A text that is no count keeps the rows and texts, and the boxes hold the rows they show.
TEST(ServerCountRule, CountWithoutSelectionKeepsRowsAndTextsInBoxesThatHoldThem) {
    Form form("en");
    form.rules.ShowGroup("ServiceHorizontalLayout3", true);
    form.SetText("ServerTitle", "kept");
    // A height that fits five servers. It has to shrink to the rows really shown, which proves
    // that the rule writes the height even without a count.
    form.Find("ServiceGroupBox")->SetAttribute("height", "185");
    form.Run(3);
    EXPECT_TRUE(form.Visible("ServiceHorizontalLayout3"));
    EXPECT_EQ(form.Text("ServerTitle"), "kept");
    // The count row and server 3's row; the backup note is shown at the start.
    EXPECT_EQ(form.Height("ServiceGroupBox"), 85);
    // The note is still shown, hence 85 + 25.
    EXPECT_EQ(form.Height("ServiceGroupBox2"), 110);

    form.rules.ShowGroup("ServiceHorizontalLayout3", false);
    form.rules.ShowGroup("ServiceHorizontalLayout6", false);
    form.Run(3);
    // With no server row left, just the base height of 60 remains, and the second box loses the 25
    // of the note.
    EXPECT_EQ(form.Height("ServiceGroupBox"), 60);
    EXPECT_EQ(form.Height("ServiceGroupBox2"), 85);
}

// The skin has the count list and the label but no "ServerTitle". With count 3 selected, a
// complete run would show row 0 and set the height to 135, so the hidden row and the 85 show that
// the rule gave up before touching anything.
TEST(ServerCountRule, MissingTitleEndsTheRuleBeforeAnyChange) {
    Form form(R"(<Window><VerticalLayout>
        <GroupBox name="ServiceGroupBox" height="85">
          <Combo name="ThePPPauthentication" items="0|1|2|3|4|5" select="3"/>
          <Label name="Server's Label"/>
          <HorizontalLayout name="ServiceHorizontalLayout0" visible="false"/>
        </GroupBox>
      </VerticalLayout></Window>)",
              true);
    form.Run(3);
    EXPECT_FALSE(form.Visible("ServiceHorizontalLayout0"));
    EXPECT_EQ(form.Height("ServiceGroupBox"), 85);
}

// Rows switched by one list: code, list, the selection, whether the row shows, row, box and
// the box's height.
struct OptionCase {
    int code;
    std::string list;
    // An item index, or -1 to leave the list as the skin built it.
    int selection;
    bool shown;
    std::string row;
    // When empty, the height is not checked.
    std::string box;
    int height;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.list << " at " << c.selection;
}

class OptionRow : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionRow, SelectionShowsOrHidesTheRowAndSizesItsBox) {
    const OptionCase& c = GetParam();
    Form form("en");
    // Starts from the opposite state, so that a rule doing nothing fails.
    form.rules.ShowGroup(c.row, !c.shown);
    if (c.selection >= 0) {
        form.Select(c.list, c.selection);
    }
    form.Run(c.code);
    EXPECT_EQ(form.Visible(c.row), c.shown);
    if (!c.box.empty()) {
        EXPECT_EQ(form.Height(c.box), c.height);
    }
}

// An unselected list is a case of its own. For codes 2, 4, 5 and 6 it shows the row just like item
// 1, while for code 14 it hides the row like item 0.
std::vector<OptionCase> OptionCases() {
    std::vector<OptionCase> cases = {
        {2, "Debug Level", -1, true, "DebugHorizontalLayout1", "", 0},
        {2, "Debug Level", 0, false, "DebugHorizontalLayout1", "", 0},
        {2, "Debug Level", 1, true, "DebugHorizontalLayout1", "", 0},
        {4, "LCP ECHO", -1, true, "GlobalHorizontalLayout1", "PPPGroupBox", 85},
        {4, "LCP ECHO", 0, false, "GlobalHorizontalLayout1", "PPPGroupBox", 60},
        {4, "LCP ECHO", 1, true, "GlobalHorizontalLayout1", "PPPGroupBox", 85},
        {5, "EXFUN", -1, true, "GlobalHorizontalLayout2", "ICMPGroupBox", 110},
        {5, "EXFUN", 0, false, "GlobalHorizontalLayout2", "ICMPGroupBox", 60},
        {5, "EXFUN", 1, true, "GlobalHorizontalLayout2", "ICMPGroupBox", 110},
        {6, "dtu is connect to dtu manage platform", -1, true, "EquimentLayout1",
         "DtumanageGroupBox", 135},
        {6, "dtu is connect to dtu manage platform", 0, false, "EquimentLayout1",
         "DtumanageGroupBox", 60},
        {6, "dtu is connect to dtu manage platform", 1, true, "EquimentLayout1",
         "DtumanageGroupBox", 135},
        {14, "DTU SMS configure fun", -1, false, "EquimentLayout2", "DtumanageGroupBox1", 60},
        {14, "DTU SMS configure fun", 0, false, "EquimentLayout2", "DtumanageGroupBox1", 60},
        {14, "DTU SMS configure fun", 1, true, "EquimentLayout2", "DtumanageGroupBox1", 135},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rules, OptionRow, ::testing::ValuesIn(OptionCases()), [](const auto& p) {
    // Gives names such as "Code4Selection1". The -1 is spelled "None", because a minus sign is not
    // allowed in a test name. The code is enough to tell the cases apart, as each code has one
    // list here.
    return "Code" + std::to_string(p.param.code) + "Selection" +
           (p.param.selection < 0 ? std::string("None") : std::to_string(p.param.selection));
});

// The cases above check the row and its box; this checks that the parameters are switched along
// with them, once for hiding and once for showing.
TEST(OptionRows, ParametersOfTheRowFollowIt) {
    Form form("en");
    form.Select("LCP ECHO", 0);
    form.Run(4);
    EXPECT_FALSE(form.Active("Lcp echo interval"));
    EXPECT_FALSE(form.Active("Lcp echo testing number"));
    form.Select("DTU SMS configure fun", 1);
    form.Run(14);
    EXPECT_TRUE(form.Active("DTU SMS configure password"));
    EXPECT_TRUE(form.Active("DTU SMS administrator number"));
}

TEST(LoraModeRule, OnlyTheExactTextTrnsShowsTheTargetAddress) {
    struct Case {
        std::string text;
        bool shown;
        int height;
    };
    // The lower-case text proves that the comparison respects case, and "FIXED" stands for any
    // other mode. The address row accounts for the 25 between 185 and 210.
    for (const Case& c :
         {Case{"TRNS", true, 210}, Case{"trns", false, 185}, Case{"FIXED", false, 185}}) {
        Form form("en");
        dui::Combo* mode = form.Find("LORA Mode")->AsCombo();
        int index = -1;
        for (int i = 0; i < mode->GetCount(); ++i) {
            if (mode->GetItemText(i) == c.text) {
                index = i;
            }
        }
        if (index < 0) {
            // A text the skin's list does not offer is added as an item, so the rule can be tried
            // with it as well.
            index = mode->AddItem(c.text);
        }
        form.Select("LORA Mode", index);
        form.Run(17);
        EXPECT_EQ(form.Visible("LoraLayout"), c.shown) << c.text;
        // The parameter must follow the row, so that an address the user cannot see stays out of
        // writing.
        EXPECT_EQ(form.Active("LORA TAddr"), c.shown) << c.text;
        EXPECT_EQ(form.Height("LoraGroupBox"), c.height) << c.text;
    }
}

}  // namespace
