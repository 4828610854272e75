#include "serial/port_name.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view RFC2217_SCHEME = "rfc2217://";
constexpr std::string_view TCP_SCHEME = "tcp://";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

}  // namespace

PortKind PortKindOf(std::string_view name) {
    if (StartsWithNoCase(name, RFC2217_SCHEME)) {
        return PortKind::RFC2217;
    }
    if (StartsWithNoCase(name, TCP_SCHEME)) {
        return PortKind::RAW_TCP;
    }
    return PortKind::LOCAL;
}

std::optional<NetworkAddress> ParseNetworkPortName(std::string_view name, std::string* error) {
    NetworkAddress address;
    address.kind = PortKindOf(name);
    if (address.kind == PortKind::LOCAL) {
        SetError(error, "not a network port (rfc2217://HOST:PORT or tcp://HOST:PORT)");
        return std::nullopt;
    }
    std::string_view rest =
        name.substr(address.kind == PortKind::RFC2217 ? RFC2217_SCHEME.size() : TCP_SCHEME.size());
    // A trailing slash is what a pasted URL often carries.
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            SetError(error, "the IPv6 address has no closing bracket");
            return std::nullopt;
        }
        address.host = std::string(rest.substr(1, close - 1));
        if (address.host.find(':') == std::string::npos) {
            SetError(error, "brackets hold an IPv6 address");
            return std::nullopt;
        }
        rest.remove_prefix(close + 1);
        if (rest.empty() || rest.front() != ':') {
            SetError(error, "the port number is missing (HOST:PORT)");
            return std::nullopt;
        }
        portText = rest.substr(1);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            SetError(error, "the port number is missing (HOST:PORT)");
            return std::nullopt;
        }
        address.host = std::string(rest.substr(0, colon));
        if (address.host.find(':') != std::string::npos) {
            SetError(error, "an IPv6 address goes in brackets ([ADDRESS]:PORT)");
            return std::nullopt;
        }
        portText = rest.substr(colon + 1);
    }
    const bool hostOk =
        !address.host.empty() && std::none_of(address.host.begin(), address.host.end(), [](char c) {
            return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '/' || c == ',' ||
                   c == '@' || c == '(' || c == ')' || c == '[' || c == ']' || c == '\0';
        });
    if (!hostOk) {
        SetError(error, "the host name is missing or not valid");
        return std::nullopt;
    }
    int port = 0;
    const bool digitsOnly = !portText.empty() && portText.size() <= 5 &&
                            std::all_of(portText.begin(), portText.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c)) != 0;
                            });
    if (digitsOnly) {
        for (const char c : portText) {
            port = port * 10 + (c - '0');
        }
    }
    if (!digitsOnly || port < 1 || port > 65535) {
        SetError(error, "the port number must be 1 to 65535");
        return std::nullopt;
    }
    address.port = port;
    return address;
}
