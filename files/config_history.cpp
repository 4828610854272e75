/*
 * Keeps readouts as files whose names carry the bookkeeping: a UTC stamp, the terminal and, for a
 * copy, a count. Storing picks a free name, writes the listing and then prunes. Listing parses
 * each name back into an entry and sorts the entries newest first, and both pruning and lookup
 * depend on that order. No list is held between calls, so each call works from the folder as it
 * stands.
 */
#include "files/config_history.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include "model/readout_parse.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view EXTENSION = ".cfg";
// "YYYYMMDD-HHMMSS-mmm"
constexpr std::size_t TIME_LENGTH = 19;

// Works byte by byte, so a UTF-8 character of three bytes becomes three underscores. A '~' is
// replaced too, which leaves that sign free to mark the copy count in a file name.
std::string Sanitized(std::string_view value) {
    std::string text;
    for (const char c : value) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
        text += safe ? c : '_';
    }
    // Leading dots would hide the file; a long value would make a name too long to create.
    while (!text.empty() && text.front() == '.') {
        // One replacement ends the loop, because the front is then '_': "..x" becomes "_.x".
        text.front() = '_';
    }
    // The text is plain ASCII by now, so the cut cannot split a character.
    if (text.size() > 64) {
        text.resize(64);
    }
    return text.empty() ? std::string("unknown") : text;
}

// A missing row and an empty value give the same "unknown", so both halves are present: a type
// "A/1" without an ID gives "A_1-unknown".
std::string IdentityOf(const ParamSpec* type, const ParamSpec* id) {
    return Sanitized(type != nullptr ? type->value : "") + "-" +
           Sanitized(id != nullptr ? id->value : "");
}

// The zero padding gives fixed positions, which EntryOf reads back and which make text order equal
// time order. For example, 1005 ms after the epoch gives "19700101-000001-005".
std::string TimeStamp(HistoryClock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms.count() % 1000));
    return text;
}

// The check is needed because atoi would also take signs and leading spaces. An empty text passes,
// but the callers hand in slices of fixed length.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entry of a file name, or nothing for a name that is not a readout's.
std::optional<HistoryEntry> EntryOf(const fs::path& path) {
    const std::string name = path.filename().string();
    // The length test has to come first, since it makes the indexes 8, 15 and 19 valid. A name
    // needs more than 19 + 1 + 4 = 24 characters, so at least one is left for the terminal.
    if (name.size() <= TIME_LENGTH + 1 + EXTENSION.size() ||
        name.compare(name.size() - EXTENSION.size(), EXTENSION.size(), EXTENSION) != 0 ||
        name[TIME_LENGTH] != '_' || name[8] != '-' || name[15] != '-') {
        return std::nullopt;
    }
    const std::string_view stamp(name.data(), TIME_LENGTH);
    if (!AllDigits(stamp.substr(0, 8)) || !AllDigits(stamp.substr(9, 6)) ||
        !AllDigits(stamp.substr(16, 3))) {
        return std::nullopt;
    }
    // The clock counts nanoseconds from 1970 and holds no time past 2262: a year out of this
    // range would overflow it (and a readout of an old year would read as a new one).
    const int year = std::atoi(std::string(stamp.substr(0, 4)).c_str());
    if (year < 1970 || year > 2200) {
        return std::nullopt;
    }
    // The tm fields count years from 1900 and months from 0. timegm carries a day or month that is
    // out of range into the next unit, so digits are enough here.
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = std::atoi(std::string(stamp.substr(4, 2)).c_str()) - 1;
    utc.tm_mday = std::atoi(std::string(stamp.substr(6, 2)).c_str());
    utc.tm_hour = std::atoi(std::string(stamp.substr(9, 2)).c_str());
    utc.tm_min = std::atoi(std::string(stamp.substr(11, 2)).c_str());
    utc.tm_sec = std::atoi(std::string(stamp.substr(13, 2)).c_str());
    const int millis = std::atoi(std::string(stamp.substr(16, 3)).c_str());
    HistoryEntry entry;
    entry.path = path.string();
    entry.id = name.substr(0, name.size() - EXTENSION.size());
    entry.terminal = name.substr(TIME_LENGTH + 1, name.size() - TIME_LENGTH - 1 - EXTENSION.size());
    // A copy made in the same millisecond carries a count after '~'.
    if (const std::size_t tilde = entry.terminal.rfind('~'); tilde != std::string::npos) {
        // Only the terminal loses the count; the ID keeps it, so copies stay distinct while they
        // count as the same terminal.
        entry.terminal.resize(tilde);
    }
    entry.time = HistoryClock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(millis);
    char text[40];
    // The precisions cut the pieces out of the stamp, which has no terminators between them.
    std::snprintf(text, sizeof text, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s UTC", stamp.data(),
                  stamp.data() + 4, stamp.data() + 6, stamp.data() + 9, stamp.data() + 11,
                  stamp.data() + 13);
    entry.timeText = text;
    return entry;
}

}  // namespace

