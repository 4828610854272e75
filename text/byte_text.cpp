/*
 * Stateless scans over the caller's bytes, bounded by the view's length, so no terminating NUL is
 * needed.
 */
#include "text/byte_text.h"

#include <algorithm>
#include <climits>

int LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a negative number, whose range reaches INT_MIN.
    long long value = 0;
    constexpr long long LIMIT = static_cast<long long>(INT_MAX) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // Clamping after each digit keeps the next multiplication by ten within long long, however
        // many digits follow.
        if (value < -LIMIT) {
            value = -LIMIT;
        }
    }
    if (negative) {
        return static_cast<int>(std::max(value, static_cast<long long>(INT_MIN)));
    }
    // Unsigned "2147483648" stops at -2147483648, which has no positive int, so it gives INT_MAX.
    return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

bool IsSingleLine(std::string_view text) {
    // The explicit length 3 keeps the NUL in the searched set; a plain literal would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}
