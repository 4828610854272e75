#include "batch/manifest.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "batch/show_diff.h"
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
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                line += c == '\n' ? 1 : 0;
                field += c;
            }
        } else if (c == '"' && Trimmed(field).empty()) {
            field.clear();
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += c == '\r' ? 1 : 0;
            endField();
            records.push_back(std::move(record));
            ++line;
            record = Record{line, {}};
        } else {
            field += c;
        }
    }
    if (!field.empty() || wasQuoted || !record.fields.empty()) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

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

Manifest ParseManifest(const std::string& name, const std::string& text,
                       const std::string& folder) {
    Manifest manifest;
    manifest.folder = folder;
    std::map<std::string, int> portLines;
    bool first = true;
    for (const Record& record : RecordsOf(text)) {
        if (IsBlank(record) || record.fields.front().starts_with("#")) {
            continue;
        }
        const bool header = first && Lowered(record.fields.front()) == "port";
        first = false;
        if (header) {
            continue;
        }
        const std::string where = name + " line " + std::to_string(record.line) + ": ";
        const auto problem = [&](const std::string& what) {
            manifest.problems.push_back(where + what);
        };
        ManifestRow row;
        row.line = record.line;
        row.port = record.fields.front();
        if (row.port.empty()) {
            problem("no port; the first field is the device path or its /dev/serial/by-id name");
            continue;
        }
        if (row.port.find('\0') != std::string::npos) {
            problem("the port holds a NUL character");
            continue;
        }
        if (row.port.front() != '/' && PortKindOf(row.port) == PortKind::LOCAL) {
            row.port = SERIAL_BY_ID_FOLDER + row.port;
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
        if (const ListingFile base = ReadListingFile(row.base); !base.parameters) {
            problem(base.error);
            good = false;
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
            for (const ParameterValue& earlier : row.values) {
                if (earlier.key == value->key) {
                    problem("\"" + value->key + "\" is given twice");
                    good = false;
                }
            }
            row.values.push_back(*value);
        }
        const auto [known, added] = portLines.emplace(DeviceOf(row.port), record.line);
        if (!added) {
            problem("the port " + row.port + " is already used on line " +
                    std::to_string(known->second));
            good = false;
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
