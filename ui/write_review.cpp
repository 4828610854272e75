#include "ui/write_review.h"

#include <algorithm>

#include "model/readout_parse.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "settings/message_catalogue.h"

namespace {

constexpr std::string_view SECTION = "Review";

// Length of the UTF-8 character at `at`, 0 when the bytes there are none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // A plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // This has to come before the loop, which reads the following bytes unchecked: a character cut
    // off at the end of the text gives 0.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong three-byte forms, surrogates and values above U+10FFFF are no characters.
    if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) > 0x9F) ||
        (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) > 0x8F)) {
        return 0;
    }
    return length;
}

// Empty text and plain ASCII count as UTF-8; a single bad sequence rejects the whole text.
bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
        } else if (const std::size_t length = Utf8Length(text, at); length > 0) {
            at += length;
        } else {
            return false;
        }
    }
    return true;
}

// Length of the GBK character at `at`, 0 when the bytes there are none.
std::size_t GbkLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x81 || lead > 0xFE || at + 1 >= text.size()) {
        return 0;
    }
    const auto trail = static_cast<unsigned char>(text[at + 1]);
    // The second byte may lie in the ASCII range, even at 0x5C, the backslash. The pair must
    // therefore be taken as a whole, or its second half would be escaped on its own.
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 0;
}

std::string PageText(const WriteReviewSources& sources, int page) {
    // BuildWriteReview passes -1 for a key the table does not hold; the page column then stays
    // empty.
    if (page < 0 || page >= PAGE_COUNT) {
        return {};
    }
    // The tab's option is named like its entry without the trailing "Tab".
    const std::string& name = sources.pages[static_cast<std::size_t>(page)].name;
    // "LoraTab" becomes "Lora", which is both the control to look up and the text shown when that
    // control is absent or has no text.
    const std::string option =
        name.size() > 3 && name.ends_with("Tab") ? name.substr(0, name.size() - 3) : name;
    const dui::Control* header = sources.manager.FindControl(option);
    return header != nullptr && !header->GetText().empty() ? header->GetText() : option;
}

std::string LabelText(const WriteReviewSources& sources, const std::string& key) {
    const dui::Control* field = sources.manager.FindControl(key);
    if (field == nullptr) {
        return key;
    }
    std::string label = field->GetAccessibleName();
    // The skin's labels end in a colon that reads oddly in a table.
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) {
        label.pop_back();
    }
    // A label made up of nothing but colons and spaces is empty by now, and the key stands in for
    // it.
    return label.empty() ? key : label;
}

// A value as shown: the drop-down's item text where an item stands for it.
std::string ShownValue(const WriteReviewSources& sources, const std::string& key,
                       const std::string& value, bool asItem) {
    if (asItem) {
        // When no item stands for the value, control falls through and the value itself is shown.
        if (auto item = sources.binding.ItemTextOf(sources.table, key, value, sources.view)) {
            return ReviewValueText(*item, sources.language);
        }
    }
    return ReviewValueText(value, sources.language);
}

const std::string EMPTY;

}  // namespace

std::string ReviewValueText(std::string_view value, int language) {
    const bool utf8 = language == 0 || IsUtf8(value);
    std::string text;
    text.reserve(value.size());
    for (std::size_t at = 0; at < value.size();) {
        const char c = value[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = utf8 ? Utf8Length(value, at) : GbkLength(value, at);
            if (length > 0) {
                text.append(value.substr(at, length));
                at += length;
                continue;
            }
        }
        switch (c) {
            case '\r':
                text += "\\r";
                break;
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\0':
                text += "\\0";
                break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    static constexpr char HEX[] = "0123456789ABCDEF";
                    text += "\\x";
                    text += HEX[byte >> 4];
                    text += HEX[byte & 0x0F];
                } else {
                    text += c;
                }
                break;
        }
        ++at;
    }
    return text;
}

std::string SkipReasonText(const MessageCatalogue& catalogue, SkipReason reason) {
    switch (reason) {
        case SkipReason::HIDDEN_BY_WORK_MODE:
            return catalogue.LangText(SECTION, "SkipHidden");
        case SkipReason::PAGE_NOT_USED:
            return catalogue.LangText(SECTION, "SkipPage");
        case SkipReason::UNSENDABLE_VALUE:
            return catalogue.LangText(SECTION, "SkipUnsafe");
        case SkipReason::NOT_IN_LISTING:
            return catalogue.LangText(SECTION, "SkipNotListed");
    }
    // Reached only by a value that is none of the enumerators above; the reason is then empty.
    return {};
}

