#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace m3qtest {

// ser2net as a child of the test, serving pseudo-terminals on free ports of 127.0.0.1: for each
// device one Telnet accepter with the COM-Port-Control option and one raw TCP accepter, from a
// configuration file of its own in `folder`. Stopped (SIGTERM) on destruction.
class Ser2NetServer {
public:
    // The ser2net program, or empty when it is not installed.
    static std::string Program();

    // `line` is the connectors' serial line, which a raw TCP client keeps and an RFC 2217
    // client sets anew.
    Ser2NetServer(const std::vector<std::string>& devices, const std::string& folder,
                  const std::string& line = "115200n81");
    ~Ser2NetServer();
    Ser2NetServer(const Ser2NetServer&) = delete;
    Ser2NetServer& operator=(const Ser2NetServer&) = delete;

    // True once every accepter listens; `Problem()` says what went wrong otherwise.
    [[nodiscard]] bool Ok() const { return problem_.empty(); }
    [[nodiscard]] const std::string& Problem() const { return problem_; }
    // The port names of device `index`: "rfc2217://127.0.0.1:PORT" and "tcp://127.0.0.1:PORT".
    [[nodiscard]] std::string Rfc2217Name(std::size_t index) const;
    [[nodiscard]] std::string TcpName(std::size_t index) const;
    [[nodiscard]] int Rfc2217Port(std::size_t index) const { return rfc2217Ports_.at(index); }
    // Ends the server at once (SIGKILL), as a server that goes away does.
    void Kill();
    // Starts it again on the same ports, as a server that comes back.
    void Restart();

private:
    void Spawn();

    pid_t pid_ = -1;
    std::string file_;
    std::string logFile_;
    std::vector<int> rfc2217Ports_;
    std::vector<int> tcpPorts_;
    std::string problem_;
};

// A TCP port of 127.0.0.1 that nothing listens on at the moment.
int FreeLocalPort();
// True when something listens on TCP `port` of 127.0.0.1 (read from /proc/net/tcp, so that
// looking does not make a connection the server would answer).
bool IsListening(int port);

}  // namespace m3qtest
