// The work-mode rule (code 0) on the real skins: rows, tab buttons with their pages, the
// parameters in use and the heights of the mode and serial boxes for each protocol model.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/rules/rules_fixture.h"
#include "tests/support/group_members.h"

namespace {

using rulestest::Form;

// The rows of the work-mode table; cells for PROT, DCUDP, DCTCP, TRNS, SMSCLI, SMSSER.
struct ModeRow {
    // Empty in the rows that speak of tab pages. A row's groups share its cells, so one verdict is
    // checked against each name in the list.
    std::vector<std::string> groups;
    // Page numbers, used both as index into kTabNames and into form.pages, so the two must stay in
    // the same order. A row that lists {1, 3, 4} stands for ServerTab, IOTab and WirelessTab.
    std::vector<int> tabs;
    // One cell per protocol index 0 to 5. The tests compare with "show" and take any other text as
    // hidden, so a misspelt cell silently means hide. A row with fewer than six cells would be
    // read past its end.
    std::vector<std::string> cells;
};

// Row order matters to the test below: it walks the rows from top to bottom and lets a later row
// overwrite what an earlier one said about a parameter. The custom protocol, index 6, has no cell
// here because its result also depends on other selections; CustomProtocol covers it.
const std::vector<ModeRow>& ModeTable() {
    static const std::vector<ModeRow> ROWS = {
        {{"ModeHorizontalLayout1"}, {}, {"show", "show", "show", "hide", "hide", "hide"}},
        {{"ModeHorizontalLayout1.1"}, {}, {"show", "hide", "hide", "hide", "hide", "hide"}},
        {{"ModeHorizontalLayout1.2"}, {}, {"show", "hide", "hide", "hide", "hide", "hide"}},
        {{"ModeHorizontalLayout2"}, {}, {"hide", "hide", "hide", "hide", "hide", "hide"}},
        {{"ModeHorizontalLayout3"}, {}, {"hide", "hide", "hide", "hide", "hide", "hide"}},
        {{"ModeHorizontalLayout4", "ModeHorizontalLayout5", "ModeHorizontalLayout6",
          "ModeHorizontalLayout7", "ModeHorizontalLayout8"},
         {},
         {"hide", "hide", "hide", "hide", "hide", "hide"}},
        {{"ModeLayout1.1"}, {}, {"hide", "hide", "hide", "hide", "show", "hide"}},
        {{"ModeLayout1.2"}, {}, {"hide", "hide", "hide", "hide", "show", "show"}},
        {{}, {1, 3, 4}, {"show", "show", "show", "hide", "hide", "hide"}},
        {{}, {5, 6}, {"show", "show", "show", "hide", "show", "show"}},
        {{"DtumanageGroupBox"}, {}, {"show", "show", "show", "show", "hide", "hide"}},
        {{"bindingCenterGroupBox", "bindingCenterGroupBox2", "bindingCenterGroupBox3"},
         {},
         {"show", "show", "show", "show", "hide", "show"}},
        {{"ActivateGroupBox"}, {}, {"show", "show", "show", "hide", "hide", "hide"}},
        {{"ServiceGroupBox"}, {}, {"show", "show", "show", "show", "show", "show"}},
    };
    return ROWS;
}
// Indexed by protocol, and it follows the mode rows that the table shows: index 0 shows three rows
// and gets 110, index 1 shows one and gets 85, index 3 shows none and falls to 60. Index 4 shows
// ModeLayout1.1 and ModeLayout1.2 and needs the tallest box, 185.
const int MODE_HEIGHT[] = {110, 85, 85, 60, 185, 85};
// The 85 at index 4 belongs to the one column where the binding-centre boxes are hidden; a change
// to those cells must be matched here.
const int SERIAL_HEIGHT[] = {110, 110, 110, 110, 85, 110};

// The members of the mode box's rows and of the binding-centre boxes.
const m3qtest::GroupMembers& RowMembers() {
    // Built on the first call and shared by all cases. Some groups of the table, such as
    // ServiceGroupBox, are left out on purpose of the lookup below: for those the test checks
    // visibility but expects nothing of their parameters.
    static const m3qtest::GroupMembers MEMBERS = m3qtest::RuleGroupsNamed({
        "ModeHorizontalLayout1",
        "ModeHorizontalLayout1.1",
        "ModeHorizontalLayout1.2",
        "ModeLayout1.1",
        "ModeLayout1.2",
        "ModeHorizontalLayout2",
        "ModeHorizontalLayout4",
        "ModeHorizontalLayout5",
        "ModeHorizontalLayout7",
        "ModeHorizontalLayout8",
        "bindingCenterGroupBox",
        "bindingCenterGroupBox2",
        "bindingCenterGroupBox3",
    });
    return MEMBERS;
}

// The position is the page number and the text is the name of the tab button, so the order is
// fixed by form.pages. The spelling has to match the skins, odd or not, since Form looks controls
// up by it.
const char* kTabNames[] = {"WorkModeTab", "ServerTab", "SerialTab",   "IOTab",
                           "WirelessTab", "GlobalTab", "EquimentTab", "LoraTab",
                           "ZigbeeTab",   "GPSTab",    "OperationTab"};

// The parameters are the skin language and the protocol index, which is also the column of
// ModeTable and of both height arrays.
class WorkModeColumn : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(WorkModeColumn, EachProtocolShowsItsRowsTabsAndParametersWithItsHeights) {
    const auto& [language, index] = GetParam();
    Form form(language);
    // Start from the opposite of every cell, so that each cell must be applied to pass.
    for (const ModeRow& row : ModeTable()) {
        for (const std::string& group : row.groups) {
            // A cell of "show" starts hidden and a cell of "hide" starts shown. Without this, a
            // rule that did nothing would pass wherever the skin happens to start in the expected
            // state. The tab buttons are not reversed.
            form.Find(group)->SetVisible(row.cells[index] != "show");
        }
    }
    form.Select("Protocolmodel", index);
    form.Run(0);

