#include "tests/support/postgres_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace m3qtest {

namespace {

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace

std::string PostgresServer::BinFolder() {
    std::error_code error;
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it("/usr/lib/postgresql", error), end;
         !error && it != end; it.increment(error)) {
        if (std::filesystem::exists(it->path() / "bin" / "pg_ctl")) {
            found.push_back((it->path() / "bin").string());
        }
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.back();
}

PostgresServer::PostgresServer(const std::string& password) {
    bin_ = BinFolder();
    if (bin_.empty()) {
        problem_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/pg_ctl)";
        return;
    }
    asPostgres_ = ::getuid() == 0;
    data_ = folder_.File("data");
    if (asPostgres_) {
        const passwd* postgres = ::getpwnam("postgres");
        if (postgres == nullptr) {
            problem_ = "running as root, and there is no postgres user to run the server as";
            return;
        }
        // The server's user needs the folder; nothing in it is secret.
        ::chmod(folder_.Path().c_str(), 0755);
        if (::chown(folder_.Path().c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
            problem_ = "cannot give the test's folder to the postgres user";
            return;
        }
    }
    port_ = FreePort();
    std::string authentication = "-A trust";
    if (!password.empty()) {
        WriteFile(folder_.File("password"), password + "\n");
        authentication = "-A scram-sha-256 --pwfile='" + folder_.File("password") + "'";
    }
    if (Run("'" + bin_ + "/initdb' -D '" + data_ + "' -U ledger " + authentication +
            " -E UTF8 --no-sync --no-instructions >'" + folder_.File("initdb.log") + "' 2>&1") !=
        0) {
        problem_ = "initdb failed; see " + folder_.File("initdb.log");
        return;
    }
    if (!Start()) {
        problem_ = "the server did not start; see " + folder_.File("server.log");
    }
}

PostgresServer::~PostgresServer() {
    Stop();
}

int PostgresServer::Run(const std::string& command) const {
    const pid_t child = ::fork();
    if (child == 0) {
        if (asPostgres_) {
            const passwd* postgres = ::getpwnam("postgres");
            if (postgres == nullptr || ::setgid(postgres->pw_gid) != 0 ||
                ::setuid(postgres->pw_uid) != 0) {
                ::_exit(126);
            }
        }
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PostgresServer::Stop() {
    if (!running_) {
        return true;
    }
    running_ =
        Run("'" + bin_ + "/pg_ctl' -D '" + data_ + "' -m immediate -w stop >/dev/null 2>&1") != 0;
    return !running_;
}

bool PostgresServer::Start() {
    const std::string options = "-p " + std::to_string(port_) + " -k '" + folder_.Path().string() +
                                "' -c listen_addresses=127.0.0.1 -c fsync=off";
    running_ = Run("'" + bin_ + "/pg_ctl' -D '" + data_ + "' -o \"" + options + "\" -l '" +
                   folder_.File("server.log") + "' -w -t 60 start >/dev/null 2>&1") == 0;
    return running_;
}

std::string PostgresServer::Url(const std::string& options) const {
    return "postgresql://ledger@127.0.0.1:" + std::to_string(port_) + "/postgres" +
           (options.empty() ? "" : "?" + options);
}

}  // namespace m3qtest
