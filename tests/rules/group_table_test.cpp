// The group table, row by row, and ShowGroup / ShowTab / SetGroupHeight on
// the real skin.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rules/group_table.h"
#include "tests/rules/rules_fixture.h"
#include "tests/support/group_members.h"

namespace {

using rulestest::Form;

// Ordinary groups: members take the new state whichever way the group changes. All the rule
// groups but the boxes whose two directions differ.
m3qtest::GroupMembers OrdinaryGroups() {
    // Each name here breaks at least one of the three equalities checked below or has to be looked
    // at by direction. ActivateHorizontalLayout5, for example, has the same member both ways but
    // carries post code 10, so it would fail the check for -1.
    const std::set<std::string> byDirection = {"ActivateHorizontalLayout5",
                                               "DtumanageGroupBox",
                                               "IO1GroupBox",
                                               "IO2GroupBox",
                                               "IO3GroupBox",
                                               "ServiceGroupBox"};
    m3qtest::GroupMembers groups;
    for (const auto& [name, members] : m3qtest::RuleGroups()) {
        if (byDirection.count(name) == 0) {
            groups.emplace(name, members);
        }
    }
    return groups;
}

// Compares the two tables in both directions: first each expected group against its entry, then
// the entries against the expected names. The second pass catches a group added to the rules
// without a counterpart in the expected data.
TEST(GroupTable, OrdinaryGroupsHoldTheirMembersBothWays) {
    const auto expected = OrdinaryGroups();
    for (const auto& [name, members] : expected) {
        const rules::GroupEntry* entry = rules::FindGroup(name);
        // Stops the test here, because the checks below dereference the entry.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->shownMembers, members) << name;
        EXPECT_EQ(entry->hiddenMembers, members) << name;
        // An entry with -1 has no layout code to post. The channel boxes, by contrast, carry 7 to
        // 9 and ActivateHorizontalLayout5 carries 10.
        EXPECT_EQ(entry->postCode, -1) << name;
    }
    // Besides these, only the boxes that differ by direction.
    std::vector<std::string> others;
    for (const auto& [name, entry] : rules::Groups()) {
        if (expected.count(name) == 0) {
            others.push_back(name);
        }
    }
    // The comparison includes the order, so Groups() has to iterate by name. ActivateGroupBox
    // appears here although the set in OrdinaryGroups does not list it, so RuleGroups() must not
    // contain it either.
    EXPECT_EQ(others, (std::vector<std::string>{"ActivateGroupBox", "ActivateHorizontalLayout5",
                                                "DtumanageGroupBox", "IO1GroupBox", "IO2GroupBox",
                                                "IO3GroupBox", "ServiceGroupBox"}));
}

// Showing a channel box marks just its work mode; the other parameters of the channel depend on
// that mode and are left to the posted code. Hiding has no such dependency and lists the whole
// group.
TEST(GroupTable, ChannelBoxesSetTheWorkModeWhenShownAndClearAllFourteenWhenHidden) {
    for (int n = 1; n <= 3; ++n) {
        // The trailing space belongs to the parameter names: n = 1 gives "DIO1 " and so "DIO1
        // workmode".
        const std::string dio = "DIO" + std::to_string(n) + " ";
        const rules::GroupEntry* entry = rules::FindGroup("IO" + std::to_string(n) + "GroupBox");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->shownMembers, (std::vector<std::string>{dio + "workmode"}));
        EXPECT_EQ(entry->hiddenMembers,
                  m3qtest::RuleGroups().at("IO" + std::to_string(n) + "GroupBox"));
        // Gives 7, 8 and 9 for channels 1, 2 and 3, the same codes that the fixture's Notify
        // queues for the DIO lists.
        EXPECT_EQ(entry->postCode, 6 + n);
    }
    const rules::GroupEntry* selection = rules::FindGroup("ActivateHorizontalLayout5");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->shownMembers, (std::vector<std::string>{"I/O selection"}));
    EXPECT_EQ(selection->hiddenMembers, (std::vector<std::string>{"I/O selection"}));
    // The same code that a selection in "I/O selection" queues, so showing the row and choosing an
    // item lead to the same rule.
    EXPECT_EQ(selection->postCode, 10);
}

// A misspelt member would otherwise go unnoticed, since ShowGroup skips names without a row.
// Checking both lists against a fresh table turns such a slip into a failure that names the group
// and the key.
TEST(GroupTable, EveryMemberIsAParameterExceptTheTwoWithoutARow) {
    const ParameterTable table = MakeTerminalParameterTable();
    for (const auto& [name, entry] : rules::Groups()) {
        for (const auto* list : {&entry.shownMembers, &entry.hiddenMembers}) {
            for (const std::string& key : *list) {
                if (key == "HeartbeatTime" || key == "DTU sms exception reporting") {
                    // The exceptions are asserted as well: once either key gets a row, this fails
                    // and the exception has to go.
                    EXPECT_EQ(table.findRow(key), nullptr) << key;
                } else {
                    EXPECT_NE(table.findRow(key), nullptr) << name << ": " << key;
                }
            }
        }
    }
}

