#include "model/readout_parse.h"

#include <string.h>

#include <optional>

namespace {

// std::string_view::find compares character by character here; the C library's memmem skips
// through the listing several times faster, which matters for labels found late or not at all.
std::size_t FindLabel(std::string_view listing, std::string_view label) {
    const void* found = memmem(listing.data(), listing.size(), label.data(), label.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - listing.data());
}

constexpr std::string_view LINE_END = "\r\n";

// The listing the parse examines: from the first READOUT_START on, at most READOUT_WINDOW
// characters; empty when there is none.
std::string_view ListingOf(std::string_view received) {
    const std::size_t start = FindLabel(received, READOUT_START);
    return start == std::string_view::npos ? std::string_view()
                                           : received.substr(start, READOUT_WINDOW);
}

// Where the value of `label`'s first line is in `listing` (without blanks before it and blanks
// or CRs after it), as offset and length, and where the label is; nothing when the label is
// missing or its line has no end within the listing.
struct ValueSpan {
    std::size_t label;
    std::size_t first;
    std::size_t length;
};
std::optional<ValueSpan> FindValue(std::string_view listing, std::string_view label) {
    const std::size_t at = FindLabel(listing, label);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t first = at + label.size();
    const std::size_t end = listing.find(LINE_END, first);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    while (first < end && listing[first] == ' ') {
        ++first;
    }
    std::size_t last = end;
    while (last > first && (listing[last - 1] == ' ' || listing[last - 1] == '\r')) {
        --last;
    }
    return ValueSpan{at, first, last - first};
}

}  // namespace

KeySet parseReadout(ParameterTable& table, std::string_view received) {
    KeySet found;
    const std::string_view listing = ListingOf(received);
    if (listing.empty()) {
        return found;
    }
    // Every label is searched from the start of the listing, so rows do not depend on each
    // other: a label that occurs twice yields its first line, a shared label the same value.
    for (auto& [key, row] : table) {
        if (row.label.empty()) {
            continue;
        }
        const std::optional<ValueSpan> value = FindValue(listing, row.label);
        if (!value || value->length > READOUT_VALUE_MAX) {
            continue;
        }
        row.value.assign(listing.substr(value->first, value->length));
        found.insert(key);
    }
    return found;
}

std::vector<LongValue> LongValues(const ParameterTable& table, std::string_view received) {
    std::vector<LongValue> longValues;
    const std::string_view listing = ListingOf(received);
    if (listing.empty()) {
        return longValues;
    }
    const auto listingStart = static_cast<std::size_t>(listing.data() - received.data());
    for (const auto& [key, row] : table) {
        if (row.label.empty()) {
            continue;
        }
        if (const std::optional<ValueSpan> value = FindValue(listing, row.label);
            value && value->length > READOUT_VALUE_MAX) {
            // A label that names a line start begins with the line end before it.
            const std::size_t text = row.label.find_first_not_of("\r\n");
            longValues.push_back(
                {key, std::string(listing.substr(value->first, value->length)),
                 listingStart + value->label + (text == std::string::npos ? 0 : text)});
        }
    }
    return longValues;
}

bool HoldsReadableListing(const ParameterTable& table, std::string_view received) {
    ParameterTable copy = table;
    const std::size_t found = parseReadout(copy, received).size();
    std::size_t labelled = 0;
    for (const auto& [key, row] : table) {
        labelled += row.label.empty() ? 0 : 1;
    }
    return found > 0 && found * 2 >= labelled;
}
