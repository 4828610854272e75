// Rules that run while the box around their rows is hidden: the form fill reports its list
// selections like the user's, so these rules also run after a readout in any work mode. What
// the technician cannot see must stay out of writing, and the pages the work mode disabled
// must stay disabled.

#include <gtest/gtest.h>

#include <string>

#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

// Model 6 with device model 1 is the server role, which needs no list of servers to dial. The
// count "1" is chosen beforehand so that the way back to the client role has a known set of rows
// to restore.
TEST(HiddenBoxes, ServerModeTakesTheWholeServerBoxOutOfWriting) {
    Form form("en");
    form.SelectText("ThePPPauthentication", "1");
    form.Select("Protocolmodel", 6);
    form.Select("DeviceModel", 1);
    form.Run(0);
    EXPECT_FALSE(form.Visible("ServiceGroupBox"));
    EXPECT_TRUE(form.pages[1].enabled) << "the redial settings stay in use";
    for (const char* key : {"ThePPPauthentication", "Server's Ip", "Server's Port",
                            "Secondary Server's Ip", "Server5's Port"}) {
        EXPECT_FALSE(form.Active(key)) << key;
    }
    // This parameter lies outside the hidden box on the same page, so it must survive while the
    // box's own parameters are cleared.
    EXPECT_TRUE(form.Active("Wait Time Between Dial Failures"));

    // Back to client mode: the box comes back with the rows of its count.
    form.Select("DeviceModel", 0);
    form.Run(0);
    // Code 3 is what lays out the server rows, so the parameters checked below depend on it having
    // run.
    EXPECT_TRUE(form.RanCode(3));
    for (const char* key :
         {"ThePPPauthentication", "Server's Ip", "Server's Port", "Secondary Server's Ip"}) {
        EXPECT_TRUE(form.Active(key)) << key;
    }
    // Count 1 shows the first and the secondary server. Server2 belongs to counts of 2 and more,
    // so bringing the box back must not activate it.
    EXPECT_FALSE(form.Active("Server2's Ip"));
}

TEST(HiddenBoxes, ServerCountInsideTheHiddenBoxAsksNothingAndChangesNothing) {
    Form form("en");
    form.Select("Protocolmodel", 6);
    form.Select("DeviceModel", 1);
    form.Run(0);
    form.SelectText("ThePPPauthentication", "0");
    // Forgets the codes of the set-up, so that the size checked at the end counts from the next
    // Run.
    form.ran.clear();
    form.Run(3);
    EXPECT_TRUE(form.dialogs.boxes.empty());
    EXPECT_EQ(form.Text("ThePPPauthentication"), "0");
    EXPECT_FALSE(form.Active("Server's Ip"));
    // In a visible box a count of 0 can bring up a message and select item 1, whose report makes
    // code 3 run again. One entry shows that no such reselection took place.
    EXPECT_EQ(form.ran.size(), 1u);
}

TEST(HiddenBoxes, ActivationRuleAfterAReadoutInTransparentModeKeepsTheIoTabDisabled) {
    for (const int method : {0, 4, 5}) {
        Form form("en");
        form.Select("Protocolmodel", 3);
        form.Run(0);
        // A precondition: if the transparent mode had not disabled the page, the checks after code
        // 1 would say nothing about the activation rule.
        ASSERT_FALSE(form.pages[3].enabled);
        // A marker value: if the rule resized the hidden box for the chosen method, the height
        // would no longer read 60.
        form.Find("ActivateGroupBox")->SetAttribute("height", "60");
        form.Select("ActivateMethod", method);
        form.Select("IOactivationmethods", 0);
        form.Run(1);
        EXPECT_FALSE(form.pages[3].enabled) << method;
        EXPECT_FALSE(form.Visible("IOTab")) << method;
        EXPECT_FALSE(form.Active("ActivationPhoneNO.")) << method;
        EXPECT_FALSE(form.Active("I/O1 Mode")) << method;
        EXPECT_FALSE(form.Active("IOactivationmethods")) << method;
        EXPECT_EQ(form.Height("ActivateGroupBox"), 60) << method;
    }
}

TEST(HiddenBoxes, IoListsOfTheHiddenActivationBoxLeaveTheIoTabAlone) {
    Form form("en");
    form.Select("Protocolmodel", 4);
    form.Run(0);
    form.Select("I/O1 control", 0);
    form.Select("I/O2 control", 0);
    form.Select("I/O3 control", 0);
    form.Select("I/O selection", 0);
    // Codes 10 to 13 belong to the four lists set above, 18 and 19 to the "I/O2 Mode" and "I/O1
    // Mode" lists. One form serves all the codes, so a tab enabled by one can also fail the checks
    // of those after it; look at the first code reported.
    for (const int code : {10, 11, 12, 13, 18, 19}) {
        form.Run(code);
        EXPECT_FALSE(form.pages[3].enabled) << code;
        EXPECT_FALSE(form.Visible("IOTab")) << code;
    }
}

// The switch is chosen while its box is hidden and has to take effect when the box returns.
// Platform 0 must leave the detail row hidden with a height of 60, platform 1 must show it with
// 135.
TEST(HiddenBoxes, ShowingTheManagementBoxAppliesThePlatformSwitch) {
    for (const int platform : {0, 1}) {
        Form form("en");
        form.Select("Protocolmodel", 4);
        form.Run(0);
        EXPECT_FALSE(form.Active("Dtu manage id"));
        form.Select("dtu is connect to dtu manage platform", platform);
        // The platform rule inside the hidden box changes nothing.
        form.Run(6);
        // Checked again after code 6, since with platform 1 the same code in a visible box would
        // show the row and activate its parameters.
        EXPECT_FALSE(form.Active("Dtu manage id"));
        form.Select("Protocolmodel", 0);
        form.Run(0);
        EXPECT_TRUE(form.Active("dtu is connect to dtu manage platform"));
        EXPECT_EQ(form.Visible("EquimentLayout1"), platform == 1);
        EXPECT_EQ(form.Active("Dtu manage id"), platform == 1);
        EXPECT_EQ(form.Active("dtu manage server's Port"), platform == 1);
        EXPECT_EQ(form.Height("DtumanageGroupBox"), platform == 1 ? 135 : 60);
    }
}

// Code 8 is the rule of channel 2. The mode is selected by its catalogue text, because the list
// holds translated texts and not mode numbers.
TEST(HiddenBoxes, ChannelRuleOfAHiddenChannelBoxChangesNothing) {
    Form form("en");
    form.rules.ShowGroup("IO2GroupBox", false);
    form.SelectText("DIO2 workmode", form.Lang("DIO workmode", "Text5"));
    form.Find("IO2GroupBox")->SetAttribute("height", "60");
    form.Run(8);
    // Visible reads the row's own state, so this is not satisfied merely by the box around the row
    // being hidden.
    EXPECT_FALSE(form.Visible("IOLayout2.7"));
    EXPECT_FALSE(form.Active("DIO2 upper threshold"));
    EXPECT_EQ(form.Height("IO2GroupBox"), 60);
}

}  // namespace
