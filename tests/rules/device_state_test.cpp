// The command enabling on the real skins: each control set with both states, the status label
// and the help pane, and what the sets must leave alone.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "rules/device_state.h"
#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

// The control-set table as docs/main-window.md writes it ("## Command enabling": a row of
// control names, then "S", "I" or "-" for sets 0 to 3), read as "state", "inverse" or "-":
// the document and the program cannot drift apart unnoticed.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ControlSets() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> ROWS = [] {
        std::vector<std::pair<std::string, std::vector<std::string>>> rows;
        std::ifstream doc(std::string(M3Q_SOURCE_DIR) + "/docs/main-window.md");
        bool inSection = false;
        for (std::string line; std::getline(doc, line);) {
            if (line.rfind("## ", 0) == 0) {
                inSection = line == "## Command enabling";
                continue;
            }
            if (!inSection || line.rfind("| ", 0) != 0 || line.find("---") != std::string::npos ||
                line.rfind("| Controls", 0) == 0) {
                continue;
            }
            std::vector<std::string> cells;
            std::stringstream row(line.substr(1));
            for (std::string cell; std::getline(row, cell, '|');) {
                const auto first = cell.find_first_not_of(' ');
                const auto last = cell.find_last_not_of(' ');
                cells.push_back(first == std::string::npos ? ""
                                                           : cell.substr(first, last - first + 1));
            }
            while (!cells.empty() && cells.back().empty()) {
                cells.pop_back();
            }
            if (cells.size() != 5) {
                ADD_FAILURE() << "not a row of five cells: " << line;
                continue;
            }
            std::vector<std::string> sets;
            for (std::size_t i = 1; i < 5; ++i) {
                sets.push_back(cells[i] == "S" ? "state" : cells[i] == "I" ? "inverse" : "-");
            }
            std::stringstream names(cells[0]);
            for (std::string name; std::getline(names, name, ',');) {
                name.erase(0, name.find_first_not_of(' '));
                rows.emplace_back(name, sets);
            }
        }
        return rows;
    }();
    return ROWS;
}

// Ties a DeviceState to a form and captures what it reports. The first callback stores into
// loggedIn through `this`, so a Machine must stay where it was built, and the form must outlive
// it.
struct Machine {
    explicit Machine(Form& f)
        : form(f),
          state(
              f.manager, [this](bool on) { loggedIn = on; },
              [&f](std::string_view section, std::string_view key) {
                  return f.catalogue.LangText(section, key);
              }) {}

    // Sets every control of the table to `enabled` and remembers it.
    void SetAll(bool enabled) {
        // ASSERT_NE returns from this function only, so a missing control fails the test but the
        // calling test body carries on. The form must hold every control of the table.
        for (const auto& [name, cells] : ControlSets()) {
            dui::Control* control = form.Find(name);
            ASSERT_NE(control, nullptr) << name;
            control->SetEnabled(enabled);
        }
    }
    // Dereferences the lookup directly, so the name must exist in the form.
    bool Enabled(const std::string& name) const { return form.Find(name)->IsEnabled(); }

    Form& form;
    // Empty until the callback runs, which lets a test tell "not reported" from "reported as off".
    std::optional<bool> loggedIn;
    rules::DeviceState state;
};

// Parameters are the language, the control set and whether the state is on.
class ControlSet : public ::testing::TestWithParam<std::tuple<std::string, int, bool>> {};

