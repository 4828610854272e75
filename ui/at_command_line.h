#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The commands typed on the AT command line under the log, for Up and Down. Browsing works
// as in a shell: Up from the text being typed keeps that text and shows the newest command,
// further Ups go back, Downs come forward, and a Down past the newest gives the kept text
// back. Window thread only.
class CommandHistory {
public:
    static constexpr std::size_t MAX_ENTRIES = 100;

    // A sent command; the same command twice in a row is kept once. Ends any browsing.
    void Add(const std::string& command);
    // The text to show for Up, with `current` the field's text; nothing at the oldest entry.
    [[nodiscard]] std::optional<std::string> Older(const std::string& current);
    // The text to show for Down; nothing when not browsing.
    [[nodiscard]] std::optional<std::string> Newer();

private:
    std::vector<std::string> entries_;
    std::size_t position_ = 0;  // entries_.size(): not browsing
    std::string draft_;
};
