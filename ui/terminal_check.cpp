#include "ui/terminal_check.h"

#include "files/config_history.h"
#include "model/readout_parse.h"

namespace {

constexpr std::string_view DEVICE_TYPE_KEY = "Device Type";
constexpr std::string_view MODEM_ID_KEY = "Modem'sID number";

bool HasValue(const ParameterTable& table, std::string_view key) {
    const ParamSpec* row = table.findRow(key);
    return row != nullptr && !row->value.empty();
}

}  // namespace

bool IsIdentityKey(std::string_view key) {
    return key == DEVICE_TYPE_KEY || key == MODEM_ID_KEY;
}

std::string KnownIdentity(const ParameterTable& table) {
    if (!HasValue(table, DEVICE_TYPE_KEY) || !HasValue(table, MODEM_ID_KEY)) {
        return {};
    }
    return TerminalIdentity(table);
}

std::string ListedIdentity(const ParameterTable& table, const KeySet& listed) {
    // A row the listing lacks still holds an earlier readout's value, which is not this
    // terminal's.
    if (!listed.contains(DEVICE_TYPE_KEY) || !listed.contains(MODEM_ID_KEY)) {
        return {};
    }
    return KnownIdentity(table);
}

std::string ListedIdentity(std::string_view listing) {
    ParameterTable table = MakeTerminalParameterTable();
    const KeySet listed = parseReadout(table, listing);
    return ListedIdentity(table, listed);
}

std::vector<std::string> ChangedValues(const ParameterTable& table, std::string_view listing) {
    ParameterTable fresh = table;
    std::vector<std::string> changed;
    for (const std::string& key : parseReadout(fresh, listing)) {
        const ParamSpec* before = table.findRow(key);
        const ParamSpec* now = fresh.findRow(key);
        if (before != nullptr && now != nullptr && before->value != now->value) {
            changed.push_back(key);
        }
    }
    return changed;
}
