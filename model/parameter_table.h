#pragma once

// The terminal's parameters: one row per form field that carries a parameter, keyed by the
// field's control name. Each row names the AT command that writes the parameter, the label
// that introduces it in the terminal's settings listing, the kind and tab page of its field,
// whether it takes part in writing, and the value last read from or confirmed by the terminal
// (the device value; there is no other copy of it).
//
// Threads: the table belongs to the window thread. The main window owns it and fills it while
// it is constructed; from then on only the window thread reads or changes it (readout parse,
// form fill and gather, form rules, and the completion steps that the worker hands over). It
// has no lock of its own.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

// A set of parameter keys.
using KeySet = std::set<std::string, std::less<>>;

enum class FieldKind { EDIT, COMBOBOX, LINE };

// "Edit", "Combobox" or "Line", the texts by which the rest of the program names the kinds.
[[nodiscard]] std::string_view FieldKindText(FieldKind kind);

// One row. Its shape (command, label, kind, page) is fixed when it is added; only `value` and
// `active` change afterwards.
struct ParamSpec {
    // Written as command "=" value "\r\n"; empty for the rows that are never written.
    const std::string command;
    // The device value: empty until a readout or a confirmed write sets it; a readout that
    // lacks the row's label leaves it as it was. Bytes as the terminal sent them, which may
    // include a lone CR, LF or NUL.
    std::string value;
    // The exact text that precedes the value in the settings listing; empty for I/O selection.
    const std::string label;
    // Whether the row takes part in writing; the form rules switch it with its group.
    bool active = true;
    const FieldKind kind = FieldKind::EDIT;
    // Index of the tab page that holds the field, 0 to 10.
    const int page = 0;
};

// Ordered map from key to row. Every walk goes in ascending byte order of the keys (plain
// string less-than), which among other things decides the order of the write jobs.
class ParameterTable {
public:
    using Rows = std::map<std::string, ParamSpec, std::less<>>;
    using iterator = Rows::iterator;
    using const_iterator = Rows::const_iterator;

    // Adds a row with an empty value, active. A key that is already present keeps its first
    // row unchanged.
    void addRow(int page, FieldKind kind, std::string_view key, std::string_view label,
                std::string_view command);

    // The row with this key, or null. Never adds a row.
    [[nodiscard]] ParamSpec* findRow(std::string_view key);
    [[nodiscard]] const ParamSpec* findRow(std::string_view key) const;

    // The terminal has answered "OK" to a write of `value` under `key`: that is now the device
    // value. An empty key (the clock job) or one not in the table changes nothing.
    void storeConfirmedValue(std::string_view key, std::string_view value);

    // Switches `active` of an existing row; an unknown key changes nothing.
    void setActive(std::string_view key, bool active);

    [[nodiscard]] std::size_t Size() const { return rows_.size(); }

    // Walk in key order. Through the non-const walk only `value` and `active` can be changed.
    iterator begin() { return rows_.begin(); }
    iterator end() { return rows_.end(); }
    const_iterator begin() const { return rows_.begin(); }
    const_iterator end() const { return rows_.end(); }

private:
    Rows rows_;
};

// The parameters that belong to the unit rather than to the site: the modem's ID number and
// phone number (the SIM's), the LoRa node ID, the ID under which the management platform knows
// the unit, and the GPS equipment ID. Each unit has its own; a file taken from one unit holds
// that unit's, so copying them to another gives two units one identity. This is the one list
// of them; the batch commands keep them from each terminal unless they are asked for by key.
inline constexpr std::string_view UNIT_PARAMETER_KEYS[] = {
    "Modem'sID number", "PhoneNO.", "LORA ID", "Dtu manage id", "GPS euipment ID"};

[[nodiscard]] bool IsUnitParameter(std::string_view key);

// Adds the terminal's 163 parameter rows, in the order the main window adds them.
void AddTerminalParameters(ParameterTable& table);

// A table holding exactly the terminal's rows, every value empty and every row active.
[[nodiscard]] ParameterTable MakeTerminalParameterTable();
