// The DIO work-mode rules (codes 7 to 9) and the data-format rule (codes 15 and 16) on the
// real skins of both languages; the work modes are told apart by the catalogue's texts.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

const std::vector<std::string> ENDINGS = {".1", ".2",   ".2.1", ".3", ".3.1", ".3.2",
                                          ".4", ".4.1", ".4.2", ".5", ".6",   ".7"};

// The parameters of a channel's rows.
std::map<std::string, std::vector<std::string>> RowMembers(int n) {
    const std::string dio = "DIO" + std::to_string(n) + " ";
    const std::string format = n == 1   ? "1The DIO1 data format"
                               : n == 2 ? "The DIO2 data format"
                                        : "1The DIO3 data format";
    return {
        {".1", {dio + "protocol"}},
        {".2", {dio + "interface"}},
        {".2.1", {dio + "SMS number"}},
        {".3", {dio + "reported methods"}},
        {".3.1", {dio + "reported times"}},
        {".3.2", {dio + "query command"}},
        {".4", {}},
        {".4.1", {format}},
        {".4.2", {dio + "output control result"}},
        {".5", {dio + "high level information", dio + "low level information"}},
        {".6", {dio + "and mapping center"}},
        {".7", {dio + "upper threshold", dio + "lower threshold"}},
    };
}

// A row of the summary table: the rows left visible for a channel, a work mode and a protocol,
// before the rows in brackets (the SMS number row with interface 3, the report rows by the
// reporting method), and the box height.
struct DioCase {
    int channel;
    int mode;      // "Text1" to "Text5"
    int protocol;  // 1 or another selection
    std::set<std::string> rows;
    bool interfaceRow;  // (.2.1)
    bool reportRows;    // (.3.1/.3.2)
    int height;
};

void PrintTo(const DioCase& c, std::ostream* os) {
    *os << "DIO" << c.channel << " Text" << c.mode << " protocol " << c.protocol;
}

std::vector<DioCase> SummaryTable() {
    std::vector<DioCase> cases;
    for (int n = 1; n <= 3; ++n) {
        for (int protocol : {0, 1}) {
            cases.push_back({n, 1, protocol, {}, false, false, 60});
            cases.push_back({n, 4, protocol, {".6"}, false, false, 85});
            if (n == 3) {
                cases.push_back({n, 5, protocol, {".2", ".7"}, false, false, 110});
            } else {
                cases.push_back({n, 5, protocol, {".7"}, false, false, 85});
            }
        }
        if (n == 1) {
            cases.push_back({n, 2, 1, {".1", ".2", ".4", ".4.1", ".5"}, true, true, 160});
            cases.push_back({n, 2, 0, {".1", ".2"}, true, true, 85});
        } else {
            cases.push_back({n, 2, 1, {".1", ".2", ".3", ".4", ".4.1", ".5"}, true, true, 160});
            cases.push_back({n, 2, 0, {".1", ".2", ".3"}, true, true, 110});
        }
        cases.push_back({n, 3, 1, {".1", ".2", ".4", ".4.1", ".4.2", ".5"}, true, false, 135});
        if (n == 1) {
            cases.push_back({n, 3, 0, {".1", ".2"}, true, false, 110});
        } else {
            cases.push_back({n, 3, 0, {".1", ".2", ".4", ".4.2"}, true, false, n == 2 ? 110 : 85});
        }
    }
    return cases;
}

// Selects the work mode by its text. The DIO3 list offers only "Text1" and "Text5" (the terminal
// has no other modes on that channel); the rule is still checked for every mode by adding it.
void SelectMode(Form& form, int channel, int mode) {
    const std::string name = "DIO" + std::to_string(channel) + " workmode";
    const std::string text = form.Lang("DIO workmode", "Text" + std::to_string(mode));
    ASSERT_FALSE(text.empty());
    dui::Combo* list = form.Find(name)->AsCombo();
    for (int i = 0; i < list->GetCount(); ++i) {
        if (list->GetItemText(i) == text) {
            form.Select(name, i);
            return;
        }
    }
    ASSERT_EQ(channel, 3) << name << " lacks " << text;
    form.Select(name, list->AddItem(text));
}

class DioWorkMode : public ::testing::TestWithParam<std::tuple<std::string, DioCase, int, int>> {};

