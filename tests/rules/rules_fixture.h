#pragma once

// One window's worth of form state for the rule tests: a skin built into a paint manager (the
// real generated skin of a language, or a small one from text), the terminal's parameter table,
// the eleven pages, the catalogue of the language and a message queue that runs posted layout
// codes in posting order, the way the window's message loop does. While the queue drains, a
// small dispatch turns the lists' "itemselect" reports into layout codes as the window does.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/parameter_table.h"
#include "platform/dui/dui.h"
#include "rules/form_rules.h"
#include "rules/page_flags.h"
#include "settings/message_catalogue.h"
#include "tests/support/recording_dialog_service.h"

namespace rulestest {

struct Page {
    std::string name;
    bool enabled = true;
};
using Pages = std::array<Page, 11>;

class Form : public dui::INotify {
public:
    // The generated skin of the language, every page built from its file.
    explicit Form(const std::string& language);
    // A small skin from its text, with the English catalogue.
    Form(const std::string& xml, bool fromText);
    ~Form() override;

    dui::PaintManager manager;
    ParameterTable table = MakeTerminalParameterTable();
    Pages pages;
    rules::PageListFlags<Pages> flags{pages};
    dui::RecordingDialogService dialogs;
    MessageCatalogue catalogue;
    // What the window answers when the rules ask whether the server count shown is the one
    // the terminal reported.
    bool showsTerminalsServerCount = false;
    // The lines the rules gave the communication log.
    std::vector<std::string> logged;
    rules::FormRules rules;
    // Every layout code that ran, in order, the first one included.
    std::vector<std::pair<int, std::intptr_t>> ran;

    // Runs the code and then everything it posts, in posting order.
    void Run(int code, std::intptr_t arg = 0);
    // Selects an item as the test's set-up: the report of the change is dropped.
    void Select(const std::string& name, int index);
    void SetText(const std::string& name, const std::string& text);
    // Selects the first item with this text; fails the test when there is none.
    void SelectText(const std::string& name, const std::string& text);

    dui::Control* Find(const std::string& name) const { return manager.FindControl(name); }
    // Whether the control itself is shown, whatever the containers around it.
    bool Visible(const std::string& name) const;
    bool Active(const std::string& key) const;
    int Height(const std::string& name) const;
    std::string Text(const std::string& name) const;
    std::string Lang(const std::string& section, const std::string& key) const {
        return catalogue.LangText(section, key);
    }
    bool RanCode(int code) const;

    void Notify(const dui::Notification& notification) override;

private:
    void Drain();

    std::deque<std::pair<int, std::intptr_t>> queue_;
    bool dispatching_ = false;
};

}  // namespace rulestest
