#pragma once

// Moves parameter values between the device values of the ParameterTable and the form.
//
// The fill shows the device values in the controls and picks the extension page from the
// terminal's device type. The gather reads the controls back, turns each into a value text and
// asks for one write for every value that differs from the terminal's, in key order.
//
// What the form cannot show is never written back by accident: a drop-down that has no item
// for the terminal's value gets an extra item marked as the terminal's own value, which gathers
// back as exactly that value; a channel row whose toggles are unchanged since the fill gathers
// back as exactly the filled value. Only what the technician changed since the fill (and the
// work-mode writes that follow the I/O selection and the I/O control lists) can differ.
//
// Threads: window thread only. The binding, the table and the form all belong to it.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "model/form_codes.h"
#include "model/form_view.h"
#include "model/parameter_table.h"

// One parameter write the gather asks for: sent as command "=" value "\r\n".
struct WriteRequest {
    std::string key;
    std::string command;
    std::string value;

    friend bool operator==(const WriteRequest&, const WriteRequest&) = default;
};

// Why a value of the form that differs from the terminal's is not written.
enum class SkipReason {
    // The row is hidden by the current selections (the work mode and the lists that follow it).
    HIDDEN_BY_WORK_MODE,
    // The row's tab page is not used by this terminal (another extension, a disabled page).
    PAGE_NOT_USED,
    // The value holds CR, LF or a zero byte, which would end the write early.
    UNSENDABLE_VALUE,
    // The terminal's listing does not hold the row: its value there is unknown.
    NOT_IN_LISTING,
};

// A difference that the gather does not write, with its reason.
struct SkippedWrite {
    std::string key;
    // The form's value (for NOT_IN_LISTING: the loaded file's).
    std::string value;
    SkipReason reason = SkipReason::HIDDEN_BY_WORK_MODE;

    friend bool operator==(const SkippedWrite&, const SkippedWrite&) = default;
};

// The text of a write: command "=" value "\r\n".
[[nodiscard]] std::string WriteCommandText(const WriteRequest& request);

// Catalogue texts the mappings compare with, and the texts of the binding's own log lines.
struct BindingTexts {
    // "Protocolmodel"/"Text": the custom protocol's item, written as "CUST".
    std::string customProtocol;
    // "DIO workmode"/"Text1" to "Text5".
    std::array<std::string, 5> workModes;
    // "fillForm"/"TerminalValue": after the terminal's value, with a blank, in the extra item
    // that shows it.
    std::string terminalValueMark = "(terminal)";
    // "fillForm"/"ActivationWorkMode": before the value in that item of a DIO work-mode list
    // when the terminal has the channel in one of its activation modes (4 or 5).
    std::string activationWorkMode;
    // "SaveToFile"/"RefusedValue": why a write was not sent.
    std::string refusedValue;
};

// What the binding needs of the window. Called on the window thread, from inside fillForm and
// gatherChanges.
class FormBindingHost {
public:
    virtual ~FormBindingHost() = default;
    [[nodiscard]] virtual bool IsPageEnabled(int page) const = 0;
    virtual void SetPageEnabled(int page, bool enabled) = 0;
    // The tab strip shows the enabled pages' tabs; mode 0 also selects the first of them.
    virtual void LayoutTabStrip(int mode) = 0;
    // Posts UM_LAYOUT (ruleCode, param) to the window itself; ruleCode is a LayoutRule.
    virtual void PostLayout(int ruleCode, int param) = 0;
    // A write to queue as a JOB_WRITE_PARAM, in the order of the calls. The value has already
    // been checked with IsSingleLine.
    virtual void QueueWrite(const WriteRequest& request) = 0;
    // A line for the communication log, with its line end.
    virtual void AppendLog(const std::string& line) = 0;
    // A difference that is not written, in key order among the writes. Hosts that report
    // nothing of them need not override it.
    virtual void SkipWrite(const SkippedWrite& skipped) { (void)skipped; }
    // A write that follows from another row's selection (the work modes the I/O lists set)
    // rather than from an edit of its own row; queued like any other unless the host tells
    // the two apart.
    virtual void QueueDerivedWrite(const WriteRequest& request) { QueueWrite(request); }
};

// A channel toggle's state lives only in the name of its background image: on when the name
// holds "enable", off otherwise ("disable"). The image for a state swaps one word for the other.
[[nodiscard]] bool IsToggleImageOn(std::string_view image);
[[nodiscard]] std::string ToggleImage(std::string_view image, bool on);

