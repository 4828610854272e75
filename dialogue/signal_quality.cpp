#include "dialogue/signal_quality.h"

#include <charconv>

namespace {

constexpr std::string_view TAG = "+CSQ:";
constexpr int RSSI_MAX = 31;
constexpr int BER_MAX = 7;

// A whole decimal number of one to three digits, nothing else around it but spaces.
std::optional<int> SmallNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of("\r\n ");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of("\r\n ");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<int> RssiToDbm(int rssi) {
    if (rssi < 0 || rssi > RSSI_MAX) {
        return std::nullopt;
    }
    return -113 + 2 * rssi;
}

SignalBand BandOf(int dbm) {
    if (dbm >= DBM_GOOD) {
        return SignalBand::GOOD;
    }
    return dbm >= DBM_FAIR ? SignalBand::FAIR : SignalBand::POOR;
}

std::optional<int> SignalReading::Dbm() const {
    return wellFormed ? RssiToDbm(rssi) : std::nullopt;
}

SignalBand SignalReading::Band() const {
    const std::optional<int> dbm = Dbm();
    return dbm ? BandOf(*dbm) : SignalBand::UNKNOWN;
}

SignalReading ReadSignalAnswer(std::string_view answer) {
    SignalReading reading;
    const std::size_t tag = answer.find(TAG);
    if (tag == std::string_view::npos) {
        // Nothing of the form: the answer as it came, without the result line.
        std::string_view rest = Trimmed(answer);
        if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "OK") {
            rest = Trimmed(rest.substr(0, rest.size() - 2));
        }
        reading.text = std::string(rest);
        return reading;
    }
    const std::size_t end = answer.find_first_of("\r\n", tag);
    const std::string_view line =
        answer.substr(tag, end == std::string_view::npos ? std::string_view::npos : end - tag);
    reading.text = std::string(line);
    const std::string_view values = line.substr(TAG.size());
    const std::size_t comma = values.find(',');
    if (comma == std::string_view::npos) {
        return reading;
    }
    const std::optional<int> rssi = SmallNumber(values.substr(0, comma));
    const std::optional<int> ber = SmallNumber(values.substr(comma + 1));
    if (!rssi || !ber || (*rssi > RSSI_MAX && *rssi != RSSI_UNKNOWN) ||
        (*ber > BER_MAX && *ber != RSSI_UNKNOWN)) {
        return reading;
    }
    reading.wellFormed = true;
    reading.rssi = *rssi;
    reading.ber = *ber;
    return reading;
}

std::string DbmText(const SignalReading& reading) {
    const std::optional<int> dbm = reading.Dbm();
    if (!dbm) {
        return "unknown";
    }
    const std::string value = std::to_string(*dbm) + " dBm";
    if (reading.rssi == 0) {
        return "<= " + value;
    }
    return reading.rssi == RSSI_MAX ? ">= " + value : value;
}