dui::WriteReviewRequest BuildWriteReview(const WriteReviewSources& sources,
                                         const std::vector<PendingWrite>& writes,
                                         const std::vector<SkippedWrite>& skipped,
                                         const std::map<std::string, std::string>& retries) {
    const MessageCatalogue& catalogue = sources.catalogue;
    const auto text = [&](std::string_view key) { return catalogue.LangText(SECTION, key); };
    dui::WriteReviewRequest request;
    dui::WriteReviewTexts& texts = request.texts;
    texts.caption = text("Caption");
    texts.intro = text("Intro");
    texts.pageColumn = text("PageColumn");
    texts.labelColumn = text("LabelColumn");
    texts.terminalColumn = text("TerminalColumn");
    texts.newColumn = text("NewColumn");
    texts.derivedMark = text("Derived");
    texts.skippedHeading = text("SkippedHeading");
    texts.dontAskAgain = text("DontAskAgain");
    texts.confirm = text("Confirm");
    texts.cancel = text("Cancel");
    texts.reasonColumn = text("ReasonColumn");

    request.rows.reserve(writes.size());
    for (const PendingWrite& write : writes) {
        const std::string& key = write.request.key;
        const ParamSpec* row = sources.table.findRow(key);
        dui::WriteReviewRow shown;
        shown.page = PageText(sources, row != nullptr ? row->page : -1);
        shown.label = LabelText(sources, key);
        // A derived work mode is a code the lists do not show as such.
        const bool asItem = !write.derived;
        shown.terminalValue = ShownValue(sources, key, row != nullptr ? row->value : "", asItem);
        shown.newValue = ShownValue(sources, key, write.request.value, asItem);
        shown.derived = write.derived;
        if (const auto retry = retries.find(key); retry != retries.end()) {
            shown.retryReason = retry->second;
        }
        request.rows.push_back(std::move(shown));
    }
    std::vector<bool> secret;
    secret.reserve(writes.size());
    for (const PendingWrite& write : writes) {
        const dui::Edit* field = sources.manager.FindAs<dui::Edit>(write.request.key);
        secret.push_back(field != nullptr && field->IsPasswordMode());
    }
    // The retries first; the password marks move with their rows.
    std::vector<std::size_t> order(request.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return !request.rows[i].retryReason.empty(); });
    std::vector<dui::WriteReviewRow> rows;
    rows.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        rows.push_back(std::move(request.rows[order[i]]));
        if (secret[order[i]]) {
            request.secretRows.push_back(i);
        }
    }
    request.rows = std::move(rows);
    request.showSecrets = text("ShowPasswords");

    for (const SkippedWrite& skip : skipped) {
        const ParamSpec* row = sources.table.findRow(skip.key);
        request.skipped.push_back(dui::WriteReviewSkip{
            PageText(sources, row != nullptr ? row->page : -1), LabelText(sources, skip.key),
            ReviewValueText(skip.value, sources.language), SkipReasonText(catalogue, skip.reason)});
    }
    return request;
}

std::vector<dui::HistoryCompareRow> CompareReadouts(const WriteReviewSources& sources,
                                                    std::string_view first,
                                                    const std::string* second) {
    ParameterTable one = sources.table;
    const KeySet listedOne = parseReadout(one, first);
    ParameterTable other = sources.table;
    const KeySet listedOther = second != nullptr ? parseReadout(other, *second) : KeySet{};
    std::vector<dui::HistoryCompareRow> rows;
    for (const auto& [key, row] : sources.table) {
        const bool inOne = listedOne.contains(key);
        // The terminal now: its value of every parameter the readout lists, and any other
        // value a readout has given (the table does not tell which rows were listed).
        const bool inOther =
            second != nullptr ? listedOther.contains(key) : inOne || !row.value.empty();
        if (row.label.empty() || (!inOne && !inOther)) {
            continue;
        }
        const std::string& a = inOne ? one.findRow(key)->value : EMPTY;
        const std::string& b = inOther ? other.findRow(key)->value : EMPTY;
        rows.push_back(dui::HistoryCompareRow{
            PageText(sources, row.page), LabelText(sources, key), ShownValue(sources, key, a, true),
            ShownValue(sources, key, b, true), a != b || inOne != inOther});
    }
    return rows;
}
