#include "model/readout_parse.h"

#include <string.h>

namespace {

// std::string_view::find compares character by character here; the C library's memmem skips
// through the listing several times faster, which matters for labels found late or not at all.
std::size_t FindLabel(std::string_view listing, std::string_view label) {
    const void* found = memmem(listing.data(), listing.size(), label.data(), label.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - listing.data());
}

}  // namespace

KeySet parseReadout(ParameterTable& table, std::string_view received) {
    KeySet found;
    const std::size_t start = FindLabel(received, READOUT_START);
    if (start == std::string_view::npos) {
        return found;
    }
    const std::string_view listing = received.substr(start, READOUT_WINDOW);
    constexpr std::string_view LINE_END = "\r\n";

    // Every label is searched from the start of the listing, so rows do not depend on each
    // other: a label that occurs twice yields its first line, a shared label the same value.
    for (auto& [key, row] : table) {
        if (row.label.empty()) {
            continue;
        }
        const std::size_t at = FindLabel(listing, row.label);
        if (at == std::string_view::npos) {
            continue;
        }
        std::size_t first = at + row.label.size();
        const std::size_t end = listing.find(LINE_END, first);
        if (end == std::string_view::npos) {
            continue;
        }
        while (first < end && listing[first] == ' ') {
            ++first;
        }
        std::size_t last = end;
        while (last > first && (listing[last - 1] == ' ' || listing[last - 1] == '\r')) {
            --last;
        }
        if (last - first > READOUT_VALUE_MAX) {
            continue;
        }
        row.value.assign(listing.substr(first, last - first));
        found.insert(key);
    }
    return found;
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