    // The last row that touches a parameter decides whether it is in use.
    std::map<std::string, bool> expectedActive;
    for (const ModeRow& row : ModeTable()) {
        const bool shown = row.cells[index] == "show";
        for (const std::string& group : row.groups) {
            EXPECT_EQ(form.Visible(group), shown) << group;
            // Groups without an entry in RowMembers skip this step, so find is used and a missing
            // name is no error.
            if (const auto it = RowMembers().find(group); it != RowMembers().end()) {
                for (const std::string& key : it->second) {
                    // Plain assignment makes the last row win. At index 1, ModeHorizontalLayout1
                    // writes true for its keys and ModeHorizontalLayout1.1 then writes false for
                    // its own; a key held by both would be expected out of use.
                    expectedActive[key] = shown;
                }
            }
        }
        for (const int page : row.tabs) {
            EXPECT_EQ(form.Visible(kTabNames[page]), shown) << kTabNames[page];
            // The button and its page are separate states, and the rule has to change both: a
            // hidden button with an enabled page fails here.
            EXPECT_EQ(form.pages[page].enabled, shown) << "page " << page;
        }
    }
    // Checked after the whole table has been walked, because a value may still be overwritten by a
    // later row.
    for (const auto& [key, active] : expectedActive) {
        EXPECT_EQ(form.Active(key), active) << key;
    }
    // These are the pages that no row of the table names. With 1, 3, 4, 5 and 6 they make up all
    // of 0 to 10, so a rule that disables a page too many is caught.
    for (const int page : {0, 2, 7, 8, 9, 10}) {
        EXPECT_TRUE(form.pages[page].enabled) << "page " << page;
    }
    EXPECT_EQ(form.Height("ModeGroupBox"), MODE_HEIGHT[index]);
    for (const char* box : {"serialGroupbox", "serial2Groupbox", "serial3Groupbox"}) {
        EXPECT_EQ(form.Height(box), SERIAL_HEIGHT[index]) << box;
    }
}

// Builds names such as "en_SMSCLI" from ("en", 4). GoogleTest needs them unique and made of
// letters, digits and underscores, hence the short mode names in place of the index.
std::string ColumnName(const ::testing::TestParamInfo<WorkModeColumn::ParamType>& info) {
    static const char* const MODES[] = {"PROT", "DCUDP", "DCTCP", "TRNS", "SMSCLI", "SMSSER"};
    return std::get<0>(info.param) + "_" + MODES[std::get<1>(info.param)];
}

// Two languages times six protocols give 12 cases. The end of Range is exclusive, so index 6,
// which has no column, stays out.
INSTANTIATE_TEST_SUITE_P(BothLanguages, WorkModeColumn,
                         ::testing::Combine(::testing::Values("en", "zh"), ::testing::Range(0, 6)),
                         ColumnName);

// Custom protocol: the column of CUST, then the device model and registration decide.
struct CustomCase {
    // Becomes part of the test name, so it may hold no blanks or punctuation other than an
    // underscore.
    const char* name;
    int deviceModel;
    int registration;
    // Must hold ModeHorizontalLayout4, 5, 7 and 8: the test reads these with at(), which throws
    // when the key is missing. Other groups are optional, and one that is left out is simply not
    // checked.
    std::map<std::string, bool> shown;
    int modeHeight;
    int serialHeight;
};

// GoogleTest finds this by argument lookup and prints the case name in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const CustomCase& c, std::ostream* os) {
    *os << c.name;
}

