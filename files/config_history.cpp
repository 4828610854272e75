#include "files/config_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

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

constexpr std::string_view INDEX_NAME = "index.tsv";
constexpr std::string_view INDEX_HEADER = "# m3q27-config history index 1";

// What the index holds of one entry.
struct EntryNotes {
    HistoryReason reason = HistoryReason::NOT_RECORDED;
    long long lastSeenMs = 0;
    long long beforeWriteMs = 0;
    std::string comment;
};
using Index = std::unordered_map<std::string, EntryNotes>;

constexpr std::pair<HistoryReason, std::string_view> REASON_KEYS[] = {
    {HistoryReason::READ, "read"},
    {HistoryReason::BEFORE_WRITE, "before-write"},
    {HistoryReason::AFTER_WRITE, "after-write"},
    {HistoryReason::RESTORE, "restore"},
};

std::string_view ReasonKey(HistoryReason reason) {
    for (const auto& [value, key] : REASON_KEYS) {
        if (value == reason) {
            return key;
        }
    }
    return "-";
}

HistoryReason ReasonOfKey(std::string_view key) {
    for (const auto& [value, text] : REASON_KEYS) {
        if (text == key) {
            return value;
        }
    }
    return HistoryReason::NOT_RECORDED;
}

long long MillisOf(HistoryClock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

HistoryClock::time_point TimeOfMillis(long long ms) {
    return HistoryClock::time_point(std::chrono::milliseconds(ms));
}

// A comment stays on its line: tabs and line breaks become blanks.
std::string OneLine(std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return line;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) {
            return fields;
        }
        at = tab + 1;
    }
}

long long NumberOf(std::string_view text) {
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 1'000'000'000'000'000LL) {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// The index as it is on the disk; empty when there is none. A line that cannot be read is
// left out: the entry then reads as one of an earlier version.
Index ReadIndex(const std::string& folder) {
    Index index;
    std::FILE* file = std::fopen((folder + "/" + std::string(INDEX_NAME)).c_str(), "re");
    if (file == nullptr) {
        return index;
    }
    std::string text;
    char buffer[65536];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(file);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < 5 || fields[0].empty()) {
            continue;
        }
        EntryNotes notes{ReasonOfKey(fields[1]), NumberOf(fields[2]), NumberOf(fields[3]),
                         std::string(fields[4])};
        index[std::string(fields[0])] = std::move(notes);
    }
    return index;
}

// Replaces the index with `index`, leaving out the entries whose files are gone.
bool WriteIndex(const std::string& folder, const Index& index, std::string& problem) {
    std::vector<const Index::value_type*> lines;
    lines.reserve(index.size());
    for (const auto& line : index) {
        lines.push_back(&line);
    }
    std::sort(lines.begin(), lines.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string text = std::string(INDEX_HEADER) + "\n";
    for (const auto* line : lines) {
        const EntryNotes& notes = line->second;
        text += line->first + "\t" + std::string(ReasonKey(notes.reason)) + "\t" +
                std::to_string(notes.lastSeenMs) + "\t" + std::to_string(notes.beforeWriteMs) +
                "\t" + notes.comment + "\n";
    }
    const FileResult written = WriteFileReplacing(folder + "/" + std::string(INDEX_NAME), text);
    if (!written.ok) {
        problem = folder + "/" + std::string(INDEX_NAME) + ": " + written.reason;
    }
    return written.ok;
}

// The folder's lock, held while the object lives. Taken only by those that change the folder.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Makes the folder (its parents as usual, itself readable by its owner only: it holds the
// terminals' passwords) and tightens an existing one that others could read.
std::optional<std::string> MakeFolder(const std::string& folder) {
    std::error_code error;
    const fs::path path(folder);
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
    }
    if (!error && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::error_code(errno, std::generic_category());
    }
    struct stat info {};
    if (!error && ::stat(folder.c_str(), &info) != 0) {
        error = std::error_code(errno, std::generic_category());
    }
    if (!error && !S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        return "cannot make the folder " + folder + ": " + error.message();
    }
    if ((info.st_mode & 077) != 0) {
        (void)::chmod(folder.c_str(), info.st_mode & 0700);
    }
    return std::nullopt;
}

