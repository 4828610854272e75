/*
 * Reads saved configuration files into key and value lists, and prints one list or the differences
 * between two. ReadListingFile is the way in for both commands: it gives either the parameters or
 * one error sentence, and a command that gets an error prints it and returns 2. Otherwise the
 * command builds its whole output in memory and passes it to WriteOutput, so that a failed write
 * turns into exit status 2 as well. ParametersNotReadBack works the other way round and searches
 * the raw file for labels that such a reading did not yield.
 */
#include "batch/show_diff.h"

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "batch/json_text.h"
#include "files/config_file.h"
#include "files/config_flows.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"

namespace {

constexpr std::string_view PROGRAM = "m3q27-config: ";

std::string JsonKeyValue(const std::string& key, const std::string& value) {
    return "{" + JsonTextField("key", key) + ", " + JsonTextField("value", value) + "}";
}

// A copy that owns its strings, sorted by key: RunDiff keeps pointers into two of these maps, so
// they must live as long as its list of differences.
std::map<std::string, std::string, std::less<>> AsMap(const FileParameters& parameters) {
    return {parameters.begin(), parameters.end()};
}

// True when `listing` names the row labelled `label`. A label that starts a line ("\r\n...")
// is named as well when blanks come between the line end and it: the NULs a terminal sends
// after its line ends, kept as blanks, which the load's parse does not read past.
bool NamesLabel(std::string_view listing, std::string_view label) {
    if (listing.find(label) != std::string_view::npos) {
        return true;
    }
    constexpr std::string_view LINE_END = "\r\n";
    // A label without a leading line end has only the exact match above; the tolerant search below
    // needs a line start to hold on to.
    if (!label.starts_with(LINE_END)) {
        return false;
    }
    const std::string_view name = label.substr(LINE_END.size());
    // Each place where the bare name stands is tried, since an earlier one may lie in the middle
    // of a line. Example: in "\r\n", NUL, blank, "Name:" the name is found at 4, the walk back
    // stops at 2, and the LF at 1 makes it a match.
    for (std::size_t at = listing.find(name); at != std::string_view::npos;
         at = listing.find(name, at + 1)) {
        std::size_t before = at;
        while (before > 0 && (listing[before - 1] == ' ' || listing[before - 1] == '\0')) {
            --before;
        }
        // Only a real line end counts: a name that reaches the very start of the listing, or
        // follows other text, is not a match.
        if (before > 0 && (listing[before - 1] == '\n' || listing[before - 1] == '\r')) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool FinishOutput(std::ostream& out, std::ostream& err, int knownError) {
    // Cleared first, so that a nonzero errno after the flush comes from this flush and not from
    // some older call.
    errno = 0;
    out.flush();
    // The stream's state also remembers failures of earlier writes, so this one test covers
    // everything sent to it so far.
    if (!out) {
        const int error = knownError != 0 ? knownError : errno;
        err << PROGRAM << "cannot write the standard output"
            << (error == EPIPE ? std::string(": its reader has gone (pipe closed)")
                : error != 0   ? ": " + FileErrorReason(error)
                               : std::string())
            << "; what was written is incomplete\n";
        err.flush();
        return false;
    }
    return true;
}

bool WriteOutput(std::ostream& target, const std::string& text, std::ostream& err) {
    errno = 0;
    target << text;
    // The errno of the write is taken while the argument is evaluated, before FinishOutput sets
    // errno back to 0.
    return FinishOutput(target, err, target ? 0 : errno);
}

// Sets either `parameters` or `error`. The checks go from the file to its content: unreadable, no
// start of a listing, no parameter line; the first that fails gives the sentence.
ListingFile ReadListingFile(const std::string& path) {
    ListingFile result;
    std::string reason;
    const std::optional<std::string> text = ReadConfigurationFile(path, &reason);
    if (!text) {
        result.error = "cannot read " + path + ": " + reason;
        return result;
    }
    if (text->find(READOUT_START) == std::string::npos) {
        result.error = path + " holds no settings listing (no \"" + std::string(READOUT_START) +
                       "\" within its first " + std::to_string(CONFIG_READ_MAX) +
                       " characters); is it a configuration file saved from a terminal?";
        return result;
    }
    ParameterTable table = MakeTerminalParameterTable();
    // The set of keys decides which rows count, not their values: after the parse an empty value
    // could stand for a line the file holds empty or for one it lacks.
    const KeySet keys = KeysInListing(table, *text);
    parseReadout(table, *text);
    FileParameters parameters;
    for (const auto& [key, row] : table) {
        if (keys.contains(key)) {
            parameters.emplace_back(key, row.value);
        }
    }
    if (parameters.empty()) {
        // What the program's own saves never look like: most often a listing whose line ends
        // lost their CR on the way.
        result.error = path + " holds no parameter line that the program can read; a saved " +
                       "configuration file ends each line with CR CR LF";
        return result;
    }
    result.parameters = std::move(parameters);
    return result;
}

// Compares labels, not values. A file that cannot be opened gives no bytes and so an empty result,
// the same as when nothing is missing.
std::vector<std::string> ParametersNotReadBack(const std::string& path,
                                               const FileParameters& readBack) {
    // The whole file, not only what a load reads; a backup is at most about 32 KB.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char chunk[4096];
    while (in && bytes.size() < (1U << 20)) {
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells what arrived. A file of 10000 bytes comes as 4096, 4096 and 1808, and then the
        // loop ends.
        in.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    const std::string text = DecodeConfigurationText(bytes, bytes.size());
    const std::size_t start = text.find(READOUT_START);
    // Text before the start of the listing does not count as naming a label; without a start the
    // whole text is searched. The view points into `text`, which has to stay unchanged while it is
    // used.
    const std::string_view listing =
        std::string_view(text).substr(start == std::string::npos ? 0 : start);
    const auto back = AsMap(readBack);
    std::vector<std::string> missing;
    for (const auto& [key, row] : MakeTerminalParameterTable()) {
        // Rows without a label are passed over, because an empty string is found in any text and
        // they would all be reported.
        if (!row.label.empty() && NamesLabel(listing, row.label) && !back.contains(key)) {
            missing.push_back(key);
        }
    }
    return missing;
}

std::string LineValue(std::string_view value, bool forTerminal) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Plain char may be signed: a GBK byte such as 0xC4 would then be negative, pass the test
        // for < 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\0') {
            out += "\\0";
        } else if (forTerminal && c != '\t' && (byte < 0x20 || byte == 0x7f)) {
            out += "\\x";
            // High half first: ESC (0x1b) gives digits 1 and b, so \x1b.
            out += HEX[byte >> 4];
            out += HEX[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

int RunShow(const BatchOptions& options, std::ostream& target, std::ostream& err,
            bool outIsTerminal) {
    // Nothing reaches `target` until the text is complete, so a file that cannot be used leaves
    // the output empty.
    std::ostringstream out;
    const std::string& path = options.files.at(0);
    const ListingFile file = ReadListingFile(path);
    if (!file.parameters) {
        err << PROGRAM << file.error << '\n';
        return 2;
    }
    if (options.json) {
        out << "{" << JsonTextField("file", path) << ", \"parameters\": [";
        // The separator goes before each entry and gains its comma after the first, so no comma
        // trails the last one.
        const char* separator = "\n  ";
        for (const auto& [key, value] : *file.parameters) {
            out << separator << JsonKeyValue(key, value);
            separator = ",\n  ";
        }
        out << (file.parameters->empty() ? "]}\n" : "\n]}\n");
    } else {
        for (const auto& [key, value] : *file.parameters) {
            out << key << " = " << LineValue(value, outIsTerminal) << '\n';
        }
    }
    return WriteOutput(target, out.str(), err) ? 0 : 2;
}

int RunDiff(const BatchOptions& options, std::ostream& target, std::ostream& err,
            bool outIsTerminal) {
    std::ostringstream out;
    const std::string& firstPath = options.files.at(0);
    const std::string& secondPath = options.files.at(1);
    // Both files are read before either result is tested, so that one run names both when both are
    // unusable.
    const ListingFile first = ReadListingFile(firstPath);
    const ListingFile second = ReadListingFile(secondPath);
    if (!first.parameters || !second.parameters) {
        for (const ListingFile* file : {&first, &second}) {
            if (!file->parameters) {
                err << PROGRAM << file->error << '\n';
            }
        }
        return 2;
    }
    const auto a = AsMap(*first.parameters);
    const auto b = AsMap(*second.parameters);

    // The pointers lead into the maps `a` and `b`; null means that this file does not hold the
    // key.
    struct Difference {
        std::string key;
        const std::string* first;
        const std::string* second;
    };
    std::vector<Difference> differences;
    // Both maps are in key order: a merge walk keeps the output in it.
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() || j != b.end()) {
        // The end tests come before the keys are compared, so an end iterator is not dereferenced.
        // With keys A, C against B, C: A is only in the first, B only in the second, then C meets
        // C, the values are compared and both sides advance.
        if (j == b.end() || (i != a.end() && i->first < j->first)) {
            differences.push_back({i->first, &i->second, nullptr});
            ++i;
        } else if (i == a.end() || j->first < i->first) {
            differences.push_back({j->first, nullptr, &j->second});
            ++j;
        } else {
            if (i->second != j->second) {
                differences.push_back({i->first, &i->second, &j->second});
            }
            ++i;
            ++j;
        }
    }

    if (options.json) {
        // A missing parameter becomes null and an empty one an object with an empty value, so a
        // reader can tell them apart.
        const auto side = [](const std::string* value) {
            return value == nullptr ? std::string("null")
                                    : "{" + JsonTextField("value", *value) + "}";
        };
        out << "{\"files\": [" << JsonString(firstPath) << ", " << JsonString(secondPath)
            << "], \"same\": " << (differences.empty() ? "true" : "false")
            << ", \"differences\": [";
        const char* separator = "\n  ";
        for (const Difference& d : differences) {
            out << separator << "{" << JsonTextField("key", d.key)
                << ", \"first\": " << side(d.first) << ", \"second\": " << side(d.second) << "}";
            separator = ",\n  ";
        }
        out << (differences.empty() ? "]}\n" : "\n]}\n");
    } else if (!differences.empty()) {
        // The file names are printed only above a difference: in text form equal files print
        // nothing, while the JSON object is written either way.
        out << "--- " << firstPath << "\n+++ " << secondPath << '\n';
        for (const Difference& d : differences) {
            if (d.first != nullptr) {
                out << "- " << d.key << " = " << LineValue(*d.first, outIsTerminal) << '\n';
            }
            if (d.second != nullptr) {
                out << "+ " << d.key << " = " << LineValue(*d.second, outIsTerminal) << '\n';
            }
        }
    }
    // A failed write outranks the result of the comparison, so incomplete output does not come
    // with status 0 or 1.
    if (!WriteOutput(target, out.str(), err)) {
        return 2;
    }
    return differences.empty() ? 0 : 1;
}