TEST_P(ControlSet, SwitchesItsColumnAndRecordsTheStateForSetsZeroAndOne) {
    const auto& [language, set, on] = GetParam();
    Form form(language);
    Machine machine(form);
    // Each control starts once enabled and once disabled, so a cell that switched the wrong way
    // and a control the set should not touch both show.
    for (const bool before : {false, true}) {
        machine.SetAll(before);
        // The flag and the label are put back on each pass, so the checks after the loop see only
        // what the second pass did.
        machine.loggedIn.reset();
        form.SetText("DeviceState", "before");
        machine.state.ApplyDeviceState(on ? 1 : 0, set);

        for (const auto& [name, cells] : ControlSets()) {
            const std::string& cell = cells[set];
            // Works out the cell by hand. For set 3 with the state on, Login ("state") must be
            // enabled, Checkcode ("inverse") disabled, and Save ("-") must still have the value of
            // `before`.
            const bool expected = cell == "state" ? on : cell == "inverse" ? !on : before;
            EXPECT_EQ(machine.Enabled(name), expected)
                << name << " (" << cell << "), enabled before: " << before;
        }
    }
    if (set <= 1) {
        ASSERT_TRUE(machine.loggedIn.has_value());
        EXPECT_EQ(*machine.loggedIn, on);
        EXPECT_EQ(form.Text("DeviceState"),
                  form.Lang("SetDeviceState", on ? "szLoginOn" : "szLoginOff"));
    } else {
        // Sets 2 and 3 switch controls only: no report arrives and the label keeps the text
        // written before the call.
        EXPECT_FALSE(machine.loggedIn.has_value());
        EXPECT_EQ(form.Text("DeviceState"), "before");
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ControlSet,
                         ::testing::Combine(::testing::Values("en", "zh"), ::testing::Range(0, 4),
                                            ::testing::Bool()),
                         [](const auto& p) {
                             // Gives names such as en_Set0_On. Combining two languages, four sets
                             // and two states makes 16 cases, and gtest needs each name to be
                             // unique.
                             return std::get<0>(p.param) + "_Set" +
                                    std::to_string(std::get<1>(p.param)) +
                                    (std::get<2>(p.param) ? "_On" : "_Off");
                         });

TEST(DeviceState, AnyStateButOneIsOff) {
    Form form("en");
    Machine machine(form);
    // Both values are non-zero, so a plain truth test on the state would wrongly count them as on.
    for (const std::uintptr_t state : {std::uintptr_t{2}, std::uintptr_t{0xFFFF}}) {
        machine.SetAll(true);
        machine.state.ApplyDeviceState(state, 0);
        EXPECT_FALSE(machine.Enabled("Save"));
        EXPECT_TRUE(machine.Enabled("Login"));
        // An empty optional does not compare equal to false, so this also fails if nothing was
        // reported.
        EXPECT_EQ(machine.loggedIn, false);
    }
}

TEST(DeviceState, UnknownControlSetChangesNothing) {
    Form form("en");
    Machine machine(form);
    // Everything starts disabled and the state applied is on, so a "state" cell used by mistake
    // would enable its control and show up below.
    machine.SetAll(false);
    form.SetText("DeviceState", "before");
    // 4 is the first number past the table, and -1 covers a negative index.
    for (const std::intptr_t set : {std::intptr_t{4}, std::intptr_t{100}, std::intptr_t{-1}}) {
        machine.state.ApplyDeviceState(1, set);
    }
    for (const auto& row : ControlSets()) {
        EXPECT_FALSE(machine.Enabled(row.first)) << row.first;
    }
    EXPECT_FALSE(machine.loggedIn.has_value());
    EXPECT_EQ(form.Text("DeviceState"), "before");
}

TEST(DeviceState, EnteringSettingsModeHidesTheHelpPaneAndLeavingKeepsItHidden) {
    Form form("en");
    Machine machine(form);
    // The order of the three calls matters. Off comes first while the pane is still visible, to
    // show that it does not hide it; the off after the on shows that it does not bring it back.
    machine.state.ApplyDeviceState(0, 0);
    EXPECT_TRUE(form.Visible("helpGroupBox")) << "leaving never touches the help pane";
    machine.state.ApplyDeviceState(1, 0);
    EXPECT_FALSE(form.Visible("helpGroupBox"));
    machine.state.ApplyDeviceState(0, 0);
    EXPECT_FALSE(form.Visible("helpGroupBox"));
    EXPECT_EQ(form.Text("DeviceState"), form.Lang("SetDeviceState", "szLoginOff"));
}

// The markup has only Save, Login and the help pane, so this also covers the table's other
// controls being absent. SetAll cannot be used here because it asserts that every control exists.
TEST(DeviceState, WithoutStatusLabelTheStateIsStillRecorded) {
    Form form(R"(<Window><VerticalLayout>
        <Button name="Save"/><Button name="Login"/>
        <VerticalLayout name="helpGroupBox"/>
      </VerticalLayout></Window>)",
              true);
    Machine machine(form);
    machine.state.ApplyDeviceState(1, 1);
    EXPECT_EQ(machine.loggedIn, true);
    EXPECT_TRUE(form.Visible("helpGroupBox")) << "the help pane goes with the label";
    EXPECT_TRUE(form.Find("Save")->IsEnabled());
    // Set 0 has Login as "inverse", so the off state disables Save and enables Login, whereas set
    // 1 above drove both the same way.
    machine.state.ApplyDeviceState(0, 0);
    EXPECT_EQ(machine.loggedIn, false);
    EXPECT_FALSE(form.Find("Save")->IsEnabled());
    EXPECT_TRUE(form.Find("Login")->IsEnabled());
}

