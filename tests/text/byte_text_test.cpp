/*
 * Checks two text helpers against tables of inputs: one reads a leading decimal number, the other
 * tells whether a text fits on one line. Each row pairs an input with its expected result, and a
 * failing row prints its text. EXPECT_EQ lets the loop go on after a failure, so one run shows all
 * the rows that fail.
 */
#include "text/byte_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace std::string_literals;

// Beyond the int range the result stops at the nearest limit: "2147483648" gives 2147483647.
// Leading zeros do not count towards the size, so a long "00...012" is still 12.
TEST(LeadingNumber, ReadsAsTheCLibraryReads) {
    const struct {
        std::string text;
        int expected;
    } cases[] = {
        {"0", 0},
        {"1", 1},
        {"17", 17},
        {"-1", -1},
        {"+7", 7},
        {"-0", 0},
        // Leading white space of every kind, tab included, is passed over.
        {" 1", 1},
        {"\t1", 1},
        {"\t-5", -5},
        {"  -3x", -3},
        {"\t\n\v\f\r 42", 42},
        // Trailing text ends the number.
        {"12abc", 12},
        {"1 2", 1},
        {"7\t", 7},
        {"5\0"
         "6"s,
         5},
        // No digits.
        {"", 0},
        {" ", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"0x10", 0},
        {"\b1", 0},
        // The int range and beyond it.
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
        {"00000000000000000000000012", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The s suffix keeps a NUL inside the string; without it "before\0after" would end at "before" and
// have nothing to refuse.
TEST(IsSingleLine, RefusesEveryLineBreakAndNul) {
    const struct {
        std::string text;
        bool single;
    } cases[] = {
        {"", true},
        {"AT+SHOW", true},
        {" \t value with blanks\t", true},
        {"\x01\x7f\xff", true},
        {"\r", false},
        {"\n", false},
        {"\0"s, false},
        {"ab\r\nAT+RESET", false},
        {"first\nsecond", false},
        {"end\r", false},
        {"before\0after"s, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSingleLine(c.text), c.single) << '"' << c.text << '"';
    }
}

}  // namespace
