#pragma once

// What the review before writing shows: one row per write with the field's page and label as
// the skin of the current language shows them, the terminal's value as last read and the new
// value (drop-down values as their item texts), then the differences that are not written.
//
// Threads: window thread only, like the form and the table it reads.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/form_binding.h"
#include "model/form_view.h"
#include "model/parameter_table.h"
#include "platform/dui/dialog_service.h"
#include "ui/tab_pages.h"

class MessageCatalogue;

namespace dui {
class PaintManager;
}

// A write the gather asks for, and whether it follows from another row's selection.
struct PendingWrite {
    WriteRequest request;
    bool derived = false;
};

// A value as the review shows it, byte for byte: printable text as it is in the language's
// encoding (UTF-8 for 0, GBK or UTF-8 for any other), CR, LF, tab and NUL as \r, \n, \t and
// \0, a backslash doubled, and every other byte that is no character of that encoding as \xNN.
[[nodiscard]] std::string ReviewValueText(std::string_view value, int language);

struct WriteReviewSources {
    const ParameterTable& table;
    const FormBinding& binding;
    const FormView& view;
    const dui::PaintManager& manager;
    const PageList& pages;
    const MessageCatalogue& catalogue;
    int language = 0;
};

// The review of `writes` and `skipped`. The writes named in `retries` (key to the reason the
// last save did not write them) come first, marked with that reason.
[[nodiscard]] dui::WriteReviewRequest BuildWriteReview(
    const WriteReviewSources& sources, const std::vector<PendingWrite>& writes,
    const std::vector<SkippedWrite>& skipped, const std::map<std::string, std::string>& retries);

// Two readouts side by side, as the review names and shows the values: one row for each
// parameter with a label that either listing gives, in key order; `second` null stands for
// the table's device values now.
[[nodiscard]] std::vector<dui::HistoryCompareRow> CompareReadouts(const WriteReviewSources& sources,
                                                                  std::string_view first,
                                                                  const std::string* second);

// The catalogue's text for why a difference is not written.
[[nodiscard]] std::string SkipReasonText(const MessageCatalogue& catalogue, SkipReason reason);