// Channel toggles on a form, by their images. A missing toggle reads as off and ignores being
// set.
[[nodiscard]] bool IsToggleOn(const FormView& view, std::string_view name);
void SetToggle(FormView& view, std::string_view name, bool on);

// The four toggles of a channel row, for the bits 0, 1, 4 and 5; empty for other keys.
[[nodiscard]] std::array<std::string_view, 4> ChannelToggles(std::string_view key);

// The text of the extra item that shows the terminal's value `value` in the drop-down `key`,
// for a value no item of the list stands for.
[[nodiscard]] std::string TerminalValueItemText(const BindingTexts& texts, std::string_view key,
                                                std::string_view value);

// Log line for a write that was not sent: the parameter's key, then the catalogue text.
[[nodiscard]] std::string RefusedWriteLogLine(std::string_view key, std::string_view reason);

// The extension page (7 LoRa, 8 ZigBee, 9 GPS) a terminal of this Device Type uses; -1 for
// none. The other extension pages are not used: their values are never written.
[[nodiscard]] int ExtensionPageOf(std::string_view deviceType);

class FormBinding {
public:
    explicit FormBinding(BindingTexts texts) : texts_(std::move(texts)) {}

    // The language's texts, for a binding made before the catalogue was read.
    void SetTexts(BindingTexts texts) { texts_ = std::move(texts); }
    [[nodiscard]] const BindingTexts& Texts() const { return texts_; }
    // Whether a fill has shown values in the form.
    [[nodiscard]] bool Filled() const { return filled_; }

    // Shows the device values in the form: enables at most one of the pages 7, 8 and 9 by the
    // device type, lays out the tab strip, fills every row that has a control, and posts the
    // layout codes 1 and 17.
    void fillForm(const ParameterTable& table, FormView& view, FormBindingHost& host);

    // Asks for a write for every active row on an enabled page whose form value differs from
    // its device value, in key order, each derived work-mode write right after the row that
    // causes it. A work mode is derived only from a list the form shows, and only for a row on
    // an enabled page. With `onlyKeys`, rows not named there are left out (a loaded file writes
    // only the parameters it holds). A row that is hidden or on a page not in use, and whose
    // form value differs, is reported to SkipWrite instead, as is a value that cannot be sent.
    // Writes nothing and returns false before the first fill: until the terminal's values
    // have been shown there is nothing to compare the form with.
    bool gatherChanges(const ParameterTable& table, const FormView& view, FormBindingHost& host,
                       const KeySet* onlyKeys = nullptr) const;

    // The change test of one row: equal texts (byte for byte) ask for nothing; otherwise one
    // write, or, for a value that holds CR, LF or a zero byte, a log line naming the row
    // instead. Rows without a command are never written.
    void enqueueIfChanged(std::string_view key, const ParamSpec& row, std::string_view value,
                          FormBindingHost& host) const;

    // The text of the drop-down item that shows `value` of the row `key` as the fill would
    // select it; nothing for a row without a drop-down or a value no item stands for.
    [[nodiscard]] std::optional<std::string> ItemTextOf(const ParameterTable& table,
                                                        std::string_view key,
                                                        std::string_view value,
                                                        const FormView& view) const;

private:
    // What the last fill put into a drop-down.
    struct ComboFill {
        std::string value;
        // The extra item that shows the terminal's value, and its text.
        int ownItem = -1;
        std::string ownItemText;
    };
    struct ChannelFill {
        std::string value;
        // The state each toggle had after the fill; nullopt for a missing toggle.
        std::array<std::optional<bool>, 4> toggles;
        // Whether the fill set the toggle (the GPS row leaves two as they are).
        std::array<bool, 4> setByFill{};
    };

    void FillCombo(const ParameterTable& table, std::string_view key, const ParamSpec& row,
                   FormView& view);
    void FillChannel(std::string_view key, const ParamSpec& row, FormView& view);
    void GatherCombo(const ParameterTable& table, std::string_view key, const ParamSpec& row,
                     const FormView& view, FormBindingHost& host) const;
    void GatherChannel(std::string_view key, const ParamSpec& row, const FormView& view,
                       FormBindingHost& host) const;
    void EnqueueDerived(const ParameterTable& table, const FormView& view, std::string_view source,
                        std::string_view key, std::string_view value, FormBindingHost& host) const;
    // The value of one row as the gather would write it, handed to `host`.
    void GatherRow(const ParameterTable& table, std::string_view key, const ParamSpec& row,
                   const FormView& view, FormBindingHost& host) const;

    BindingTexts texts_;
    bool filled_ = false;
    std::map<std::string, ComboFill, std::less<>> combos_;
    std::map<std::string, ChannelFill, std::less<>> channels_;
};
