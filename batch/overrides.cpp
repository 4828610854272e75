#include "batch/overrides.h"

#include "model/form_binding.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "text/byte_text.h"

namespace {

const ParameterTable& TerminalTable() {
    // Built on the first call, which the language makes thread-safe, and constant afterwards.
    static const ParameterTable TABLE = MakeTerminalParameterTable();
    return TABLE;
}

}  // namespace

std::optional<ParameterValue> SplitParameterValue(std::string_view text) {
    // Only the first '=' splits: A=B=C gives key A and value B=C, and A= gives an empty value.
    // Blanks around the key are kept.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        return std::nullopt;
    }
    return ParameterValue{std::string(text.substr(0, equals)),
                          std::string(text.substr(equals + 1))};
}

std::optional<std::string> UnknownKeyProblem(std::string_view key) {
    const ParamSpec* row = TerminalTable().findRow(key);
    // A row without a label counts as unknown, since ListingWithValues finds a value's place by
    // its label.
    if (row == nullptr || row->label.empty()) {
        return "\"" + std::string(key) +
               "\" is not a parameter key of the terminal; `show` on a saved file lists them";
    }
    return std::nullopt;
}

int ParameterPage(std::string_view key) {
    const ParamSpec* row = TerminalTable().findRow(key);
    return row == nullptr ? -1 : row->page;
}

std::optional<std::string> ParameterValueProblem(const ParameterValue& given) {
    if (auto problem = UnknownKeyProblem(given.key)) {
        return problem;
    }
    // The pointer cannot be null here: UnknownKeyProblem has just found the row.
    if (TerminalTable().findRow(given.key)->command.empty()) {
        return "\"" + given.key + "\" is shown by the terminal but cannot be written";
    }
    if (!IsSingleLine(given.value)) {
        return "the value of \"" + given.key +
               "\" holds a line break or NUL character, which would end the write early";
    }
    if (given.value.size() > READOUT_VALUE_MAX) {
        return "the value of \"" + given.key + "\" is longer than " +
               std::to_string(READOUT_VALUE_MAX) + " characters, more than the terminal lists";
    }
    return std::nullopt;
}

std::string ListingWithValues(std::string listing, const std::vector<ParameterValue>& values) {
    const std::size_t start = listing.find(READOUT_START);
    for (const ParameterValue& given : values) {
        const ParamSpec* row = TerminalTable().findRow(given.key);
        if (row == nullptr || row->label.empty()) {
            continue;
        }
        // The line the readout parse would take the value from: the label's first occurrence.
        const std::size_t at =
            start == std::string::npos ? std::string::npos : listing.find(row->label, start);
        const std::size_t end = at == std::string::npos
                                    ? std::string::npos
                                    : listing.find("\r\n", at + row->label.size());
        if (end == std::string::npos) {
            // Right after the first line, within the part of the file a load reads.
            const std::size_t first =
                start == std::string::npos ? std::string::npos : listing.find("\r\n", start);
            const bool ownLine = row->label.starts_with("\r\n");
            const std::string line = (ownLine ? "" : "\r\n") + row->label + given.value;
            if (first == std::string::npos) {
                listing += line + "\r\n";
            } else {
                listing.insert(first, line);
            }
            continue;
        }
        const std::size_t first = at + row->label.size();
        listing.replace(first, end - first, given.value);
    }
    return listing;
}