// Writes the file under a name no other file has: the text goes to a temporary file first,
// which is then hard-linked to the name, a step that fails rather than replace a file that
// another program made in the meantime; the next "~N" is tried then.
HistoryStoreResult CreateUnique(const std::string& base, std::string_view listing) {
    HistoryStoreResult result;
    std::string temporary = base + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        result.reason = base + std::string(EXTENSION) + ": " + FileErrorReason(errno);
        return result;
    }
    const bool written = WriteAllTo(fd, EncodeConfigurationText(listing)) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        result.reason = base + std::string(EXTENSION) + ": " + FileErrorReason(writeError);
        return result;
    }
    for (int copy = 1; copy < 10000; ++copy) {
        const std::string path =
            base + (copy == 1 ? "" : "~" + std::to_string(copy)) + std::string(EXTENSION);
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            result.ok = true;
            result.path = path;
            break;
        }
        if (errno != EEXIST) {
            result.reason = path + ": " + FileErrorReason(errno);
            break;
        }
    }
    if (!result.ok && result.reason.empty()) {
        result.reason = base + std::string(EXTENSION) + ": every name of this millisecond is taken";
    }
    ::unlink(temporary.c_str());
    result.added = result.ok;
    return result;
}

void ApplyNotes(HistoryEntry& entry, const Index& index) {
    entry.lastSeen = entry.time;
    if (const auto found = index.find(entry.id); found != index.end()) {
        const EntryNotes& notes = found->second;
        entry.reason = notes.reason;
        if (notes.lastSeenMs > 0) {
            entry.lastSeen = TimeOfMillis(notes.lastSeenMs);
        }
        if (notes.beforeWriteMs > 0) {
            entry.beforeWrite = TimeOfMillis(notes.beforeWriteMs);
        }
        entry.comment = notes.comment;
    }
}

std::vector<HistoryEntry> ListFiles(const std::string& folder, std::string_view terminal) {
    std::vector<HistoryEntry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        if (auto entry = EntryOf(it->path());
            entry && (terminal.empty() || entry->terminal == terminal)) {
            entries.push_back(std::move(*entry));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
    return entries;
}

std::vector<HistoryEntry> ListWithNotes(const std::string& folder, const Index& index,
                                        std::string_view terminal) {
    std::vector<HistoryEntry> entries = ListFiles(folder, terminal);
    for (HistoryEntry& entry : entries) {
        ApplyNotes(entry, index);
    }
    return entries;
}

// Index lines whose files are gone (removed by hand) are dropped when the index is written;
// `entries` is the folder's listing, when at hand.
void DropMissing(const std::string& folder, Index& index,
                 const std::vector<HistoryEntry>* entries = nullptr) {
    std::vector<HistoryEntry> listed;
    if (entries == nullptr) {
        listed = ListFiles(folder, {});
        entries = &listed;
    }
    std::set<std::string, std::less<>> ids;
    for (const HistoryEntry& entry : *entries) {
        ids.insert(entry.id);
    }
    std::erase_if(index, [&ids](const auto& line) { return !ids.contains(line.first); });
}

// Also drops the index lines of files that are gone.
int Prune(const std::string& folder, Index& index, HistoryClock::time_point now,
          const HistoryLimits& limits, const std::vector<HistoryEntry>& entries) {
    // Each terminal's readout before its last write, which is what a rollback needs most.
    std::map<std::string, const HistoryEntry*> protectedOf;
    for (const HistoryEntry& entry : entries) {
        if (entry.beforeWrite && (protectedOf[entry.terminal] == nullptr ||
                                  *entry.beforeWrite > *protectedOf[entry.terminal]->beforeWrite)) {
            protectedOf[entry.terminal] = &entry;
        }
    }
    int removed = 0;
    std::map<std::string, int> kept;
    for (const HistoryEntry& entry : entries) {
        const bool tooOld =
            limits.maxAgeDays > 0 && now - entry.time > std::chrono::hours(24) * limits.maxAgeDays;
        const bool tooMany =
            limits.maxPerTerminal > 0 && kept[entry.terminal] >= limits.maxPerTerminal;
        if ((tooOld || tooMany) && protectedOf[entry.terminal] != &entry) {
            std::error_code error;
            if (fs::remove(entry.path, error)) {
                ++removed;
                index.erase(entry.id);
            }
        } else {
            ++kept[entry.terminal];
        }
    }
    DropMissing(folder, index, &entries);
    return removed;
}

}  // namespace