std::string HistoryFolder() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return {};
        }
        base = home + "/.local/share";
    }
    // A base of "/" ends up empty here, and the result is then "/m3q27-config/history".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/m3q27-config/history";
}

std::string TerminalIdentity(const ParameterTable& table) {
    return IdentityOf(table.findRow("Device Type"), table.findRow("Modem'sID number"));
}

// The listing goes into a table of its own, so the device values in use are left alone.
std::string TerminalIdentityOfListing(std::string_view listing) {
    ParameterTable table = MakeTerminalParameterTable();
    (void)parseReadout(table, listing);
    return TerminalIdentity(table);
}

HistoryStoreResult StoreReadout(const std::string& folder, std::string_view listing,
                                const std::string& terminal, HistoryClock::time_point now,
                                const HistoryLimits& limits) {
    HistoryStoreResult result;
    if (folder.empty()) {
        result.reason = "no home folder is known for the history";
        return result;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        result.reason = "cannot make the folder " + folder + ": " + error.message();
        return result;
    }
    const std::string base = folder + "/" + TimeStamp(now) + "_" + Sanitized(terminal);
    std::string path = base + std::string(EXTENSION);
    // The names tried are base.cfg, base~2.cfg, base~3.cfg and so on. If the existence check
    // itself fails, the name is taken as free and the write reports the trouble.
    for (int copy = 2; fs::exists(path, error) && copy < 1000; ++copy) {
        path = base + "~" + std::to_string(copy) + std::string(EXTENSION);
    }
    const FileResult written = writeConfigurationFile(path, listing);
    if (!written.ok) {
        result.reason = path + ": " + written.reason;
        return result;
    }
    // The readout counts as stored from here on. The pruning that follows covers each terminal in
    // the folder, and a failure in it does not change the result.
    result.ok = true;
    result.path = path;
    (void)PruneHistory(folder, now, limits);
    return result;
}

std::vector<HistoryEntry> ListHistory(const std::string& folder, std::string_view terminal) {
    std::vector<HistoryEntry> entries;
    std::error_code error;
    // The error_code forms do not throw, so a missing or unreadable folder gives an empty list.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        if (auto entry = EntryOf(it->path());
            entry && (terminal.empty() || entry->terminal == terminal)) {
            entries.push_back(std::move(*entry));
        }
    }
    // The ID starts with the fixed-width stamp, so descending text order is newest first.
    std::sort(entries.begin(), entries.end(),
              [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
    return entries;
}

// Walks from newest to oldest, so the count for a terminal is that of its newer files already
// kept. With a limit of 2 and five recent files, the first two stay and the other three go.
int PruneHistory(const std::string& folder, HistoryClock::time_point now,
                 const HistoryLimits& limits) {
    int removed = 0;
    std::map<std::string, int> kept;
    for (const HistoryEntry& entry : ListHistory(folder)) {
        const bool tooOld =
            limits.maxAgeDays > 0 && now - entry.time > std::chrono::hours(24) * limits.maxAgeDays;
        const bool tooMany =
            limits.maxPerTerminal > 0 && kept[entry.terminal] >= limits.maxPerTerminal;
        if (tooOld || tooMany) {
            std::error_code error;
            // A file that cannot be removed, or is already gone, is not counted.
            removed += fs::remove(entry.path, error) ? 1 : 0;
        } else {
            ++kept[entry.terminal];
        }
    }
    return removed;
}

// The terminal filter applies before the ID is compared, so the ID of another terminal's readout
// finds nothing.
std::optional<HistoryEntry> FindHistoryEntry(const std::string& folder, std::string_view id,
                                             std::string_view terminal) {
    const std::vector<HistoryEntry> entries = ListHistory(folder, terminal);
    if (id == "latest") {
        if (entries.empty()) {
            return std::nullopt;
        }
        return entries.front();
    }
    for (const HistoryEntry& entry : entries) {
        if (entry.id == id || entry.id + std::string(EXTENSION) == id) {
            return entry;
        }
    }
    return std::nullopt;
}
