#include "ui/history_choice.h"

#include "files/config_file.h"
#include "files/config_history.h"
#include "model/readout_parse.h"

namespace {

std::string ReasonText(const HistoryEntry& entry, const HistoryReasonTexts& texts) {
    std::string text;
    switch (entry.reason) {
        case HistoryReason::READ:
            text = texts.read;
            break;
        case HistoryReason::BEFORE_WRITE:
            text = texts.beforeWrite;
            break;
        case HistoryReason::AFTER_WRITE:
            text = texts.afterWrite;
            break;
        case HistoryReason::RESTORE:
            text = texts.restore;
            break;
        case HistoryReason::NOT_RECORDED:
            text = texts.notRecorded;
            break;
    }
    if (entry.beforeWrite) {
        text += ", " + texts.beforeWriteAt + " " + HistoryTimeText(*entry.beforeWrite, false);
    }
    return text;
}

}  // namespace

std::vector<dui::HistoryChoiceRow> HistoryChoiceRows(const std::string& folder,
                                                     const std::string& connected,
                                                     const HistoryReasonTexts& texts) {
    const std::vector<HistoryEntry> entries = ListHistory(folder);
    std::vector<const HistoryEntry*> order;
    order.reserve(entries.size());
    const HistoryEntry* rollback =
        connected.empty() ? nullptr : BeforeLastWrite(entries, connected);
    if (rollback != nullptr) {
        order.push_back(rollback);
    }
    for (const bool own : {true, false}) {
        for (const HistoryEntry& entry : entries) {
            if ((!connected.empty() && entry.terminal == connected) == own && &entry != rollback) {
                order.push_back(&entry);
            }
        }
    }
    std::vector<dui::HistoryChoiceRow> rows;
    rows.reserve(order.size());
    for (const HistoryEntry* entry : order) {
        dui::HistoryChoiceRow row;
        row.time = HistoryTimeText(entry->time, false);
        row.terminal = entry->terminal;
        row.path = entry->path;
        row.connected = !connected.empty() && entry->terminal == connected;
        row.reason = ReasonText(*entry, texts);
        row.comment = entry->comment;
        row.id = entry->id;
        rows.push_back(std::move(row));
    }
    return rows;
}

int HistoryDifferences(const ParameterTable& now, const std::string& path) {
    const std::optional<std::string> listing = ReadConfigurationFile(path);
    if (!listing) {
        return -1;
    }
    ParameterTable kept = now;
    int differences = 0;
    for (const std::string& key : parseReadout(kept, *listing)) {
        const ParamSpec* current = now.findRow(key);
        differences += current != nullptr && current->value != kept.findRow(key)->value ? 1 : 0;
    }
    return differences;
}
