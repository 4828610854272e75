/*
 * Prints the stored readouts as lines or JSON, and finds the one that apply is to restore. Both
 * functions ask for the history folder anew and pass on options.terminal as the filter, so they
 * look in the same place.
 */
#include "batch/history_command.h"

#include <sstream>
#include <vector>

#include "batch/json_text.h"
#include "batch/show_diff.h"
#include "files/config_history.h"

int RunHistory(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    const std::string folder = HistoryFolder();
    const std::vector<HistoryEntry> entries = ListHistory(folder, options.terminal);
    // An empty history is a message on err, leaving out untouched. With --json the reader still
    // gets an object, with an empty "readouts" array.
    if (!options.json && entries.empty()) {
        err << "m3q27-config: no readouts are stored"
            << (options.terminal.empty() ? "" : " of " + options.terminal) << " in " << folder
            << '\n';
        err.flush();
        return 0;
    }
    // The text is built whole and written in one go, so a single result from WriteOutput decides
    // between status 0 and 2.
    std::ostringstream text;
    if (options.json) {
        text << "{\"folder\": " << JsonString(folder) << ", \"readouts\": [";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const HistoryEntry& entry = entries[i];
            text << (i == 0 ? "\n" : ",\n") << "  {\"id\": " << JsonString(entry.id)
                 << ", \"time\": " << JsonString(entry.timeText)
                 << ", \"terminal\": " << JsonString(entry.terminal)
                 << ", \"path\": " << JsonString(entry.path) << "}";
        }
        text << (entries.empty() ? "" : "\n") << "]}\n";
    } else {
        for (const HistoryEntry& entry : entries) {
            text << entry.timeText << "  " << entry.terminal << "  " << entry.path << '\n';
        }
    }
    return WriteOutput(out, text.str(), err) ? 0 : 2;
}

std::optional<HistoryEntry> HistoryEntryFor(const BatchOptions& options, std::string& problem) {
    const std::string folder = HistoryFolder();
    if (auto entry = FindHistoryEntry(folder, options.fromHistory, options.terminal)) {
        return entry;
    }
    problem = "no stored readout \"" + options.fromHistory + "\"" +
              (options.terminal.empty() ? "" : " of the terminal " + options.terminal) + " in " +
              folder + "; \"m3q27-config history\" lists them";
    return std::nullopt;
}
