#pragma once

// What the History dialog lists: the kept readouts in the order it offers them, and the
// number of values in which each differs from the terminal's now. Both read files only and
// run on the dialog's own thread, so that the window opens at once with any history.
//
// Threads: plain functions; any thread. Each works on its own copies.

#include <string>
#include <vector>

#include "model/parameter_table.h"
#include "platform/dui/dialog_service.h"

// The texts of why an entry was kept: for "read", "before a write", "after a write",
// "restore", "not recorded", and the "before a write at" of an entry that writes followed.
struct HistoryReasonTexts {
    std::string read = "read";
    std::string beforeWrite = "before a write";
    std::string afterWrite = "after a write";
    std::string restore = "restore";
    std::string notRecorded = "not recorded";
    std::string beforeWriteAt = "before a write at";
};

// The entries of `folder`: first the readout of `connected` (the connected terminal's
// identity; empty when none is known) from before its last write, then that terminal's other
// readouts, newest first, then the other terminals'. Times in the local time zone.
[[nodiscard]] std::vector<dui::HistoryChoiceRow> HistoryChoiceRows(const std::string& folder,
                                                                   const std::string& connected,
                                                                   const HistoryReasonTexts& texts);

// How many values of the readout at `path` differ from the device values of `now`; negative
// when the file cannot be read.
[[nodiscard]] int HistoryDifferences(const ParameterTable& now, const std::string& path);