// All steps run on one form without a reset, because "-" cells carry the result of earlier steps
// forward.
TEST(DeviceState, PhasesAsTheTechnicianSeesThem) {
    Form form("en");
    Machine machine(form);
    struct Step {
        std::uintptr_t state;
        std::intptr_t set;
        // Expected values after the step, including controls the step leaves alone. In {1, 3} the
        // commands stay off from {0, 1}, since set 3 has "-" for them; in {0, 2} login stays off
        // from {1, 0}.
        bool commands, login, portSettings;
    };
    // start-up, port opened, settings mode, job running, idle, settings mode left, port closed
    for (const Step& s : {Step{0, 1, false, false, true}, Step{1, 3, false, true, false},
                          Step{1, 0, true, false, false}, Step{0, 2, false, false, false},
                          Step{1, 2, true, false, false}, Step{0, 0, false, true, false},
                          Step{0, 1, false, false, true}}) {
        machine.state.ApplyDeviceState(s.state, s.set);
        EXPECT_EQ(machine.Enabled("Load"), s.commands) << s.state << "," << s.set;
        EXPECT_EQ(machine.Enabled("quit"), s.commands) << s.state << "," << s.set;
        EXPECT_EQ(machine.Enabled("Login"), s.login) << s.state << "," << s.set;
        EXPECT_EQ(machine.Enabled("SerialPort"), s.portSettings) << s.state << "," << s.set;
        EXPECT_EQ(machine.Enabled("Checkcode"), s.portSettings) << s.state << "," << s.set;
    }
}

// Every button of the window is in the enabling table, a command's row or a row of buttons no
// set touches, and every control of the table is in the skin: a new command cannot be added
// without saying when it may be used.
TEST(DeviceState, EveryButtonOfTheSkinHasItsRowInTheTableAndEveryRowItsControl) {
    ASSERT_GT(ControlSets().size(), 10U) << "the table of docs/main-window.md was not read";
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        Form form(language);
        std::set<std::string> inTable;
        for (const auto& [name, cells] : ControlSets()) {
            inTable.insert(name);
            EXPECT_NE(form.Find(name), nullptr) << name << " is in the table, not in the skin";
        }
        std::vector<std::string> buttons;
        std::vector<dui::Control*> todo{form.manager.GetRoot()};
        while (!todo.empty()) {
            dui::Control* control = todo.back();
            todo.pop_back();
            if (control == nullptr) {
                continue;
            }
            // Channel switches are fields of the pages, not commands.
            if (control->GetClass() == "ButtonUI" && !control->GetName().empty() &&
                control->AsButton()->GetCheckedImage().empty()) {
                buttons.push_back(control->GetName());
            }
            if (dui::Container* container = control->AsContainer()) {
                for (int i = 0; i < container->GetCount(); ++i) {
                    todo.push_back(container->GetItemAt(i));
                }
            }
        }
        ASSERT_FALSE(buttons.empty());
        for (const std::string& name : buttons) {
            EXPECT_EQ(inTable.count(name), 1U) << "the button " << name << " has no row";
        }
    }
}

}  // namespace
