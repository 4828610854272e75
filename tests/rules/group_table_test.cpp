// The group table, row by row, and ShowGroup / ShowTab / SetGroupHeight on
// the real skin.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rules/group_table.h"
#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

// Ordinary groups: members take the new state whichever way the group changes.
std::map<std::string, std::vector<std::string>> OrdinaryGroups() {
    std::map<std::string, std::vector<std::string>> groups = {
        {"ModeHorizontalLayout1", {"Modem'sID number", "PhoneNO."}},
        {"ModeHorizontalLayout1.1", {"Modem'sID number"}},
        {"ModeHorizontalLayout1.2", {"Deliver Recved Tcp Data Directly"}},
        {"ModeLayout1.1", {"sms Phone1 No", "sms Phone2 No", "sms Phone3 No", "sms Phone4 No"}},
        {"ModeLayout1.2", {"Show Phone NO", "Encode Hex SMS"}},
        {"ModeHorizontalLayout2", {"DeviceModel", "Transferprotocol"}},
        {"ModeHorizontalLayout4", {"RegistrationAndHeart"}},
        {"ModeHorizontalLayout5", {"ListenPort"}},
        {"ModeHorizontalLayout6", {"HeartbeatTime"}},
        {"ModeHorizontalLayout7", {"RegisterIsHex"}},
        {"ModeHorizontalLayout8",
         {"RegisterInfo", "RegistrationReplyInfo", "HeartbeatPacket", "HeartbeatPacketReplyInfo"}},
        {"ActivateHorizontalLayout2", {"On-line data", "Offline data"}},
        {"ActivateHorizontalLayout3", {"ActivationInterface", "DataFormat"}},
        {"ActivateHorizontalLayout4", {"IOactivationmethods"}},
        {"ActivateHorizontalLayout6", {"I/O1 control", "I/O2 control"}},
        {"ActivateHorizontalLayout6.1.1", {"I/O3 control"}},
        {"ActivateHorizontalLayout6.1.2", {"Sms Daemon Password"}},
        {"ActivateHorizontalLayout7", {"ActivationPhoneNO."}},
        {"ActivateHorizontalLayout8", {"SMSActivationNO."}},
        {"ActivateHorizontalLayout9", {"I/O1 Mode", "I/O2 Mode"}},
        {"DebugHorizontalLayout1", {"Debugging  port"}},
        {"ServiceHorizontalLayout0", {"Server's Ip", "Server's Port"}},
        {"ServiceHorizontalLayout1", {"Secondary Server's Ip", "Secondary Server's Port"}},
        {"ServiceHorizontalLayout2", {"Server2's Ip", "Server2's Port"}},
        {"ServiceHorizontalLayout3", {"Server3's Ip", "Server3's Port"}},
        {"ServiceHorizontalLayout4", {"Server4's Ip", "Server4's Port"}},
        {"ServiceHorizontalLayout5", {"Server5's Ip", "Server5's Port"}},
        {"GlobalHorizontalLayout1", {"Lcp echo interval", "Lcp echo testing number"}},
        {"GlobalHorizontalLayout2", {"ICMP Ip", "ICMP interval", "ICMP testing number"}},
        {"EquimentLayout1",
         {"Dtu manage id", "dtu manage server's Ip", "Dtumanagetransferprotocol",
          "dtu manage server's Port"}},
        {"EquimentLayout2",
         {"DTU SMS configure password", "DTU SMS administrator number",
          "DTU sms exception reporting"}},
        {"bindingCenterGroupBox", {"A serial port binding center"}},
        {"bindingCenterGroupBox2", {"A serial 2 port binding center"}},
        {"bindingCenterGroupBox3", {"RS485 port binding center"}},
        {"LoraLayout", {"LORA TAddr"}},
    };
    for (int n = 1; n <= 3; ++n) {
        const std::string row = "IOLayout" + std::to_string(n);
        const std::string dio = "DIO" + std::to_string(n) + " ";
        groups[row + ".1"] = {dio + "protocol"};
        groups[row + ".2"] = {dio + "interface"};
        groups[row + ".2.1"] = {dio + "SMS number"};
        groups[row + ".3"] = {dio + "reported methods"};
        groups[row + ".3.1"] = {dio + "reported times"};
        groups[row + ".3.2"] = {dio + "query command"};
        groups[row + ".4.1"] = {n == 2 ? "The DIO2 data format"
                                       : "1The DIO" + std::to_string(n) + " data format"};
        groups[row + ".4.2"] = {dio + "output control result"};
        groups[row + ".5"] = {dio + "high level information", dio + "low level information"};
        groups[row + ".6"] = {dio + "and mapping center"};
        groups[row + ".7"] = {dio + "upper threshold", dio + "lower threshold"};
    }
    return groups;
}