std::string_view HistoryReasonText(HistoryReason reason) {
    switch (reason) {
        case HistoryReason::READ:
            return "read";
        case HistoryReason::BEFORE_WRITE:
            return "before a write";
        case HistoryReason::AFTER_WRITE:
            return "after a write";
        case HistoryReason::RESTORE:
            return "restore";
        case HistoryReason::NOT_RECORDED:
            break;
    }
    return "not recorded";
}

std::string HistoryTimeText(HistoryClock::time_point time, bool utc) {
    const std::time_t seconds = HistoryClock::to_time_t(time);
    std::tm parts{};
    if (utc) {
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    char text[80];
    const std::size_t length = std::strftime(
        text, sizeof text, utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S %Z", &parts);
    return std::string(text, length);
}

bool SameReadout(std::string_view a, std::string_view b) {
    ParameterTable first = MakeTerminalParameterTable();
    ParameterTable second = first;
    const KeySet listedA = parseReadout(first, a);
    const KeySet listedB = parseReadout(second, b);
    if (listedA.empty() && listedB.empty()) {
        return DecodeConfigurationText(EncodeConfigurationText(a)) ==
               DecodeConfigurationText(EncodeConfigurationText(b));
    }
    if (listedA != listedB) {
        return false;
    }
    for (const std::string& key : listedA) {
        if (first.findRow(key)->value != second.findRow(key)->value) {
            return false;
        }
    }
    return true;
}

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
                                const HistoryLimits& limits, HistoryReason reason) {
    HistoryStoreResult result;
    if (folder.empty()) {
        result.reason = "no home folder is known for the history";
        return result;
    }
    if (const std::optional<std::string> problem = MakeFolder(folder)) {
        result.reason = *problem;
        return result;
    }
    const std::string name = Sanitized(terminal);
    const FolderLock lock(folder);
    Index index = ReadIndex(folder);
    // One listing of the folder serves the comparison and the pruning.
    std::vector<HistoryEntry> all = ListWithNotes(folder, index, {});
    std::vector<HistoryEntry> own;
    if (const auto newest = std::find_if(
            all.begin(), all.end(), [&name](const HistoryEntry& e) { return e.terminal == name; });
        newest != all.end()) {
        own.push_back(*newest);
    }
    if (!own.empty()) {
        const std::optional<std::string> newest = ReadConfigurationFile(own.front().path);
        if (newest &&
            SameReadout(*newest, DecodeConfigurationText(EncodeConfigurationText(listing)))) {
            EntryNotes& notes = index[own.front().id];
            notes.reason = own.front().reason;
            notes.comment = own.front().comment;
            notes.beforeWriteMs =
                reason == HistoryReason::BEFORE_WRITE
                    ? MillisOf(now)
                    : (own.front().beforeWrite ? MillisOf(*own.front().beforeWrite) : 0);
            notes.lastSeenMs = std::max(MillisOf(now), MillisOf(own.front().lastSeen));
            DropMissing(folder, index, &all);
            if (!WriteIndex(folder, index, result.reason)) {
                return result;
            }
            result.ok = true;
            result.path = own.front().path;
            return result;
        }
    }
    result = CreateUnique(folder + "/" + TimeStamp(now) + "_" + name, listing);
    if (!result.ok) {
        return result;
    }
    const std::string id = fs::path(result.path).stem().string();
    index[id] = EntryNotes{
        reason, MillisOf(now), reason == HistoryReason::BEFORE_WRITE ? MillisOf(now) : 0, {}};
    if (std::optional<HistoryEntry> added = EntryOf(result.path)) {
        ApplyNotes(*added, index);
        all.insert(std::upper_bound(
                       all.begin(), all.end(), *added,
                       [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; }),
                   std::move(*added));
    }
    (void)Prune(folder, index, now, limits, all);
    std::string problem;
    if (!WriteIndex(folder, index, problem)) {
        // The readout itself is kept; only why it was taken is not.
        result.reason = problem;
    }
    return result;
}

bool MarkBeforeWrite(const std::string& folder, const std::string& path,
                     HistoryClock::time_point now, std::string& problem) {
    const FolderLock lock(folder);
    Index index = ReadIndex(folder);
    const std::string id = fs::path(path).stem().string();
    std::error_code error;
    if (!fs::exists(path, error)) {
        problem = path + ": the kept readout is gone";
        return false;
    }
    EntryNotes& notes = index[id];
    if (notes.lastSeenMs == 0) {
        // An entry of an earlier version: its own time, as the index does not know it.
        if (const auto entry = EntryOf(path)) {
            notes.lastSeenMs = MillisOf(entry->time);
        }
    }
    notes.beforeWriteMs = MillisOf(now);
    DropMissing(folder, index);
    return WriteIndex(folder, index, problem);
}

bool SetHistoryComment(const std::string& folder, std::string_view id, std::string_view comment,
                       std::string& problem) {
    const std::optional<HistoryEntry> entry = FindHistoryEntry(folder, id);
    if (!entry) {
        problem = "no stored readout \"" + std::string(id) + "\" in " + folder;
        return false;
    }
    const FolderLock lock(folder);
    Index index = ReadIndex(folder);
    EntryNotes& notes = index[entry->id];
    notes.reason = entry->reason;
    notes.lastSeenMs = MillisOf(entry->lastSeen);
    notes.beforeWriteMs = entry->beforeWrite ? MillisOf(*entry->beforeWrite) : 0;
    notes.comment = OneLine(comment);
    DropMissing(folder, index);
    return WriteIndex(folder, index, problem);
}

std::vector<HistoryEntry> ListHistory(const std::string& folder, std::string_view terminal) {
    return ListWithNotes(folder, ReadIndex(folder), terminal);
}

int PruneHistory(const std::string& folder, HistoryClock::time_point now,
                 const HistoryLimits& limits) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return 0;
    }
    const FolderLock lock(folder);
    Index index = ReadIndex(folder);
    const int removed = Prune(folder, index, now, limits, ListWithNotes(folder, index, {}));
    if (removed > 0) {
        std::string problem;
        (void)WriteIndex(folder, index, problem);
    }
    return removed;
}

const HistoryEntry* BeforeLastWrite(const std::vector<HistoryEntry>& entries,
                                    std::string_view terminal) {
    const HistoryEntry* last = nullptr;
    for (const HistoryEntry& entry : entries) {
        if (entry.beforeWrite && (terminal.empty() || entry.terminal == terminal) &&
            (last == nullptr || *entry.beforeWrite > *last->beforeWrite)) {
            last = &entry;
        }
    }
    return last;
}

std::optional<HistoryEntry> FindHistoryEntry(const std::string& folder, std::string_view id,
                                             std::string_view terminal) {
    const std::vector<HistoryEntry> entries = ListHistory(folder, terminal);
    if (id == "latest") {
        if (entries.empty()) {
            return std::nullopt;
        }
        return entries.front();
    }
    if (id == "before-last-write") {
        if (const HistoryEntry* last = BeforeLastWrite(entries)) {
            return *last;
        }
        return std::nullopt;
    }
    for (const HistoryEntry& entry : entries) {
        if (entry.id == id || entry.id + std::string(EXTENSION) == id) {
            return entry;
        }
    }
    return std::nullopt;
}
