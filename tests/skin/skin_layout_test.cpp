// The groups that the form rules show, hide and size: they exist under their names, hold the
// parameters the rules switch with them, and every state the rules produce fits the height
// they set (rows of 25 px under a 35 px title band) without clipping a field.

#include "model/parameter_table.h"
#include "tests/skin/skin_loader.h"
#include "tests/support/group_members.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace skintest {
namespace {

// Checks the skin's layout against written-out states of the form rules. The builder functions
// turn each state into a Scenario, which lists the groups to show or hide and the height to set;
// RuleHeights applies one to the skin, lets Qt lay it out and measures the result. SkinGroups
// checks names, nesting and starting heights. The tests of a language share the one skin that
// Skin() caches, and nothing restores it between cases, so the starting heights have to be read
// before the RuleHeights cases change them.
constexpr int ROW_HEIGHT = 25;
// A box height is read as this band plus whole rows: 110 px is 35 + 3 * 25, so three rows.
constexpr int BAND_HEIGHT = 35;

// Groups the rules show and hide without members, and the boxes whose height they set.
const std::vector<std::string> MEMBERLESS_GROUPS = {"ModeHorizontalLayout3",
                                                    "ActivateHorizontalLayout1",
                                                    "ActivateHorizontalLayout1.2",
                                                    "ActivateHorizontalLayout6.1",
                                                    "ServiceHorizontalLayout6",
                                                    "IOLayout1.4",
                                                    "IOLayout2.4",
                                                    "IOLayout3.4",
                                                    "ActivateGroupBox"};
const std::vector<std::string> SIZED_BOXES = {
    "ModeGroupBox",      "serialGroupbox",     "serial2Groupbox",  "serial3Groupbox",
    "ServiceGroupBox",   "ServiceGroupBox2",   "PPPGroupBox",      "ICMPGroupBox",
    "DtumanageGroupBox", "DtumanageGroupBox1", "ActivateGroupBox", "IO1GroupBox",
    "IO2GroupBox",       "IO3GroupBox",        "LoraGroupBox"};
// The combo boxes whose selection triggers a rule.
const std::vector<std::string> TRIGGERS = {"Protocolmodel",
                                           "DeviceModel",
                                           "RegistrationAndHeart",
                                           "ActivateMethod",
                                           "Debug Level",
                                           "ThePPPauthentication",
                                           "LCP ECHO",
                                           "EXFUN",
                                           "dtu is connect to dtu manage platform",
                                           "DIO1 workmode",
                                           "DIO1 reported methods",
                                           "DIO1 interface",
                                           "DIO1 protocol",
                                           "DIO2 workmode",
                                           "DIO2 reported methods",
                                           "DIO2 interface",
                                           "DIO2 protocol",
                                           "DIO3 workmode",
                                           "DIO3 reported methods",
                                           "DIO3 interface",
                                           "DIO3 protocol",
                                           "I/O selection",
                                           "I/O1 control",
                                           "I/O2 control",
                                           "I/O3 control",
                                           "IOactivationmethods",
                                           "DTU SMS configure fun",
                                           "1The DIO1 data format",
                                           "The DIO2 data format",
                                           "1The DIO3 data format",
                                           "LORA Mode",
                                           "I/O2 Mode",
                                           "I/O1 Mode"};

class SkinGroups : public ::testing::TestWithParam<std::string> {
protected:
    // Qualified because the member's own name hides the free function; each call returns the same
    // cached skin for the language.
    LoadedSkin& Skin() { return skintest::Skin(GetParam()); }
    dui::Control* Find(const std::string& name) { return Skin().Find(name); }
};

// Climbs the parents from each parameter, so a field may sit at any depth in its group. A name the
// skin lacks stops the test through ASSERT_NE, as the lines after it use the pointer.
TEST_P(SkinGroups, EveryGroupOfTheRulesExistsAndHoldsItsParameters) {
    const ParameterTable table = MakeTerminalParameterTable();
    for (const auto& [group, members] : m3qtest::RuleGroups()) {
        dui::Control* container = Find(group);
        ASSERT_NE(container, nullptr) << group;
        EXPECT_NE(container->AsContainer(), nullptr) << group;
        for (const std::string& key : members) {
            if (table.findRow(key) == nullptr) {
                continue;  // the rules skip members without a parameter
            }
            ASSERT_NE(Find(key), nullptr) << key;
            EXPECT_TRUE(IsDescendant(Find(key), container)) << key << " is not in " << group;
        }
    }
    for (const std::string& group : MEMBERLESS_GROUPS) {
        ASSERT_NE(Find(group), nullptr) << group;
        EXPECT_NE(Find(group)->AsContainer(), nullptr) << group;
    }
    for (const std::string& box : SIZED_BOXES) {
        ASSERT_NE(Find(box), nullptr) << box;
        EXPECT_EQ(Find(box)->GetClass(), "GroupBoxUI") << box;
    }
    for (const std::string& trigger : TRIGGERS) {
        ASSERT_NE(Find(trigger), nullptr) << trigger;
        EXPECT_EQ(Find(trigger)->GetClass(), "ComboUI") << trigger;
    }
    EXPECT_TRUE(IsDescendant(Find("SMSActivationNO."), Find("ActivateGroupBox")));
    EXPECT_TRUE(IsDescendant(Find("ServerTitle"), Find("ServiceGroupBox")));
}

// Every group box of every page fits its rows at the height the skin starts with.
TEST_P(SkinGroups, EveryBoxFitsItsVisibleRowsAtTheStart) {
    // Walks the control tree rather than widgets, so pages that have not been shown are covered
    // too.
    for (dui::Control* control : Tree(Skin().Manager().GetRoot())) {
        // A fixed height of 0 gives no limit to compare the rows with.
        if (control->GetClass() != "GroupBoxUI" || control->GetFixedHeight() == 0) {
            continue;
        }
        dui::Container* box = control->AsContainer();
        int rows = 0;
        bool allFixed = true;
        for (int i = 0; i < box->GetCount(); ++i) {
            dui::Control* child = box->GetItemAt(i);
            if (child->IsVisible()) {
                rows += child->GetFixedHeight();
                // One visible child without a fixed height makes the sum too small to judge, and
                // the box is then left out of the comparison.
                allFixed = allFixed && child->GetFixedHeight() > 0;
            }
        }
        if (allFixed) {
            EXPECT_LE(BAND_HEIGHT + rows, box->GetFixedHeight()) << box->GetName();
        }
    }
    // The heights the rules give when nothing is selected yet.
    const std::map<std::string, int> start = {
        {"ModeGroupBox", 60},      {"ActivateGroupBox", 60},   {"ServiceGroupBox", 60},
        {"ServiceGroupBox2", 110}, {"serialGroupbox", 110},    {"PPPGroupBox", 85},
        {"ICMPGroupBox", 110},     {"DtumanageGroupBox", 135}, {"DtumanageGroupBox1", 60},
        {"LoraGroupBox", 185},     {"IO1GroupBox", 60},        {"IO3GroupBox", 60}};
    // A changed height in the skin fails here even if the rows still fit: LoraGroupBox at 185 has
    // room for (185 - 35) / 25 = 6 rows.
    for (const auto& [box, height] : start) {
        EXPECT_EQ(Find(box)->GetFixedHeight(), height) << box;
    }
}

// One state of the form as plain data: the page to open, the box to measure, the height it gets
// and the visibility of the groups the rule switches.
struct Scenario {
    // Ends up in the gtest case name, so it has to be unique and made of letters, digits and
    // underscores.
    std::string name;
    int page = 0;
    std::string box;
    int height = 0;
    // If a parameter belongs to two listed groups, the later entry decides whether it is expected
    // on screen.
    std::vector<std::pair<std::string, bool>> groups;  // in the order the rule applies them
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.box << " at " << scenario.height << " px (" << scenario.name << ")";
}

// States of ModeGroupBox. The number of groups shown is not the number of rows, as some add no
// height of their own: TRNS shows none of them at 60 px, which leaves 25 px for a row outside the
// list, while PROT shows three and is only 50 px higher.
std::vector<Scenario> WorkModeScenarios() {
    const std::vector<std::string> rows = {
        "ModeHorizontalLayout1", "ModeHorizontalLayout1.1", "ModeHorizontalLayout1.2",
        "ModeHorizontalLayout2", "ModeHorizontalLayout3",   "ModeHorizontalLayout4",
        "ModeHorizontalLayout5", "ModeHorizontalLayout6",   "ModeHorizontalLayout7",
        "ModeHorizontalLayout8", "ModeLayout1.1",           "ModeLayout1.2"};
    // Goes through the full row list, not just the shown set, so a state also hides what an
    // earlier case left visible in the shared skin. A name in the set that is missing from the
    // list would be dropped silently.
    const auto column = [&](const std::string& name, int height,
                            const std::set<std::string>& shown) {
        Scenario s{name, 0, "ModeGroupBox", height, {}};
        for (const auto& row : rows) {
            s.groups.emplace_back(row, shown.count(row) > 0);
        }
        return s;
    };
    return {
        column("PROT", 110,
               {"ModeHorizontalLayout1", "ModeHorizontalLayout1.1", "ModeHorizontalLayout1.2"}),
        column("DCUDP", 85, {"ModeHorizontalLayout1"}),
        column("TRNS", 60, {}),
        column("SMSCLI", 185, {"ModeLayout1.1", "ModeLayout1.2"}),
        column("SMSSER", 85, {"ModeLayout1.2"}),
        column("CUST_CLI_RegisterOn", 185,
               {"ModeHorizontalLayout2", "ModeHorizontalLayout3", "ModeHorizontalLayout4",
                "ModeHorizontalLayout7", "ModeHorizontalLayout8"}),
        column("CUST_CLI_RegisterOff", 110,
               {"ModeHorizontalLayout2", "ModeHorizontalLayout3", "ModeHorizontalLayout4"}),
        column("CUST_SVR", 110,
               {"ModeHorizontalLayout2", "ModeHorizontalLayout3", "ModeHorizontalLayout5"}),
    };
}

// States of ActivateGroupBox. MIXD shows eight groups at 185 px, which is six rows, one of them
// the row that AUTO keeps at 60 px, so here too some groups take no row of their own.
std::vector<Scenario> ActivationScenarios() {
    const std::vector<std::string> rows = {
        "ActivateHorizontalLayout1",     "ActivateHorizontalLayout2",
        "ActivateHorizontalLayout3",     "ActivateHorizontalLayout4",
        "ActivateHorizontalLayout5",     "ActivateHorizontalLayout6",
        "ActivateHorizontalLayout6.1",   "ActivateHorizontalLayout6.1.1",
        "ActivateHorizontalLayout6.1.2", "ActivateHorizontalLayout7",
        "ActivateHorizontalLayout8",     "ActivateHorizontalLayout9"};
    const auto column = [&](const std::string& name, int height,
                            const std::set<std::string>& shown) {
        Scenario s{name, 0, "ActivateGroupBox", height, {}};
        for (const auto& row : rows) {
            s.groups.emplace_back(row, shown.count(row) > 0);
        }
        return s;
    };
    auto dioInput =
        column("DIO_Input", 110, {"ActivateHorizontalLayout4", "ActivateHorizontalLayout5"});
    // Inserted at index 1, right after ActivateHorizontalLayout1, so it is applied in that place.
    // Only the two DIO states touch this group; the other five leave it as the shared skin has it.
    dioInput.groups.insert(dioInput.groups.begin() + 1, {"ActivateHorizontalLayout1.2", false});
    auto dioControl = column("DIO_Control", 135,
                             {"ActivateHorizontalLayout4", "ActivateHorizontalLayout6",
                              "ActivateHorizontalLayout6.1", "ActivateHorizontalLayout6.1.1"});
    dioControl.groups.insert(dioControl.groups.begin() + 1, {"ActivateHorizontalLayout1.2", false});
    return {
        column("AUTO", 60, {}),
        column("SMSD", 110,
               {"ActivateHorizontalLayout1", "ActivateHorizontalLayout6.1",
                "ActivateHorizontalLayout6.1.2", "ActivateHorizontalLayout8"}),
        column("CTRL", 85, {"ActivateHorizontalLayout1", "ActivateHorizontalLayout7"}),
        column("DATA", 110, {"ActivateHorizontalLayout2", "ActivateHorizontalLayout3"}),
        column("MIXD", 185,
               {"ActivateHorizontalLayout1", "ActivateHorizontalLayout2",
                "ActivateHorizontalLayout3", "ActivateHorizontalLayout6.1",
                "ActivateHorizontalLayout6.1.2", "ActivateHorizontalLayout7",
                "ActivateHorizontalLayout8", "ActivateHorizontalLayout9"}),
        dioInput,
        dioControl,
    };
}

// Builds the states for 0 to 5 servers. The same row entries serve two boxes, so each count gives
// two cases, such as Servers3 and Servers3_Reconnect, each measuring one box.
std::vector<Scenario> ServerScenarios() {
    std::vector<Scenario> scenarios;
    // Both arrays are indexed by the server count, so they need one entry per count. From two
    // servers on, the first box grows by a row each time: 110, 135, 160, 185.
    const int listHeights[] = {60, 110, 110, 135, 160, 185};
    const int secondHeights[] = {110, 110, 85, 85, 85, 85};
    for (int count = 0; count <= 5; ++count) {
        std::vector<std::pair<std::string, bool>> rows;
        for (int row = 0; row <= 6; ++row) {
            bool shown = false;
            // For 3 servers, rows 0, 2 and 3 are shown and rows 1, 4, 5 and 6 are hidden. A single
            // server uses row 1 in place of rows 2 to 5, and row 6 goes with 0 or 1 server.
            if (row == 0) {
                shown = count > 0;
            } else if (row == 1) {
                shown = count == 1;
            } else if (row <= 5) {
                shown = count >= 2 && row <= count;
            } else {
                shown = count <= 1;
            }
            rows.emplace_back("ServiceHorizontalLayout" + std::to_string(row), shown);
        }
        const std::string name = "Servers" + std::to_string(count);
        scenarios.push_back({name, 1, "ServiceGroupBox", listHeights[count], rows});
        scenarios.push_back(
            {name + "_Reconnect", 1, "ServiceGroupBox2", secondHeights[count], rows});
    }
    return scenarios;
}

std::vector<Scenario> OptionScenarios() {
    std::vector<Scenario> scenarios;
    const struct {
        std::string row, box;
        // shown and hidden are heights, not flags. Their difference is what the group takes up:
        // 135 - 60 = 75 px, or three rows, for EquimentLayout1.
        int page, shown, hidden;
    } options[] = {
        {"GlobalHorizontalLayout1", "PPPGroupBox", 5, 85, 60},
        {"GlobalHorizontalLayout2", "ICMPGroupBox", 5, 110, 60},
        {"EquimentLayout1", "DtumanageGroupBox", 6, 135, 60},
        {"EquimentLayout2", "DtumanageGroupBox1", 6, 135, 60},
        {"LoraLayout", "LoraGroupBox", 7, 210, 185},
        {"bindingCenterGroupBox", "serialGroupbox", 2, 110, 85},
        {"bindingCenterGroupBox2", "serial2Groupbox", 2, 110, 85},
        {"bindingCenterGroupBox3", "serial3Groupbox", 2, 110, 85},
    };
    for (const auto& o : options) {
        scenarios.push_back({o.row + "_Shown", o.page, o.box, o.shown, {{o.row, true}}});
        scenarios.push_back({o.row + "_Hidden", o.page, o.box, o.hidden, {{o.row, false}}});
    }
    return scenarios;
}

// The DIO work-mode rule: which rows a channel shows for a mode and the lists' selections.
Scenario DioScenario(int n, int mode, int protocol, int interfaceSel, int report) {
    const std::string io = "IOLayout" + std::to_string(n);
    Scenario s;
    // report starts at -1 and a minus sign is not allowed in a gtest name, hence the + 1: channel
    // 1, mode 2, protocol 0, interface 3 and report -1 give DIO1_Text2_P0_I3_R0. LeavesABandByRule
    // matches the front of this name, so both have to change together.
    s.name = "DIO" + std::to_string(n) + "_Text" + std::to_string(mode) + "_P" +
             std::to_string(protocol) + "_I" + std::to_string(interfaceSel) + "_R" +
             std::to_string(report + 1);
    s.page = 3;
    s.box = "IO" + std::to_string(n) + "GroupBox";
    const auto set = [&](const std::string& row, bool shown) {
        s.groups.emplace_back(io + row, shown);
    };
    const std::vector<std::string> all = {".1", ".2",   ".2.1", ".3", ".3.1", ".3.2",
                                          ".4", ".4.1", ".4.2", ".5", ".6",   ".7"};
    // Shows the named rows and hides the others; with an empty set all twelve are hidden.
    const auto allExcept = [&](const std::set<std::string>& shown) {
        for (const auto& row : all) {
            set(row, shown.count(row) > 0);
        }
    };
    // Each branch gives all twelve rows an entry, since a row left out would keep the state of an
    // earlier case.
    switch (mode) {
        case 1:
            allExcept({});
            s.height = 60;
            break;
        case 2:
            set(".1", true);
            set(".2", true);
            set(".2.1", interfaceSel == 3);
            set(".3", n != 1);
            set(".3.1", report == 1);
            set(".3.2", report == 0);
            // Protocol 1 adds two rows for channels 2 and 3: 110 + 2 * 25 = 160. Channel 1 starts
            // from 85 and gets the same 160, which leaves one row's height unfilled.
            if (protocol == 1) {
                set(".4", true);
                set(".4.1", true);
                set(".4.2", false);
                set(".5", true);
                s.height = 160;
            } else {
                set(".4", false);
                set(".4.1", false);
                set(".4.2", false);
                set(".5", false);
                s.height = n == 1 ? 85 : 110;
            }
            set(".6", false);
            set(".7", false);
            break;
        case 3:
            set(".1", true);
            set(".2", true);
            set(".2.1", interfaceSel == 3);
            set(".3", false);
            set(".3.1", false);
            set(".3.2", false);
            if (protocol == 1) {
                set(".4", true);
                set(".4.1", true);
                set(".4.2", true);
                set(".5", true);
                s.height = 135;
            } else if (n == 1) {
                set(".4", false);
                set(".4.1", false);
                set(".4.2", false);
                set(".5", false);
                s.height = 110;
            } else {
                set(".4", true);
                set(".4.1", false);
                set(".4.2", true);
                set(".5", false);
                // Channels 2 and 3 show the same groups yet differ by 25 px, so the skin has to
                // arrange these rows differently for the two; neither is exempt from the exact
                // height check.
                s.height = n == 2 ? 110 : 85;
            }
            set(".6", false);
            set(".7", false);
            break;
        case 4:
            allExcept({".6"});
            s.height = 85;
            break;
        // DioScenarios reaches this with mode 5. Channel 3 also shows .2, worth one more row: 110
        // - 85 = 25 px.
        default:
            if (n == 3) {
                allExcept({".2", ".7"});
                s.height = 110;
            } else {
                allExcept({".7"});
                s.height = 85;
            }
    }
    return s;
}

// Varies only what decides a mode's rows: protocol and interface in modes 2 and 3, report in mode
// 2. That makes 1 + 12 + 4 + 1 + 1 = 19 cases per channel and 57 in all, without states that
// differ in name only.
std::vector<Scenario> DioScenarios() {
    std::vector<Scenario> scenarios;
    for (int n = 1; n <= 3; ++n) {
        for (int mode = 1; mode <= 5; ++mode) {
            const bool detailed = mode == 2 || mode == 3;
            for (int protocol : detailed ? std::vector<int>{0, 1} : std::vector<int>{0}) {
                // Only selection 3 changes a row, so 0 stands for the other selections.
                for (int interfaceSel : detailed ? std::vector<int>{0, 3} : std::vector<int>{0}) {
                    // -1 hides both .3.1 and .3.2, 0 shows .3.2 and 1 shows .3.1.
                    for (int report :
                         mode == 2 ? std::vector<int>{-1, 0, 1} : std::vector<int>{-1}) {
                        scenarios.push_back(DioScenario(n, mode, protocol, interfaceSel, report));
                    }
                }
            }
        }
    }
    return scenarios;
}

// Joins the builders' lists in order: 8 + 7 + 12 + 16 + 57 = 100 states.
std::vector<Scenario> AllScenarios() {
    std::vector<Scenario> all;
    for (auto part : {WorkModeScenarios(), ActivationScenarios(), ServerScenarios(),
                      OptionScenarios(), DioScenarios()}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Laying out one widget can post a layout request for another, so a single pass may leave nested
// widgets with old sizes. Three rounds let the changes settle before anything is measured.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// States whose height leaves an empty band that no arrangement of the rows can avoid. DIO1's
// report fields share the interface row, or mode "Text2" without protocol 1 would not fit its
// 85 px; then "Text3" without protocol 1 (a part of those rows) cannot fill 110 px, and "Text2"
// with protocol 1 cannot fill 160 px without a row that holds nothing.
bool LeavesABandByRule(const std::string& name) {
    // rfind with position 0 can only match at the front, which makes it a starts-with test:
    // DIO1_Text3_P0_I0_R0 matches, DIO2_Text3_P0_I0_R0 does not.
    return name.rfind("DIO1_Text3_P0_", 0) == 0 || name.rfind("DIO1_Text2_P1_", 0) == 0;
}

class RuleHeights : public ::testing::TestWithParam<std::tuple<std::string, Scenario>> {};

// Applies the rule's groups and height to the real skin, lays the window out, and checks that
// the rows fit the box, that no field is clipped or squeezed, and that each parameter is on
// screen exactly when the rule makes it active.
TEST_P(RuleHeights, RowsOfTheRulesStateFitTheHeightTheRuleSets) {
    const auto& [language, scenario] = GetParam();
    LoadedSkin& skin = Skin(language);
    // Has to come first: it opens the window if needed, and the widgets measured below are made
    // when their page is shown.
    skin.SelectPage(scenario.page);
    dui::Control* box = skin.Find(scenario.box);
    ASSERT_NE(box, nullptr) << scenario.box;
    std::map<std::string, bool> active;
    for (const auto& [group, shown] : scenario.groups) {
        dui::Control* control = skin.Find(group);
        ASSERT_NE(control, nullptr) << group;
        control->SetVisible(shown);
        const auto members = m3qtest::RuleGroups().find(group);
        if (members != m3qtest::RuleGroups().end()) {
            for (const std::string& key : members->second) {
                active[key] = shown;
            }
        }
    }
    ASSERT_TRUE(box->SetAttribute("height", std::to_string(scenario.height)));
    // Sizes and positions are stale until the posted layout work has run.
    Settle();

    int rows = 0;
    dui::Container* content = box->AsContainer();
    // Only direct children count, as a nested group lies within its parent's height.
    for (int i = 0; i < content->GetCount(); ++i) {
        dui::Control* child = content->GetItemAt(i);
        if (child->IsVisible()) {
            EXPECT_GT(child->GetFixedHeight(), 0) << child->GetName();
            // A child may span several rows, so any multiple of 25 passes.
            EXPECT_EQ(child->GetFixedHeight() % ROW_HEIGHT, 0) << child->GetName();
            rows += child->GetFixedHeight();
        }
    }
    EXPECT_LE(BAND_HEIGHT + rows, scenario.height) << "rows do not fit";
    if (!LeavesABandByRule(scenario.name)) {
        EXPECT_EQ(BAND_HEIGHT + rows, scenario.height) << "an empty band under the rows";
    }

    auto* boxWidget = static_cast<QWidget*>(box->GetWidget());
    auto* pages = static_cast<QWidget*>(skin.Pages()->GetWidget());
    const QRect boxRect(boxWidget->mapTo(pages, QPoint(0, 0)), boxWidget->size());
    // The fixed height is only a request until the layout grants it, so the widget itself is
    // measured.
    EXPECT_EQ(boxWidget->height(), scenario.height);
    EXPECT_TRUE(pages->rect().contains(boxRect)) << "the box leaves the page";
    for (dui::Control* control : Tree(box)) {
        const std::string cls = control->GetClass();
        if (control == box || !ShownWithin(control, box) ||
            (cls != "EditUI" && cls != "ComboUI" && cls != "LabelUI" && cls != "ButtonUI")) {
            continue;
        }
        auto* widget = static_cast<QWidget*>(control->GetWidget());
        const QRect rect(widget->mapTo(boxWidget, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(boxWidget->rect().contains(rect))
            << control->GetName() << " '" << control->GetText() << "' is clipped";
        if (cls == "EditUI" || cls == "ComboUI") {
            EXPECT_GE(widget->width(), 90) << control->GetName() << " is squeezed";
        }
    }
    for (const auto& [key, shown] : active) {
        dui::Control* field = skin.Find(key);
        // Rows of a rule can lie in two boxes, as in the server states, and only the parameters
        // inside the measured box are compared.
        if (field != nullptr && IsDescendant(field, box)) {
            EXPECT_EQ(ShownWithin(field, box), shown) << key;
        }
    }
}

// Pairs each state with both languages, 2 * 100 = 200 cases, with the language as the outer loop
// so that one skin's cases stay together. The ids have to match those in Languages(), which Skin()
// searches.
std::vector<std::tuple<std::string, Scenario>> Cases() {
    std::vector<std::tuple<std::string, Scenario>> cases;
    for (const std::string language : {"en", "zh"}) {
        for (const Scenario& scenario : AllScenarios()) {
            cases.emplace_back(language, scenario);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SkinGroups, ::testing::Values("en", "zh"),
                         [](const auto& p) { return p.param; });
INSTANTIATE_TEST_SUITE_P(FormRules, RuleHeights, ::testing::ValuesIn(Cases()), [](const auto& p) {
    return std::get<0>(p.param) + "_" + std::get<1>(p.param).name;
});

}  // namespace
}  // namespace skintest
