#include "serial/port_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PortName, KindsAreToldByTheirScheme) {
    struct Case {
        const char* name;
        PortKind kind;
    };
    const std::vector<Case> cases = {
        {"/dev/ttyUSB0", PortKind::LOCAL},          {"COM1", PortKind::LOCAL},
        {"rfc2217://host:2217", PortKind::RFC2217}, {"RFC2217://host:2217", PortKind::RFC2217},
        {"tcp://host:4001", PortKind::RAW_TCP},     {"Tcp://host:4001", PortKind::RAW_TCP},
        {"tcp:/host:4001", PortKind::LOCAL},        {"", PortKind::LOCAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortKindOf(c.name), c.kind) << c.name;
    }
}

TEST(PortName, HostsAndPortsAreTakenApart) {
    struct Case {
        const char* name;
        const char* host;
        int port;
    };
    const std::vector<Case> cases = {
        {"rfc2217://192.168.1.20:2217", "192.168.1.20", 2217},
        {"tcp://ser2net.line-3.example:4001", "ser2net.line-3.example", 4001},
        {"rfc2217://[::1]:2217", "::1", 2217},
        {"rfc2217://[fe80::1%eth0]:65535", "fe80::1%eth0", 65535},
        {"tcp://localhost:1/", "localhost", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto address = ParseNetworkPortName(c.name, &error);
        ASSERT_TRUE(address.has_value()) << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

TEST(PortName, MalformedNamesSayWhatIsWrong) {
    struct Case {
        const char* name;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"/dev/ttyS0", "not a network port"},
        {"rfc2217://host", "port number is missing"},
        {"rfc2217://:2217", "host name"},
        {"rfc2217://host:0", "1 to 65535"},
        {"rfc2217://host:65536", "1 to 65535"},
        {"rfc2217://host:22x7", "1 to 65535"},
        {"rfc2217://host:", "1 to 65535"},
        {"rfc2217://::1:2217", "IPv6 address goes in brackets"},
        {"rfc2217://[::1:2217", "closing bracket"},
        {"rfc2217://[::1]2217", "port number is missing"},
        {"rfc2217://[host]:2217", "brackets hold an IPv6"},
        // Characters the connection string of the library would read as its own.
        {"rfc2217://a,b:2217", "host name"},
        {"rfc2217://a(b):2217", "host name"},
        {"rfc2217://a b:2217", "host name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParseNetworkPortName(c.name, &error).has_value());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