TEST(GroupTable, OrdinaryGroupsHoldTheirMembersBothWays) {
    const auto expected = OrdinaryGroups();
    for (const auto& [name, members] : expected) {
        const rules::GroupEntry* entry = rules::FindGroup(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->shownMembers, members) << name;
        EXPECT_EQ(entry->hiddenMembers, members) << name;
        EXPECT_EQ(entry->postCode, -1) << name;
    }
    // Besides these, only the boxes that differ by direction.
    std::vector<std::string> others;
    for (const auto& [name, entry] : rules::Groups()) {
        if (expected.count(name) == 0) {
            others.push_back(name);
        }
    }
    EXPECT_EQ(others, (std::vector<std::string>{"ActivateGroupBox", "ActivateHorizontalLayout5",
                                                "DtumanageGroupBox", "IO1GroupBox", "IO2GroupBox",
                                                "IO3GroupBox", "ServiceGroupBox"}));
}

TEST(GroupTable, ChannelBoxesSetTheWorkModeWhenShownAndClearAllFourteenWhenHidden) {
    for (int n = 1; n <= 3; ++n) {
        const std::string dio = "DIO" + std::to_string(n) + " ";
        const rules::GroupEntry* entry = rules::FindGroup("IO" + std::to_string(n) + "GroupBox");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->shownMembers, (std::vector<std::string>{dio + "workmode"}));
        const std::vector<std::string> all = {
            dio + "workmode",
            dio + "protocol",
            dio + "interface",
            dio + "SMS number",
            dio + "reported methods",
            dio + "reported times",
            dio + "query command",
            n == 2 ? "The DIO2 data format" : "1The DIO" + std::to_string(n) + " data format",
            dio + "high level information",
            dio + "low level information",
            dio + "and mapping center",
            dio + "upper threshold",
            dio + "lower threshold",
            dio + "output control result"};
        EXPECT_EQ(entry->hiddenMembers, all);
        EXPECT_EQ(entry->postCode, 6 + n);
    }
    const rules::GroupEntry* selection = rules::FindGroup("ActivateHorizontalLayout5");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->shownMembers, (std::vector<std::string>{"I/O selection"}));
    EXPECT_EQ(selection->hiddenMembers, (std::vector<std::string>{"I/O selection"}));
    EXPECT_EQ(selection->postCode, 10);
}

TEST(GroupTable, EveryMemberIsAParameterExceptTheTwoWithoutARow) {
    const ParameterTable table = makeTerminalParameterTable();
    for (const auto& [name, entry] : rules::Groups()) {
        for (const auto* list : {&entry.shownMembers, &entry.hiddenMembers}) {
            for (const std::string& key : *list) {
                if (key == "HeartbeatTime" || key == "DTU sms exception reporting") {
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
    form.Run(99);
    EXPECT_TRUE(form.Active("Secondary Server's Ip"));
    EXPECT_TRUE(form.Active("DIO1 protocol"));
    EXPECT_EQ(form.ran.size(), 1u) << "a missing box posts nothing";
}

TEST(ShowGroup, MembersWithoutARowAreSkippedAndNoRowIsAdded) {
    Form form("en");
    const std::size_t rows = form.table.size();
    form.rules.ShowGroup("ModeHorizontalLayout6", true);
    form.rules.ShowGroup("EquimentLayout2", false);
    EXPECT_EQ(form.table.size(), rows);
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
    EXPECT_TRUE(form.Active("PhoneNO."));
    EXPECT_FALSE(form.Visible("ActivateGroupBox"));
}

TEST(ShowGroup, ShowingTheActivationBoxSetsItsFixedFieldsAndPostsTheActivationRule) {
    Form form("en");
    form.rules.ShowGroup("ActivateGroupBox", false);
    form.ran.clear();
    form.rules.ShowGroup("ActivateGroupBox", true);
    EXPECT_TRUE(form.Active("SMSActivationNO."));
    EXPECT_TRUE(form.Active("ActivateMethod"));
    EXPECT_FALSE(form.Active("ActivationPhoneNO."));
    // The activation rule then sets the rows of the selected method.
    form.Select("ActivateMethod", 2);
    form.Run(99);
    EXPECT_EQ(form.ran.front().first, 1);
    EXPECT_TRUE(form.Active("ActivationPhoneNO."));
    EXPECT_FALSE(form.Active("SMSActivationNO."));
}

TEST(ShowTab, SetsTheTabButtonAndThePageFlag) {
    Form form("en");
    form.rules.ShowTab(5, false);
    EXPECT_FALSE(form.Visible("GlobalTab"));
    EXPECT_FALSE(form.pages[5].enabled);
    form.rules.ShowTab(5, true);
    EXPECT_TRUE(form.Visible("GlobalTab"));
    EXPECT_TRUE(form.pages[5].enabled);
}

TEST(ShowTab, PageFlagFollowsEvenWithoutATabButton) {
    Form form(R"(<Window><VerticalLayout><Label name="other"/></VerticalLayout></Window>)", true);
    form.rules.ShowTab(3, false);
    EXPECT_FALSE(form.pages[3].enabled);
}

TEST(SetGroupHeight, WritesTheHeightAndReportsAMissingControl) {
    Form form("en");
    EXPECT_TRUE(form.rules.SetGroupHeight("PPPGroupBox", 135));
    EXPECT_EQ(form.Height("PPPGroupBox"), 135);
    EXPECT_FALSE(form.rules.SetGroupHeight("NoSuchGroupBox", 135));
}

}  // namespace
