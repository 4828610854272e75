#include "batch/manifest.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "batch/show_diff.h"
#include "model/form_binding.h"
#include "serial/port_name.h"

namespace {

constexpr std::size_t MANIFEST_MAX = 4 * 1024 * 1024;

struct Record {
    int line = 0;
    std::vector<std::string> fields;
};

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// RFC 4180 records; a quoted field may hold commas, quotes ("") and line breaks.
std::vector<Record> RecordsOf(const std::string& text) {
    std::vector<Record> records;
    Record record{1, {}};
    std::string field;
    bool quoted = false;
    // Outlives the closing quote until the field ends, so that endField knows not to trim and a
    // lone "" at the end of the text still counts as a field.
    bool wasQuoted = false;
    int line = 1;
    const auto endField = [&] {
        record.fields.push_back(wasQuoted ? field : Trimmed(field));
        field.clear();
        wasQuoted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote is one literal quote and the field stays open: "a""b" gives a"b. The
            // extra ++i keeps the second quote from closing it.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Breaks inside quotes are counted too, so the next record still gets its true
                // line number in messages.
                line += c == '\n' ? 1 : 0;
                field += c;
            }
        } else if (c == '"' && Trimmed(field).empty()) {
            // Only blanks may stand before an opening quote, and they are dropped here. In a"b the
            // quote is an ordinary character.
            field.clear();
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // CR LF is one line end; a CR without LF falls through to the last branch and stays in
            // the field.
            i += c == '\r' ? 1 : 0;
            endField();
            records.push_back(std::move(record));
            ++line;
            record = Record{line, {}};
        } else {
            field += c;
        }
    }
    // Saves a last record that has no line break after it. After a final line break all three
    // conditions are false, so no empty record is added; for "a," the fields already stored make
    // it true and the empty second field is kept.
    if (!field.empty() || wasQuoted || !record.fields.empty()) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

// A row of bare commas, as spreadsheets leave behind, is blank too.
bool IsBlank(const Record& record) {
    for (const std::string& field : record.fields) {
        if (!field.empty()) {
            return false;
        }
    }
    return true;
}

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// The device behind `port`, so that two names of one adapter count as the same port.
std::string DeviceOf(const std::string& port) {
    if (PortKindOf(port) != PortKind::LOCAL) {
        return port;
    }
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(port, error);
    return error ? port : canonical.string();
}

}  // namespace

std::string RowClaimPath(const std::string& folder, int line) {
    return folder + "/.row-" + std::to_string(line) + ".claimed";
}

Manifest ReadManifest(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string folder =
        file.has_parent_path() ? file.parent_path().string() : std::string(".");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Manifest manifest;
        manifest.problems.push_back("cannot read the manifest " + path + ": " +
                                    std::strerror(errno));
        return manifest;
    }
    std::string text;
    // One byte more than the cap is asked for: a file of exactly 4 MiB passes, a longer one is
    // noticed without being read whole. gcount then cuts the buffer to what was really read.
    text.resize(MANIFEST_MAX + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MANIFEST_MAX) {
        Manifest manifest;
        manifest.problems.push_back("the manifest " + path + " is larger than " +
                                    std::to_string(MANIFEST_MAX / (1024 * 1024)) +
                                    " MB; is it the right file?");
        return manifest;
    }
    return ParseManifest(path, text, folder);
}

