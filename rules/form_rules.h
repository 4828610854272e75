#pragma once

// The form rules: for the current selections of the trigger lists they show and hide rows,
// group boxes and tab buttons, size the group boxes so that the visible rows fit, and mark
// which parameters take part in writing (`active`) and which pages are enabled.
//
// Each rule is a layout code, the UM_LAYOUT message's wParam (the lParam is used by the data
// format codes 15 and 16 only). Rules post further codes through `postLayout`; the window
// queues them behind the running rule, so they run afterwards, in posting order, each reading
// the selections as they are then.
//
// The form fill reports its list selections like the user's, so rules also run for boxes the
// work mode has hidden. A rule whose rows sit in a hidden box (activation, servers, management
// platform, a DIO channel) therefore changes nothing: hidden rows stay out of writing and the
// pages the work mode disabled stay disabled. Showing the box posts the rule again.
//
// Threads: window thread only. The object keeps no state between messages beyond what the
// context refers to. The refused server count shows a modal box through the dialog service,
// which runs the window's queued messages while it is open.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/form_codes.h"
#include "rules/page_flags.h"

class ParameterTable;

namespace dui {
class Combo;
class Control;
class DialogService;
class PaintManager;
}  // namespace dui

namespace rules {

// A catalogue text of the current language by (section, key); "" when there is none.
using LangTextFn = std::function<std::string(std::string_view section, std::string_view key)>;
// Posts UM_LAYOUT (code, arg) to the window.
using PostLayoutFn = std::function<void(int code, std::intptr_t arg)>;

// What the rules work on; everything must outlive the FormRules object.
struct FormRulesContext {
    dui::PaintManager& manager;
    ParameterTable& table;
    PageFlags& pages;
    PostLayoutFn postLayout;
    LangTextFn langText;
    // For the one message of the rules, the refused server count.
    dui::DialogService& dialogs;
    // True while the server count list shows the terminal's own count as the last readout
    // filled it in. A 0 of a model that needs a server is then laid out as it stands instead of
    // refused, so the next save writes no count that nobody chose. None: always refused.
    std::function<bool()> showsTerminalsServerCount;
    // A line for the communication log (with its line end): why the form shows what it does
    // where that is not plain to see. None: not logged.
    std::function<void(const std::string&)> appendLog;
};

class FormRules {
public:
    explicit FormRules(FormRulesContext context);

    // The UM_LAYOUT handler: runs the rule of `code`; a code outside 0 to 19 is ignored.
    void HandleLayout(std::uintptr_t code, std::intptr_t arg);

    // Shows or hides the control `name` and sets the `active` flags of its members. A name that
    // is not a control of the window changes nothing at all.
    void ShowGroup(std::string_view name, bool shown);
    // ShowGroup on the page's tab button, and the page's enabled flag.
    void ShowTab(int page, bool shown);
    // Sets the "height" attribute of the control; false when there is no such control.
    bool SetGroupHeight(std::string_view name, int pixels);
    // Hides the I/O tab when all three I/O control lists hand their channel to activation.
    void UpdateIoTab();
    void PostLayout(int code, std::intptr_t arg);

private:
    dui::Control* Find(std::string_view name) const;
    dui::Combo* FindCombo(std::string_view name) const;

    void WorkMode();
    void ActivationMethod();
    void ServerCount();
    void OptionRow(const char* combo, bool showWhenNotZero, const char* row, const char* box,
                   int shownHeight, int hiddenHeight);
    void DioWorkMode(int channel);
    void IoSelection();
    void IoControl(int channel);
    bool IoMode(int channel);
    void DataFormat(std::intptr_t channel);
    void LoraMode();

    FormRulesContext context_;
};

}  // namespace rules
