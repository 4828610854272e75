// NetworkPort and AnyPort against a real ser2net with the simulator on its pseudo-terminal.
#include "serial/network_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/any_port.h"
#include "tests/serial/serial_test_support.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/temp_dir.h"
#include "tools/dtu-sim/sim_process.h"

using namespace std::chrono_literals;
using m3qtest::Ser2NetServer;

namespace {

class NetworkPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Ser2NetServer::Program().empty()) {
            GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
        }
        sim_ = std::make_unique<SimProcess>(DTU_SIM_PATH, std::vector<std::string>{});
        ASSERT_EQ(sim_->Device().rfind("/dev/pts/", 0), 0u) << sim_->Device();
        server_ = std::make_unique<Ser2NetServer>(std::vector<std::string>{sim_->Device()},
                                                  folder_.Path().string());
        ASSERT_TRUE(server_->Ok()) << server_->Problem();
    }
    void TearDown() override { port_.Close(); }

    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return owner_->WaitUntil(
            [&](const RecordingOwner& o) {
                return o.ReceivedLocked().find(text) != std::string::npos;
            },
            limit);
    }
    // Keys as the program sends them until the terminal shows its settings text: the boot key,
    // or "+++", which a terminal takes at boot and at work alike.
    bool EnterSettingsMode(const std::string& key = "s") {
        for (int i = 0; i < 40; ++i) {
            if (port_.Write(key.data(), key.size()) != static_cast<int>(key.size())) {
                return false;
            }
            if (WaitFor("AT+LIST", 300ms) || WaitFor("enter setting!", 1ms)) {
                return true;
            }
        }
        return false;
    }

    TempDir folder_{"m3q-net"};
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Ser2NetServer> server_;
    std::unique_ptr<RecordingOwner> owner_ = std::make_unique<RecordingOwner>();
    AnyPort port_;
};