class CustomProtocol : public ::testing::TestWithParam<std::tuple<std::string, CustomCase>> {};

TEST_P(CustomProtocol, DeviceModelAndRegistrationDecideTheRowsAndHeights) {
    const auto& [language, c] = GetParam();
    Form form(language);
    // Index 6 is CUST. All three selections are made before the single run, since the rule reads
    // the state of the form as it stands at that moment.
    form.Select("Protocolmodel", 6);
    form.Select("DeviceModel", c.deviceModel);
    form.Select("RegistrationAndHeart", c.registration);
    form.Run(0);

    // These groups, and the hidden ones in the next loop, come out the same in each case, whatever
    // the device model and registration; what varies is in c.shown.
    for (const char* group : {"ModeHorizontalLayout2", "ModeHorizontalLayout3", "DtumanageGroupBox",
                              "ActivateGroupBox"}) {
        EXPECT_TRUE(form.Visible(group)) << group;
    }
    for (const char* group : {"ModeHorizontalLayout1", "ModeHorizontalLayout1.1",
                              "ModeHorizontalLayout1.2", "ModeLayout1.1", "ModeLayout1.2"}) {
        EXPECT_FALSE(form.Visible(group)) << group;
    }
    // The same five pages that the table can switch off; the custom protocol needs them in use for
    // client and server alike.
    for (const int page : {1, 3, 4, 5, 6}) {
        EXPECT_TRUE(form.pages[page].enabled) << "page " << page;
    }
    for (const auto& [group, shown] : c.shown) {
        EXPECT_EQ(form.Visible(group), shown) << group;
    }
    // Each parameter is tied to the row that holds it, so its use must follow that row's
    // visibility. In the Server case row 5 is shown and row 4 hidden, so ListenPort is in use and
    // RegistrationAndHeart is not, although it was selected.
    EXPECT_EQ(form.Active("RegisterInfo"), c.shown.at("ModeHorizontalLayout8"));
    EXPECT_EQ(form.Active("RegisterIsHex"), c.shown.at("ModeHorizontalLayout7"));
    EXPECT_EQ(form.Active("ListenPort"), c.shown.at("ModeHorizontalLayout5"));
    EXPECT_EQ(form.Active("RegistrationAndHeart"), c.shown.at("ModeHorizontalLayout4"));
    EXPECT_EQ(form.Height("ModeGroupBox"), c.modeHeight);
    for (const char* box : {"serialGroupbox", "serial2Groupbox", "serial3Groupbox"}) {
        EXPECT_EQ(form.Height(box), c.serialHeight) << box;
    }
}

// The Server case selects registration 1 and still expects rows 7 and 8 hidden: the device model
// decides first, and registration counts for a client alone. The two rows account for the client's
// 185 against 110, and the hidden binding centres go with the server's 85 px serial boxes.
const CustomCase CUSTOM_CASES[] = {
    {"ClientWithRegistration",
     0,
     1,
     {{"ModeHorizontalLayout4", true},
      {"ModeHorizontalLayout5", false},
      {"ModeHorizontalLayout6", false},
      {"ModeHorizontalLayout7", true},
      {"ModeHorizontalLayout8", true},
      {"ServiceGroupBox", true}},
     185,
     110},
    {"ClientWithoutRegistration",
     0,
     0,
     {{"ModeHorizontalLayout4", true},
      {"ModeHorizontalLayout5", false},
      {"ModeHorizontalLayout6", false},
      {"ModeHorizontalLayout7", false},
      {"ModeHorizontalLayout8", false},
      {"ServiceGroupBox", true}},
     110,
     110},
    {"Server",
     1,
     1,
     {{"ModeHorizontalLayout4", false},
      {"ModeHorizontalLayout5", true},
      {"ModeHorizontalLayout6", false},
      {"ModeHorizontalLayout7", false},
      {"ModeHorizontalLayout8", false},
      {"bindingCenterGroupBox", false},
      {"bindingCenterGroupBox2", false},
      {"bindingCenterGroupBox3", false},
      {"ServiceGroupBox", false}},
     110,
     85},
};

INSTANTIATE_TEST_SUITE_P(BothLanguages, CustomProtocol,
                         ::testing::Combine(::testing::Values("en", "zh"),
                                            ::testing::ValuesIn(CUSTOM_CASES)),
                         [](const auto& p) {
                             return std::get<0>(p.param) + "_" + std::get<1>(p.param).name;
                         });