Manifest ParseManifest(const std::string& name, const std::string& fileText,
                       const std::string& folder) {
    // A spreadsheet's "CSV UTF-8" starts with a byte order mark.
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    const std::string text = fileText.starts_with(BOM) ? fileText.substr(BOM.size()) : fileText;
    Manifest manifest;
    manifest.folder = folder;
    std::map<std::string, int> portLines;
    std::map<std::string, int> unitLines;
    bool first = true;
    // The named columns of the first row; without it: port, base, then KEY=VALUE.
    std::vector<std::string> columns{"port", "base"};
    std::vector<Record> records = RecordsOf(text);
    for (Record& record : records) {
        if (IsBlank(record) || record.fields.front().starts_with("#")) {
            continue;
        }
        const bool header = first && Lowered(record.fields.front()) == "port";
        first = false;
        if (header) {
            columns.clear();
            for (const std::string& field : record.fields) {
                columns.push_back(Lowered(field));
            }
            continue;
        }
        // The named columns are taken out; the rest are KEY=VALUE, the first ones in order.
        std::map<std::string, std::string> named;
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const std::string column = i < columns.size() ? columns[i] : std::string();
            if (column == "port" || column == "base" || column == "modem-id" || column == "baud" ||
                column == "login") {
                named[column] = record.fields[i];
            } else {
                fields.push_back(record.fields[i]);
            }
        }
        record.fields = {named["port"], named["base"]};
        record.fields.insert(record.fields.end(), fields.begin(), fields.end());
        const std::string where = name + " line " + std::to_string(record.line) + ": ";
        const auto problem = [&](const std::string& what) {
            manifest.problems.push_back(where + what);
        };
        ManifestRow row;
        row.line = record.line;
        row.port = record.fields.front();
        row.unit = named["modem-id"];
        if (row.port.empty() && row.unit.empty()) {
            problem(
                "no port and no modem-id; give the device path (or its /dev/serial/by-id name) "
                "or the unit's Modem's ID number");
            continue;
        }
        if (row.port.find('\0') != std::string::npos || row.unit.find('\0') != std::string::npos) {
            problem("the port or modem-id holds a NUL character");
            continue;
        }
        if (!row.port.empty() && row.port.front() != '/' &&
            PortKindOf(row.port) == PortKind::LOCAL) {
            row.port = SERIAL_BY_ID_FOLDER + row.port;
        }
        if (const std::string& baud = named["baud"]; !baud.empty()) {
            const bool digits =
                baud.size() <= 7 && baud.find_first_not_of("0123456789") == std::string::npos;
            row.baud = digits ? std::stoi(baud) : 0;
            if (row.baud <= 0 || row.baud > BATCH_MAX_BAUD) {
                problem("the baud \"" + LineValue(baud) + "\" is not a baud rate; give a whole " +
                        "number from 1 to " + std::to_string(BATCH_MAX_BAUD));
                continue;
            }
        }
        if (const std::string login = Lowered(named["login"]); !login.empty()) {
            if (login == "yes" || login == "true" || login == "1") {
                row.login = true;
            } else if (login == "no" || login == "false" || login == "0") {
                row.login = false;
            } else {
                problem("the login \"" + LineValue(named["login"]) + "\" is neither yes nor no");
                continue;
            }
        }
        if (record.fields.size() < 2 || record.fields[1].empty()) {
            problem("no base configuration file; the second field is the .cfg to apply");
            continue;
        }
        row.base = record.fields[1];
        if (row.base.front() != '/') {
            row.base = folder + "/" + row.base;
        }
        bool good = true;
        const ListingFile base = ReadListingFile(row.base);
        if (!base.parameters) {
            problem(base.error);
            good = false;
        }
        // The extension page of a value follows the Device Type of the listing loaded: a base
        // that names one tells now that another extension's value would not be written.
        std::optional<std::string> deviceType;
        for (const auto& [key, value] : base.parameters.value_or(FileParameters{})) {
            if (key == "Device Type") {
                deviceType = value;
            }
        }
        for (std::size_t i = 2; i < record.fields.size(); ++i) {
            const std::string& field = record.fields[i];
            if (field.empty()) {
                continue;
            }
            const std::optional<ParameterValue> value = SplitParameterValue(field);
            if (!value) {
                problem("\"" + LineValue(field) + "\" is not KEY=VALUE");
                good = false;
                continue;
            }
            if (auto bad = ParameterValueProblem(*value)) {
                problem(*bad);
                good = false;
                continue;
            }
            if (const int page = ParameterPage(value->key);
                deviceType && page >= 7 && page <= 9 && ExtensionPageOf(*deviceType) != page) {
                problem("\"" + value->key + "\" cannot be written: it is on the " +
                        (page == 7   ? "LoRa"
                         : page == 8 ? "ZigBee"
                                     : "GPS") +
                        " page, which the base's Device Type \"" + LineValue(*deviceType) +
                        "\" does not use");
                good = false;
                continue;
            }
            for (const ParameterValue& earlier : row.values) {
                if (earlier.key == value->key) {
                    problem("\"" + value->key + "\" is given twice");
                    good = false;
                }
            }
            row.values.push_back(*value);
        }
        if (!row.port.empty()) {
            const auto [known, added] = portLines.emplace(DeviceOf(row.port), record.line);
            if (!added) {
                problem("the port " + row.port + " is already used on line " +
                        std::to_string(known->second));
                good = false;
            }
        }
        if (!row.unit.empty()) {
            const auto [known, added] = unitLines.emplace(row.unit, record.line);
            if (!added) {
                problem("the modem-id " + LineValue(row.unit) + " is already used on line " +
                        std::to_string(known->second));
                good = false;
            }
        }
        if (good) {
            manifest.rows.push_back(std::move(row));
        }
    }
    if (manifest.rows.empty() && manifest.problems.empty()) {
        manifest.problems.push_back(name + " names no terminal");
    }
    return manifest;
}