TEST_F(NetworkPortTest, BothKindsCarryTheDialogueToTheTerminal) {
    struct Case {
        const char* kind;
        std::string name;
        bool lineIsServers;
    };
    const std::vector<Case> cases = {{"rfc2217", server_->Rfc2217Name(0), false},
                                     {"raw tcp", server_->TcpName(0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Just after the previous connection closed, ser2net may still hold the serial line
        // and close a new one at once: as a technician would, the test opens again.
        bool entered = false;
        for (int attempt = 0; attempt < 10 && !entered; ++attempt) {
            ASSERT_TRUE(port_.Open(owner_.get(), 1, ConnectionSettings{c.name, 115200, 'N', 8, 1}))
                << port_.LastOpenError().message;
            EXPECT_TRUE(port_.IsOpen());
            EXPECT_EQ(port_.LineIsServers(), c.lineIsServers);
            ASSERT_TRUE(port_.StartEventThread());
            // The first case's quit leaves the terminal at work.
            entered = EnterSettingsMode(c.lineIsServers ? "+++" : "s");
            if (!entered) {
                port_.Close();
                owner_ = std::make_unique<RecordingOwner>();
                std::this_thread::sleep_for(200ms);
            }
        }
        ASSERT_TRUE(entered);
        const std::string show = "\r\nAT+SHOW\r\n";
        ASSERT_EQ(port_.Write(show.data(), show.size()), static_cast<int>(show.size()));
        EXPECT_TRUE(WaitFor("\r\n\r\nOK\r\n"));
        EXPECT_NE(owner_->Received().find("Access Point Name:"), std::string::npos);
        for (const std::size_t chunk : owner_->Chunks()) {
            EXPECT_LE(chunk, PortConnection::MAX_CHUNK);
        }
        // ser2net confirms what it set on a pseudo-terminal; modem control goes unanswered,
        // which is no error.
        EXPECT_TRUE(owner_->Errors().empty()) << owner_->Errors().front();
        const std::string quit = "\r\nAT+QUIT\r\n";
        ASSERT_EQ(port_.Write(quit.data(), quit.size()), static_cast<int>(quit.size()));
        port_.Close();
        EXPECT_FALSE(port_.IsOpen());
        EXPECT_EQ(port_.Write("s", 1), 0);
        EXPECT_EQ(owner_->LostReports(), 0);
        owner_ = std::make_unique<RecordingOwner>();
    }
}

TEST_F(NetworkPortTest, TheLineSettingsReachTheServersSerialPort) {
    ASSERT_TRUE(
        port_.Open(owner_.get(), 3, ConnectionSettings{server_->Rfc2217Name(0), 57600, 'e', 7, 2}))
        << port_.LastOpenError().message;
    const LineSettings line = port_.CurrentLineSettings();
    EXPECT_EQ(line.baudRate, 57600);
    EXPECT_EQ(line.parity, 'E');
    EXPECT_EQ(line.dataBits, 7);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_TRUE(owner_->Errors().empty()) << owner_->Errors().front();
}

TEST_F(NetworkPortTest, AServerThatGoesAwayIsAPortLostOnce) {
    ASSERT_TRUE(port_.Open(owner_.get(), 1, ConnectionSettings{server_->Rfc2217Name(0)}));
    ASSERT_TRUE(port_.StartEventThread());
    ASSERT_TRUE(WaitFor("'s' key"));
    server_->Kill();
    EXPECT_TRUE(
        owner_->WaitUntil([](const RecordingOwner& o) { return o.LostReportsLocked() > 0; }));
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.Write("s", 1), 0);
    port_.Close();
    EXPECT_EQ(owner_->LostReports(), 1);
}

TEST_F(NetworkPortTest, UnreachableServersFailTheOpeningWithTheirReason) {
    struct Case {
        std::string name;
        SerialErrorKind kind;
    };
    const std::vector<Case> cases = {
        {"rfc2217://127.0.0.1:" + std::to_string(m3qtest::FreeLocalPort()),
         SerialErrorKind::REFUSED},
        {"tcp://127.0.0.1:" + std::to_string(m3qtest::FreeLocalPort()), SerialErrorKind::REFUSED},
        {"rfc2217://no-such-serial-server.invalid:2217", SerialErrorKind::HOST_NOT_FOUND},
        {"rfc2217://127.0.0.1:0", SerialErrorKind::OTHER},
        {"tcp://[::1", SerialErrorKind::OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(port_.Open(owner_.get(), 1, ConnectionSettings{c.name}));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_FALSE(port_.IsOpen());
        EXPECT_EQ(port_.LastOpenError().kind, c.kind) << port_.LastOpenError().message;
        EXPECT_FALSE(port_.LastOpenError().message.empty());
        EXPECT_EQ(port_.Write("s", 1), 0);
    }
}

TEST_F(NetworkPortTest, AnIpv6AddressInBracketsIsReached) {
    // ser2net listens on 127.0.0.1 only here: ::1 is refused, which shows the address was
    // taken apart and tried rather than rejected as a name.
    EXPECT_FALSE(
        port_.Open(owner_.get(), 1,
                   ConnectionSettings{"tcp://[::1]:" + std::to_string(server_->Rfc2217Port(0))}));
    EXPECT_EQ(port_.LastOpenError().kind, SerialErrorKind::REFUSED)
        << port_.LastOpenError().message;
}

TEST_F(NetworkPortTest, AnyPortOpensALocalDeviceAfterANetworkPort) {
    ASSERT_TRUE(port_.Open(owner_.get(), 1, ConnectionSettings{server_->TcpName(0)}));
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(port_.Open(owner_.get(), 2, ConnectionSettings{pty.SlavePath()}))
        << port_.LastOpenError().message;
    EXPECT_FALSE(port_.LineIsServers());
    EXPECT_EQ(port_.Write("AT", 2), 2);
    EXPECT_EQ(pty.Read(2), "AT");
}

}  // namespace

namespace {

TEST_F(NetworkPortTest, APortMadeAfterAnotherWasDestroyedOpensAsWell) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RecordingOwner owner;
        auto port = std::make_unique<NetworkPort>();
        ASSERT_TRUE(port->Open(&owner, 1, ConnectionSettings{server_->TcpName(0)}))
            << port->LastOpenError().message;
        EXPECT_EQ(port->Write("s", 1), 1);
        port.reset();
    }
}