TEST(ShowGroup, NameThatIsNoControlChangesNothingAtAll) {
    Form form(R"(<Window><VerticalLayout><Label name="other"/></VerticalLayout></Window>)", true);
    form.rules.ShowGroup("ServiceHorizontalLayout1", false);
    form.rules.ShowGroup("IO1GroupBox", true);
    // Codes posted by the two calls above would be waiting in the queue. Running 99 drains them
    // too, so a single entry in ran shows that nothing was posted.
    form.Run(99);
    EXPECT_TRUE(form.Active("Secondary Server's Ip"));
    EXPECT_TRUE(form.Active("DIO1 protocol"));
    EXPECT_EQ(form.ran.size(), 1u) << "a missing box posts nothing";
}

TEST(ShowGroup, MembersWithoutARowAreSkippedAndNoRowIsAdded) {
    Form form("en");
    // Comparing the size catches a lookup that inserts the missing key, which a check of the known
    // rows would not reveal.
    const std::size_t rows = form.table.Size();
    form.rules.ShowGroup("ModeHorizontalLayout6", true);
    form.rules.ShowGroup("EquimentLayout2", false);
    EXPECT_EQ(form.table.Size(), rows);
    EXPECT_EQ(form.table.findRow("HeartbeatTime"), nullptr);
    EXPECT_FALSE(form.Active("DTU SMS configure password"));
    EXPECT_FALSE(form.Active("DTU SMS administrator number"));
}

TEST(ShowGroup, HidingTheActivationBoxClearsEveryActivationParameter) {
    Form form("en");
    form.rules.ShowGroup("ActivateGroupBox", false);
    for (const char* key :
         {"SMSActivationNO.", "ActivationPhoneNO.", "I/O1 control", "I/O2 control", "I/O3 control",
          "I/O selection", "IOactivationmethods", "RegisterInfo", "RegistrationReplyInfo",
          "HeartbeatPacket", "HeartbeatPacketReplyInfo", "ActivationInterface", "DataFormat",
          "On-line data", "Offline data",
          // Inside the box too: the method, the SMS password and the I/O modes.
          "ActivateMethod", "Sms Daemon Password", "I/O1 Mode", "I/O2 Mode"}) {
        EXPECT_FALSE(form.Active(key)) << key;
    }
    // A similar name outside the group: it must stay active while "ActivationPhoneNO." is cleared.
    EXPECT_TRUE(form.Active("PhoneNO."));
    EXPECT_FALSE(form.Visible("ActivateGroupBox"));
}

TEST(ShowGroup, ShowingTheActivationBoxSetsItsFixedFieldsAndPostsTheActivationRule) {
    Form form("en");
    // Hiding first makes the members inactive, so that the active ones below are the work of
    // showing the box and not the starting state.
    form.rules.ShowGroup("ActivateGroupBox", false);
    form.ran.clear();
    form.rules.ShowGroup("ActivateGroupBox", true);
    EXPECT_TRUE(form.Active("SMSActivationNO."));
    EXPECT_TRUE(form.Active("ActivateMethod"));
    // The phone number depends on the selected method, so it stays inactive until the posted rule
    // has run. Showing the box by itself must not switch it on.
    EXPECT_FALSE(form.Active("ActivationPhoneNO."));
    // The activation rule then sets the rows of the selected method.
    form.Select("ActivateMethod", 2);
    form.Run(99);
    // ShowGroup queued code 1 before Run appended 99, and the queue runs in posting order. The
    // selection of method 2 queued nothing, because reports outside a drain are dropped.
    EXPECT_EQ(form.ran.front().first, 1);
    EXPECT_TRUE(form.Active("ActivationPhoneNO."));
    EXPECT_FALSE(form.Active("SMSActivationNO."));
}

TEST(ShowTab, SetsTheTabButtonAndThePageFlag) {
    Form form("en");
    form.rules.ShowTab(5, false);
    EXPECT_FALSE(form.Visible("GlobalTab"));
    // Index 5 is the position of GlobalTab in the fixture's page list. The pages start enabled, so
    // hiding comes first and showing then has something to restore.
    EXPECT_FALSE(form.pages[5].enabled);
    form.rules.ShowTab(5, true);
    EXPECT_TRUE(form.Visible("GlobalTab"));
    EXPECT_TRUE(form.pages[5].enabled);
}

TEST(ShowTab, PageFlagFollowsEvenWithoutATabButton) {
    Form form(R"(<Window><VerticalLayout><Label name="other"/></VerticalLayout></Window>)", true);
    form.rules.ShowTab(3, false);
    // The small skin has no IOTab control, yet page 3 is switched off: the flag is written
    // independently of finding the button.
    EXPECT_FALSE(form.pages[3].enabled);
}

TEST(SetGroupHeight, WritesTheHeightAndReportsAMissingControl) {
    Form form("en");
    EXPECT_TRUE(form.rules.SetGroupHeight("PPPGroupBox", 135));
    EXPECT_EQ(form.Height("PPPGroupBox"), 135);
    // The result tells the caller whether the control was found; an unknown name gives false and
    // no crash.
    EXPECT_FALSE(form.rules.SetGroupHeight("NoSuchGroupBox", 135));
}

}  // namespace