TEST_P(DioWorkMode, ModeInterfaceReportingAndProtocolGiveTheRowsAndHeight) {
    const auto& [language, c, interface, report] = GetParam();
    Form form(language);
    const std::string n = std::to_string(c.channel);
    const std::string prefix = "IOLayout" + n;
    std::set<std::string> expected = c.rows;
    if (c.interfaceRow && interface == 3) {
        expected.insert(".2.1");
    }
    if (c.reportRows) {
        expected.insert(report == 1 ? ".3.1" : ".3.2");
    }
    for (const std::string& ending : ENDINGS) {
        form.rules.ShowGroup(prefix + ending, expected.count(ending) == 0);
    }
    SelectMode(form, c.channel, c.mode);
    form.Select("DIO" + n + " protocol", c.protocol);
    form.Select("DIO" + n + " interface", interface);
    form.Select("DIO" + n + " reported methods", report);
    form.Run(6 + c.channel);

    const auto members = RowMembers(c.channel);
    for (const std::string& ending : ENDINGS) {
        const bool shown = expected.count(ending) != 0;
        EXPECT_EQ(form.Visible(prefix + ending), shown) << prefix + ending;
        // Rows in brackets follow their list only inside the modes that use them.
        for (const std::string& key : members.at(ending)) {
            if (ending == ".1" && expected.count(".2") == 0) {
                continue;  // the protocol row sits inside the interface row
            }
            EXPECT_EQ(form.Active(key), shown) << key;
        }
    }
    EXPECT_EQ(form.Height("IO" + n + "GroupBox"), c.height);
}

std::string DioName(const ::testing::TestParamInfo<DioWorkMode::ParamType>& p) {
    const DioCase& c = std::get<1>(p.param);
    return std::get<0>(p.param) + "_DIO" + std::to_string(c.channel) + "_Text" +
           std::to_string(c.mode) + "_Protocol" + std::to_string(c.protocol) + "_Interface" +
           std::to_string(std::get<2>(p.param)) + "_Report" + std::to_string(std::get<3>(p.param));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DioWorkMode,
                         ::testing::Combine(::testing::Values("en", "zh"),
                                            ::testing::ValuesIn(SummaryTable()),
                                            ::testing::Values(0, 3), ::testing::Values(0, 1)),
                         DioName);

// A mode text that is none of the five (the terminal's own value, or a text of the other
// language) shows no row, so nothing is left in a box too small for it or written with it.
TEST(DioWorkModeRule, UnknownModeTextHidesEveryRowAndSetsTheDefaultHeight) {
    Form form("en");
    form.rules.ShowGroup("IOLayout2.6", true);
    dui::Combo* mode = form.Find("DIO2 workmode")->AsCombo();
    form.Select("DIO2 workmode", mode->AddItem("Pulse counter"));
    form.Find("IO2GroupBox")->SetAttribute("height", "160");
    form.Run(8);
    EXPECT_FALSE(form.Visible("IOLayout2.6"));
    EXPECT_FALSE(form.Active("DIO2 and mapping center"));
    EXPECT_EQ(form.Height("IO2GroupBox"), 60);
}

TEST(DioWorkModeRule, ModeTextsOfTheOtherLanguageMatchNothing) {
    Form form("zh");
    form.rules.ShowGroup("IOLayout1.6", true);
    dui::Combo* mode = form.Find("DIO1 workmode")->AsCombo();
    Form english("en");
    form.Select("DIO1 workmode", mode->AddItem(english.Lang("DIO workmode", "Text4")));
    form.Run(7);
    EXPECT_FALSE(form.Visible("IOLayout1.6"));
    EXPECT_EQ(form.Height("IO1GroupBox"), 60);
}

TEST(DioWorkModeRule, ShowingTheChannelBoxRunsItsRule) {
    Form form("en");
    form.rules.ShowGroup("IO3GroupBox", false);
    EXPECT_FALSE(form.Active("DIO3 workmode"));
    EXPECT_FALSE(form.Active("DIO3 upper threshold"));
    form.SelectText("DIO3 workmode", form.Lang("DIO workmode", "Text5"));
    form.ran.clear();
    form.rules.ShowGroup("IO3GroupBox", true);
    form.Run(99);  // an ignored code, to drain what the box posted
    EXPECT_EQ(form.ran.front().first, 9);
    EXPECT_TRUE(form.Active("DIO3 workmode"));
    EXPECT_TRUE(form.Active("DIO3 interface"));
    EXPECT_TRUE(form.Active("DIO3 upper threshold"));
    EXPECT_FALSE(form.Active("DIO3 protocol"));
    EXPECT_EQ(form.Height("IO3GroupBox"), 110);
}