// A Telnet server of the test's own that takes the COM-Port-Control option and answers every
// baud rate with 9600 and the other settings as asked: a server that does not take a rate.
class StubbornRateServer {
public:
    StubbornRateServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StubbornRateServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (client_ >= 0) {
            ::shutdown(client_, SHUT_RDWR);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
        if (client_ >= 0) {
            ::close(client_);
        }
    }
    StubbornRateServer(const StubbornRateServer&) = delete;
    StubbornRateServer& operator=(const StubbornRateServer&) = delete;
    [[nodiscard]] int Port() const { return port_; }

private:
    static constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253,
                                   DONT = 254, COM_PORT = 44;
    void Serve() {
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ < 0) {
            return;
        }
        std::string in;
        unsigned char buffer[512];
        for (;;) {
            const ssize_t n = ::read(client_, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            in.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
            std::size_t at = 0;
            while ((at = in.find(static_cast<char>(IAC))) != std::string::npos &&
                   at + 2 < in.size() + 0) {
                const auto verb = static_cast<unsigned char>(in[at + 1]);
                if (verb == SB) {
                    const std::size_t end =
                        in.find(std::string{static_cast<char>(IAC), static_cast<char>(SE)}, at);
                    if (end == std::string::npos) {
                        break;
                    }
                    std::string body = in.substr(at + 3, end - at - 3);
                    if (!body.empty() && static_cast<unsigned char>(in[at + 2]) == COM_PORT) {
                        const auto command = static_cast<unsigned char>(body[0]);
                        std::string value = body.substr(1);
                        if (command == 1) {
                            value = std::string("\x00\x00\x25\x80", 4);  // 9600
                        }
                        Send(std::string{static_cast<char>(IAC), static_cast<char>(SB),
                                         static_cast<char>(COM_PORT),
                                         static_cast<char>(command + 100)} +
                             value + std::string{static_cast<char>(IAC), static_cast<char>(SE)});
                    }
                    in.erase(0, end + 2);
                } else if (verb == WILL || verb == DO || verb == WONT || verb == DONT) {
                    const auto option = static_cast<unsigned char>(in[at + 2]);
                    if (verb == WILL || verb == DO) {
                        const unsigned char answer = option == COM_PORT
                                                         ? (verb == WILL ? DO : WILL)
                                                         : (verb == WILL ? DONT : WONT);
                        Send(std::string{static_cast<char>(IAC), static_cast<char>(answer),
                                         static_cast<char>(option)});
                    }
                    in.erase(0, at + 3);
                } else {
                    in.erase(0, at + 2);
                }
            }
        }
    }
    void Send(const std::string& bytes) const {
        (void)!::write(client_, bytes.data(), bytes.size());
    }

    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(NetworkPortLine, ARateTheServerDoesNotTakeIsAWarningAndThePortStaysOpen) {
    StubbornRateServer server;
    ASSERT_GT(server.Port(), 0);
    RecordingOwner owner;
    NetworkPort port;
    ASSERT_TRUE(port.Open(
        &owner, 4,
        ConnectionSettings{"rfc2217://127.0.0.1:" + std::to_string(server.Port()), 57600}))
        << port.LastOpenError().message;
    EXPECT_TRUE(port.IsOpen());
    const std::vector<std::string> errors = owner.Errors();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_NE(errors[0].find("did not take the baud rate 57600 (it set 9600)"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find("Port: 4"), std::string::npos) << errors[0];
    port.Close();
}

}  // namespace
