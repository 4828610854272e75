#include "tests/support/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace m3qtest {

namespace {

constexpr std::chrono::seconds START_LIMIT{10};

}  // namespace

std::string Ser2NetServer::Program() {
    for (const char* candidate :
         {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int FreeLocalPort() {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socketFd);
    return port;
}

bool IsListening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") {
            return true;
        }
    }
    return false;
}

Ser2NetServer::Ser2NetServer(const std::vector<std::string>& devices, const std::string& folder,
                             const std::string& line) {
    const std::string program = Program();
    if (program.empty()) {
        problem_ = "ser2net is not installed";
        return;
    }
    std::ostringstream config;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        rfc2217Ports_.push_back(FreeLocalPort());
        tcpPorts_.push_back(FreeLocalPort());
        // Each device once per kind; "local" keeps the modem-control lines out of it, as for a
        // pseudo-terminal.
        config << "connection: &rfc" << i << "\n"
               << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Ports_.back() << "\n"
               << "  connector: serialdev," << devices[i] << "," << line << ",local\n"
               << "connection: &tcp" << i << "\n"
               << "  accepter: tcp,127.0.0.1," << tcpPorts_.back() << "\n"
               << "  connector: serialdev," << devices[i] << "," << line << ",local\n";
    }
    file_ = folder + "/ser2net.yaml";
    logFile_ = folder + "/ser2net.out";
    std::ofstream(file_) << config.str();
    Spawn();
}

void Ser2NetServer::Restart() {
    Kill();
    problem_.clear();
    Spawn();
}

void Ser2NetServer::Spawn() {
    const std::string program = Program();
    const std::string& file = file_;
    const std::string& logFile = logFile_;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> arguments = {program, "-n", "-c", file};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        problem_ = "ser2net did not start";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + START_LIMIT;
    for (;;) {
        bool all = true;
        for (std::size_t i = 0; i < rfc2217Ports_.size() && all; ++i) {
            all = IsListening(rfc2217Ports_[i]) && IsListening(tcpPorts_[i]);
        }
        if (all) {
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream log(logFile);
            problem_ = "ser2net ended: " + std::string(std::istreambuf_iterator<char>(log), {});
            return;
        }
        if (std::chrono::steady_clock::now() > end) {
            problem_ = "ser2net did not listen on its ports";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Ser2NetServer::~Ser2NetServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void Ser2NetServer::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::string Ser2NetServer::Rfc2217Name(std::size_t index) const {
    return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Ports_.at(index));
}

std::string Ser2NetServer::TcpName(std::size_t index) const {
    return "tcp://127.0.0.1:" + std::to_string(tcpPorts_.at(index));
}

}  // namespace m3qtest
