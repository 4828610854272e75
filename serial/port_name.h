#pragma once

#include <optional>
#include <string>
#include <string_view>

// How a port named by the user is reached: a local serial device, or a serial server on the
// network, over Telnet with the COM-Port-Control option ("rfc2217://HOST:PORT") or as a raw
// TCP stream whose line settings are the server's ("tcp://HOST:PORT").
enum class PortKind { LOCAL, RFC2217, RAW_TCP };

struct NetworkAddress {
    PortKind kind = PortKind::RFC2217;
    std::string host;  // a host name or an address, IPv6 without its brackets
    int port = 0;
};

// The kind named by the scheme; LOCAL for anything without one of the two network schemes
// (the scheme is matched without regard to case, as in URLs).
[[nodiscard]] PortKind PortKindOf(std::string_view name);

// The host and port of a network port name. An IPv6 address goes in brackets
// ("rfc2217://[fe80::1]:2217"). Nothing, with `error` set to what is wrong, for a local name
// or a network name without a host or with a port outside 1..65535.
[[nodiscard]] std::optional<NetworkAddress> ParseNetworkPortName(std::string_view name,
                                                                 std::string* error);