class WorkModeLanguage : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(BothLanguages, WorkModeLanguage, ::testing::Values("en", "zh"));

// A client of the custom protocol binds its serial ports to centres like the other client
// modes, so the centres come back with the 110 px serial boxes whichever mode hid them.
TEST_P(WorkModeLanguage, CustomClientShowsTheBindingCentresThatAnotherModeHid) {
    // Two states that hide the centres by different ways: device model 1 under the custom
    // protocol, and the SMSCLI column of the table.
    const struct {
        const char* before;
        int protocol;
        int deviceModel;
    } befores[] = {{"custom server", 6, 1}, {"SMS client", 4, 0}};
    for (const auto& before : befores) {
        Form form(GetParam());
        form.Select("Protocolmodel", before.protocol);
        form.Select("DeviceModel", before.deviceModel);
        form.Run(0);
        // Guards the point of the test: if the centres were still visible here, finding them
        // visible later would prove nothing. ASSERT leaves the whole test, so the second starting
        // state is then not tried.
        ASSERT_FALSE(form.Visible("bindingCenterGroupBox")) << before.before;
        // The same form goes on, so what the first run hid and the 85 px it set are still in
        // place, and the second run has to undo them.
        form.Select("Protocolmodel", 6);
        form.Select("DeviceModel", 0);
        form.Run(0);
        for (const char* box : {"serialGroupbox", "serial2Groupbox", "serial3Groupbox"}) {
            EXPECT_EQ(form.Height(box), 110) << before.before << ": " << box;
        }
        for (const char* centre :
             {"bindingCenterGroupBox", "bindingCenterGroupBox2", "bindingCenterGroupBox3"}) {
            EXPECT_TRUE(form.Visible(centre)) << before.before << ": " << centre;
        }
        for (const char* key : {"A serial port binding center", "A serial 2 port binding center",
                                "RS485 port binding center"}) {
            EXPECT_TRUE(form.Active(key)) << before.before << ": " << key;
        }
    }
}

TEST(WorkModeRule, NoProtocolSelectedChangesNoGroupAndGivesTheDefaultHeights) {
    Form form("en");
    // Taken from the skin as loaded, before any rule has run, so that the check does not depend on
    // how each skin starts.
    std::map<std::string, bool> before;
    for (const ModeRow& row : ModeTable()) {
        for (const std::string& group : row.groups) {
            before[group] = form.Visible(group);
        }
    }
    // Set away from the expected 60, so that the check below shows the rule writing the height
    // rather than leaving it alone.
    form.Find("ModeGroupBox")->SetAttribute("height", "185");
    form.Run(0);
    for (const auto& [group, shown] : before) {
        EXPECT_EQ(form.Visible(group), shown) << group;
    }
    for (const auto& page : form.pages) {
        EXPECT_TRUE(page.enabled) << page.name;
    }
    EXPECT_EQ(form.Height("ModeGroupBox"), 60);
    EXPECT_EQ(form.Height("serialGroupbox"), 110);
    EXPECT_EQ(form.ran.size(), 1u) << "nothing is posted without a selection";
}

// Ties column 1 of the table to two named parameters: of the first three mode rows just
// ModeHorizontalLayout1 is shown, so what sits in ModeHorizontalLayout1.1 must go out of use.
TEST(WorkModeRule, DatagramModeKeepsThePhoneNumberButNotTheModemId) {
    Form form("en");
    form.Select("Protocolmodel", 1);
    form.Run(0);
    EXPECT_TRUE(form.Visible("ModeHorizontalLayout1"));
    EXPECT_FALSE(form.Visible("ModeHorizontalLayout1.1"));
    EXPECT_TRUE(form.Active("PhoneNO."));
    EXPECT_FALSE(form.Active("Modem'sID number"));
}

TEST(WorkModeRule, TransparentModeDisablesFivePagesWhileTheServerCountRuleStillRuns) {
    Form form("en");
    form.Select("Protocolmodel", 3);
    // Selected before the run because code 3 follows within the same Run(0), and its effect on the
    // second server is checked below.
    form.Select("ThePPPauthentication", 2);
    form.Run(0);
    for (const int page : {1, 3, 4, 5, 6}) {
        EXPECT_FALSE(form.pages[page].enabled) << "page " << page;
        EXPECT_FALSE(form.Visible(form.pages[page].name)) << form.pages[page].name;
    }
    EXPECT_TRUE(form.Visible("ServiceGroupBox"));
    // The two checks after this are about the result of code 3, so the test stops here if that
    // rule did not run.
    ASSERT_TRUE(form.RanCode(3));
    EXPECT_TRUE(form.Visible("ServiceHorizontalLayout2"));
    EXPECT_TRUE(form.Active("Server2's Ip"));
    EXPECT_FALSE(form.RanCode(1)) << "the hidden activation box posts nothing";
}

