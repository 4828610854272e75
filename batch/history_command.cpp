#include "batch/history_command.h"

#include <sstream>
#include <vector>

#include "batch/json_text.h"
#include "batch/show_diff.h"
#include "files/config_history.h"

namespace {

// "read", or "read, before a write at TIME" once writes followed it.
std::string ReasonText(const HistoryEntry& entry, bool utc) {
    std::string text(HistoryReasonText(entry.reason));
    if (entry.beforeWrite && entry.reason != HistoryReason::BEFORE_WRITE) {
        text += ", before a write";
    }
    if (entry.beforeWrite) {
        text += " at " + HistoryTimeText(*entry.beforeWrite, utc);
    }
    return text;
}

int SetComment(const BatchOptions& options, std::ostream& err) {
    std::string problem;
    if (!SetHistoryComment(HistoryFolder(), options.commentId, options.comment, problem)) {
        err << "m3q27-config: " << problem << "; \"m3q27-config history\" lists the IDs\n";
        err.flush();
        return 2;
    }
    err << "m3q27-config: "
        << (options.comment.empty() ? "removed the comment of " : "kept the comment with ")
        << options.commentId << '\n';
    err.flush();
    return 0;
}

}  // namespace

int RunHistory(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.commentId.empty()) {
        return SetComment(options, err);
    }
    const std::string folder = HistoryFolder();
    const std::vector<HistoryEntry> entries = ListHistory(folder, options.terminal);
    if (!options.json && entries.empty()) {
        err << "m3q27-config: no readouts are stored"
            << (options.terminal.empty() ? "" : " of " + options.terminal) << " in " << folder
            << '\n';
        err.flush();
        return 0;
    }
    const bool utc = options.utc;
    std::ostringstream text;
    if (options.json) {
        text << "{\"folder\": " << JsonString(folder) << ", \"readouts\": [";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const HistoryEntry& entry = entries[i];
            text << (i == 0 ? "\n" : ",\n") << "  {\"id\": " << JsonString(entry.id)
                 << ", \"time\": " << JsonString(HistoryTimeText(entry.time, utc))
                 << ", \"terminal\": " << JsonString(entry.terminal)
                 << ", \"path\": " << JsonString(entry.path)
                 << ", \"reason\": " << JsonString(HistoryReasonText(entry.reason))
                 << ", \"last_seen\": " << JsonString(HistoryTimeText(entry.lastSeen, utc))
                 << ", \"before_write\": "
                 << (entry.beforeWrite ? JsonString(HistoryTimeText(*entry.beforeWrite, utc))
                                       : std::string("null"))
                 << ", \"comment\": " << JsonString(entry.comment) << "}";
        }
        text << (entries.empty() ? "" : "\n") << "]}\n";
    } else {
        // An entry a line: when taken, whose, why, when last seen, where, and the comment.
        for (const HistoryEntry& entry : entries) {
            text << HistoryTimeText(entry.time, utc) << "  " << entry.terminal << "  "
                 << ReasonText(entry, utc);
            if (entry.lastSeen != entry.time) {
                text << "  last seen " << HistoryTimeText(entry.lastSeen, utc);
            }
            text << "  " << entry.path;
            if (!entry.comment.empty()) {
                text << "  # " << LineValue(entry.comment, true);
            }
            text << '\n';
        }
    }
    return WriteOutput(out, text.str(), err) ? 0 : 2;
}

std::optional<HistoryEntry> HistoryEntryFor(const BatchOptions& options, std::string& problem) {
    const std::string folder = HistoryFolder();
    if (auto entry = FindHistoryEntry(folder, options.fromHistory, options.terminal)) {
        return entry;
    }
    problem =
        "no stored readout \"" + options.fromHistory + "\"" +
        (options.terminal.empty() ? "" : " of the terminal " + options.terminal) + " in " + folder +
        (options.fromHistory == "before-last-write" ? " (no readout was kept before a write yet)"
                                                    : "") +
        "; \"m3q27-config history\" lists them";
    return std::nullopt;
}
