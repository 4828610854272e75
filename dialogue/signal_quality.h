#pragma once

// The terminal's answer to the signal query ("+CSQ: <rssi>,<ber>") as values: the received
// signal strength in dBm as 3GPP TS 27.007 maps it, and the band a technician reads it by.
//
// Threads: plain values and pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

inline constexpr int RSSI_UNKNOWN = 99;
// The bands' lower edges: good from -73 dBm, fair from -83 dBm, poor below.
inline constexpr int DBM_GOOD = -73;
inline constexpr int DBM_FAIR = -83;

enum class SignalBand { UNKNOWN, POOR, FAIR, GOOD };

struct SignalReading {
    // The answer had the form "+CSQ: <rssi>,<ber>" with both numbers in range; when not,
    // rssi and ber are meaningless and `text` is all there is to show.
    bool wellFormed = false;
    int rssi = RSSI_UNKNOWN;
    int ber = RSSI_UNKNOWN;
    // The answer's line (or the whole answer when no "+CSQ:" line was found), without the
    // echo and the result line.
    std::string text;

    // The strength in dBm; none for rssi 99 and for an answer of another form. rssi 0 means
    // "-113 dBm or less" and 31 "-51 dBm or more": the edge value is given for both.
    [[nodiscard]] std::optional<int> Dbm() const;
    [[nodiscard]] SignalBand Band() const;
};

// 0 -> -113, 1 -> -111, 2..30 -> -109..-53, 31 -> -51; none for 99 and anything else.
[[nodiscard]] std::optional<int> RssiToDbm(int rssi);
[[nodiscard]] SignalBand BandOf(int dbm);

// Reads the answer received after the query was sent (echo, answer line, result line).
[[nodiscard]] SignalReading ReadSignalAnswer(std::string_view answer);

// "-73 dBm", "<= -113 dBm" and ">= -51 dBm" at the edges, "unknown" for 99.
[[nodiscard]] std::string DbmText(const SignalReading& reading);