TEST(DioWorkModeRule, MissingProtocolListLeavesTheProtocolRowsAndTheDefaultHeight) {
    Form form(R"(<Window><VerticalLayout>
        <GroupBox name="IO1GroupBox" height="185">
          <Combo name="DIO1 workmode" items="a|b"/>
          <HorizontalLayout name="IOLayout1.1" visible="false"/>
          <HorizontalLayout name="IOLayout1.2" visible="false"/>
          <HorizontalLayout name="IOLayout1.4" visible="true"/>
          <HorizontalLayout name="IOLayout1.6" visible="true"/>
        </GroupBox>
      </VerticalLayout></Window>)",
              true);
    dui::Combo* mode = form.Find("DIO1 workmode")->AsCombo();
    form.Select("DIO1 workmode", mode->AddItem(form.Lang("DIO workmode", "Text2")));
    form.Run(7);
    EXPECT_TRUE(form.Visible("IOLayout1.1"));
    EXPECT_TRUE(form.Visible("IOLayout1.2"));
    EXPECT_TRUE(form.Visible("IOLayout1.4"));
    EXPECT_FALSE(form.Visible("IOLayout1.6"));
    EXPECT_EQ(form.Height("IO1GroupBox"), 60);
}

const char* kFreeTexts[] = {" query command", " output control result", " high level information",
                            " low level information"};

TEST(DataFormatRule, ChangeEmptiesExactlyTheFourTextsOfItsChannel) {
    Form form("en");
    for (int n = 1; n <= 3; ++n) {
        for (const char* field : kFreeTexts) {
            form.SetText("DIO" + std::to_string(n) + field, "text " + std::to_string(n));
        }
        form.SetText("DIO" + std::to_string(n) + " SMS number", "13800000000");
    }
    form.Select("The DIO2 data format", 1);
    form.Run(16, 2);
    for (int n = 1; n <= 3; ++n) {
        for (const char* field : kFreeTexts) {
            const std::string key = "DIO" + std::to_string(n) + field;
            EXPECT_EQ(form.Text(key), n == 2 ? "" : "text " + std::to_string(n)) << key;
        }
        EXPECT_EQ(form.Text("DIO" + std::to_string(n) + " SMS number"), "13800000000");
    }
    for (const std::intptr_t channel : {0, 4, -1}) {
        form.Run(15, channel);
    }
    EXPECT_EQ(form.Text("DIO1 query command"), "text 1");
    EXPECT_EQ(form.Text("DIO3 low level information"), "text 3");
}

// The form fill selects the terminal's own format after it has shown the terminal's texts:
// that must not erase them, or the next save would write empty texts to the terminal.
TEST(DataFormatRule, TerminalsOwnFormatShowsTheTerminalsTexts) {
    Form form("en");
    form.table.findRow("1The DIO1 data format")->value = "1";
    form.table.findRow("DIO1 query command")->value = "01 03 00";
    form.table.findRow("DIO1 high level information")->value = "on";
    form.SetText("DIO1 query command", "01 03 00");
    form.SetText("DIO1 high level information", "on");
    form.Select("1The DIO1 data format", 1);
    form.Run(16, 1);
    EXPECT_EQ(form.Text("DIO1 query command"), "01 03 00");
    EXPECT_EQ(form.Text("DIO1 high level information"), "on");
    form.Select("1The DIO1 data format", 0);
    form.Run(16, 1);
    EXPECT_EQ(form.Text("DIO1 query command"), "");
    EXPECT_EQ(form.Text("DIO1 high level information"), "");
    form.Select("1The DIO1 data format", 1);
    form.Run(16, 1);
    EXPECT_EQ(form.Text("DIO1 query command"), "01 03 00");
}

// The terminal's format value is read as every other value number: leading white space, a tab
// too, then the number.
TEST(DataFormatRule, TerminalsOwnFormatIsReadAfterLeadingWhiteSpace) {
    for (const char* value : {"1", " 1", "\t1", "+1", "1 "}) {
        SCOPED_TRACE(value);
        Form form("en");
        form.table.findRow("1The DIO1 data format")->value = value;
        form.table.findRow("DIO1 query command")->value = "01 03 00";
        form.SetText("DIO1 query command", "01 03 00");
        form.Select("1The DIO1 data format", 1);
        form.Run(16, 1);
        EXPECT_EQ(form.Text("DIO1 query command"), "01 03 00");
    }
}

}  // namespace
