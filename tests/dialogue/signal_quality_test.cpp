#include "dialogue/signal_quality.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(SignalQuality, RssiMapsToDbmAsTheStandardDefines) {
    struct Case {
        int rssi;
        std::optional<int> dbm;
    };
    const Case cases[] = {{0, -113}, {1, -111}, {2, -109},          {15, -83},
                          {20, -73}, {30, -53}, {31, -51},          {99, std::nullopt},
                          {32, {}},  {-1, {}},  {98, std::nullopt}, {100, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rssi);
        EXPECT_EQ(RssiToDbm(c.rssi), c.dbm);
    }
}

TEST(SignalQuality, BandsHaveTheirEdgesOnTheBetterSide) {
    EXPECT_EQ(BandOf(-51), SignalBand::GOOD);
    EXPECT_EQ(BandOf(-73), SignalBand::GOOD);
    EXPECT_EQ(BandOf(-75), SignalBand::FAIR);
    EXPECT_EQ(BandOf(-83), SignalBand::FAIR);
    EXPECT_EQ(BandOf(-85), SignalBand::POOR);
    EXPECT_EQ(BandOf(-113), SignalBand::POOR);
}

TEST(SignalQuality, AnswersAreReadOnlyInTheirOwnForm) {
    struct Case {
        const char* what;
        const char* answer;
        bool wellFormed;
        int rssi;
        int ber;
        const char* text;
        const char* dbmText;
    };
    const Case cases[] = {
        {"usual", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n", true, 20, 99, "+CSQ: 20,99", "-73 dBm"},
        {"no space", "+CSQ:7,0\r\nOK\r\n", true, 7, 0, "+CSQ:7,0", "-99 dBm"},
        {"lowest", "+CSQ: 0,99\r\nOK\r\n", true, 0, 99, "+CSQ: 0,99", "<= -113 dBm"},
        {"highest", "+CSQ: 31,99\r\nOK\r\n", true, 31, 99, "+CSQ: 31,99", ">= -51 dBm"},
        {"unknown", "+CSQ: 99,99\r\nOK\r\n", true, 99, 99, "+CSQ: 99,99", "unknown"},
        {"one number", "+CSQ: 5\r\nOK\r\n", false, 0, 0, "+CSQ: 5", "unknown"},
        {"out of range", "+CSQ: 45,99\r\nOK\r\n", false, 0, 0, "+CSQ: 45,99", "unknown"},
        {"ber out of range", "+CSQ: 20,8\r\nOK\r\n", false, 0, 0, "+CSQ: 20,8", "unknown"},
        {"letters", "+CSQ: 2x,99\r\nOK\r\n", false, 0, 0, "+CSQ: 2x,99", "unknown"},
        {"negative", "+CSQ: -5,99\r\nOK\r\n", false, 0, 0, "+CSQ: -5,99", "unknown"},
        {"other answer", "\r\nSIGNAL 23\r\n\r\nOK\r\n", false, 0, 0, "SIGNAL 23", "unknown"},
        {"nothing", "\r\nOK\r\n", false, 0, 0, "", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SignalReading reading = ReadSignalAnswer(c.answer);
        EXPECT_EQ(reading.wellFormed, c.wellFormed);
        EXPECT_EQ(reading.text, c.text);
        EXPECT_EQ(DbmText(reading), c.dbmText);
        if (c.wellFormed) {
            EXPECT_EQ(reading.rssi, c.rssi);
            EXPECT_EQ(reading.ber, c.ber);
        } else {
            // A number from an answer of another form is never shown as a strength.
            EXPECT_EQ(reading.Dbm(), std::nullopt);
            EXPECT_EQ(reading.Band(), SignalBand::UNKNOWN);
        }
    }
}

}  // namespace