TEST(WorkModeRule, ShowingTheActivationAndServerBoxesRunsTheirRulesAfterThisOne) {
    Form form("en");
    form.Select("Protocolmodel", 0);
    form.Run(0);
    // Protects the access to ran[0] and reports a short list clearly. Each entry's first value is
    // the code of a rule that ran, in running order.
    ASSERT_GE(form.ran.size(), 3u);
    EXPECT_EQ(form.ran[0].first, 0);
    std::vector<int> after;
    for (std::size_t i = 1; i < form.ran.size(); ++i) {
        after.push_back(form.ran[i].first);
    }
    // The management box's rule first, then the activation rule, then the server count.
    EXPECT_EQ(after, (std::vector<int>{6, 1, 3}));
}

// A skin that lacks the device model list: the CUST column is applied, then the rule stops.
TEST(WorkModeRule, CustomWithoutDeviceModelAppliesItsColumnAndSetsNoHeight) {
    // Passing true as the second argument goes with a skin given as text in place of a language.
    // It holds just the controls that the checks below need.
    Form form(R"(<Window><VerticalLayout>
        <Combo name="Protocolmodel" items="PROT|DCUDP|DCTCP|TRNS|SMSCLI|SMSSER|CUST"/>
        <GroupBox name="ModeGroupBox" height="60">
          <HorizontalLayout name="ModeHorizontalLayout1"/>
          <HorizontalLayout name="ModeHorizontalLayout2" visible="false"/>
          <HorizontalLayout name="ModeHorizontalLayout4" visible="false"/>
        </GroupBox>
        <GroupBox name="serialGroupbox" height="60"/>
        <HorizontalLayout name="ServerTab"/>
      </VerticalLayout></Window>)",
              true);
    form.Select("Protocolmodel", 6);
    // Page 1 belongs to ServerTab. It is disabled by hand so that finding it enabled afterwards
    // proves that the CUST column was applied.
    form.pages[1].enabled = false;
    form.Run(0);
    EXPECT_FALSE(form.Visible("ModeHorizontalLayout1"));
    EXPECT_TRUE(form.Visible("ModeHorizontalLayout2"));
    EXPECT_TRUE(form.pages[1].enabled);
    EXPECT_FALSE(form.Visible("ModeHorizontalLayout4")) << "step 5 never ran";
    // Both heights keep the 60 of the skin. A complete custom run gives 110 or 185 for the mode
    // box and 85 or 110 for the serial box, so 60 shows that the sizing was not reached.
    EXPECT_EQ(form.Height("ModeGroupBox"), 60);
    EXPECT_EQ(form.Height("serialGroupbox"), 60);
}

TEST(WorkModeRule, MissingSerialBoxIsSkippedAndTheOthersAreStillSized) {
    Form form(R"(<Window><VerticalLayout>
        <Combo name="Protocolmodel" items="PROT|DCUDP|DCTCP|TRNS|SMSCLI|SMSSER|CUST"/>
        <GroupBox name="serial2Groupbox" height="60"/>
        <GroupBox name="serial3Groupbox" height="60"/>
      </VerticalLayout></Window>)",
              true);
    // Index 4 gives 85, which differs from the 60 in the skin, so each remaining box must have
    // been written. The first box is the absent one, which shows that the loop goes on after a
    // miss.
    form.Select("Protocolmodel", 4);
    form.Run(0);
    EXPECT_EQ(form.Height("serial2Groupbox"), 85);
    EXPECT_EQ(form.Height("serial3Groupbox"), 85);
}

TEST(WorkModeRule, CodesOutsideTheRulesAreIgnored) {
    Form form("en");
    // Index 3 makes a wrongly accepted code visible: treated as code 0 it would disable five pages
    // and hide the activation box.
    form.Select("Protocolmodel", 3);
    for (const std::uintptr_t code :
         {std::uintptr_t{20}, std::uintptr_t{1000}, static_cast<std::uintptr_t>(-1)}) {
        // Called directly rather than through Run, with codes past the rules. The cast of -1 wraps
        // to the largest value of the type, which would break a range check done after narrowing
        // or adding to the code.
        form.rules.HandleLayout(code, 0);
    }
    for (const auto& page : form.pages) {
        EXPECT_TRUE(page.enabled) << page.name;
    }
    EXPECT_TRUE(form.Visible("ActivateGroupBox"));
}

}  // namespace
