/*
 * Finds the program's own path and folders, and starts other programs through posix_spawn. The
 * path lookups retry with a doubled buffer while the result does not fit, and report failure as an
 * empty string. Starting a program reports failure as -1 or false.
 */
#include "platform/process.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

// readlink() cuts a long target silently and adds no terminator, so a completely filled buffer
// counts as cut. A target of 256 bytes fills the first buffer, and is accepted on the second try
// with 512.
std::string ReadLink(const char* link) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t got = ::readlink(link, buffer.data(), buffer.size());
        if (got < 0) {
            return {};
        }
        if (static_cast<std::size_t>(got) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(got));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string ExecutablePath() {
    std::string path = ReadLink("/proc/self/exe");
    // A rebuilt program replaces its file while the old one runs; the path names the new one.
    constexpr std::string_view DELETED = " (deleted)";
    // The suffix is removed only if no file of that full name exists, so a program whose name
    // really ends this way keeps it.
    if (path.ends_with(DELETED) && ::access(path.c_str(), F_OK) != 0) {
        path.resize(path.size() - DELETED.size());
    }
    return path;
}

std::string ProgramFolder() {
    std::string path = ExecutablePath();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // Keeps the slash: "/opt/app/tool" gives "/opt/app/".
    return path.substr(0, slash + 1);
}

pid_t SpawnProcess(const std::string& path, const std::vector<std::string>& args) {
    if (path.empty()) {
        return -1;
    }
    // The pointers borrow from path and args, which outlive the spawn call. The two extra places
    // hold the program's path, as argument 0, and the closing null.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The new instance must not hold the old one's serial device or other files open.
    int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Start it with a clean signal state, whatever this process has blocked or ignored.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The first failing step leaves its code in rc and skips the later ones, while both objects
    // are still destroyed at the end.
    if (rc == 0) {
        rc = posix_spawnattr_setsigmask(&attr, &none);
    }
    if (rc == 0) {
        rc = posix_spawnattr_setsigdefault(&attr, &all);
    }
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = -1;
    if (rc == 0) {
        rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool StartProcess(const std::string& path, const std::vector<std::string>& args) {
    return SpawnProcess(path, args) > 0;
}

std::string CurrentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // The buffer is longer than the path, so it is cut at the terminator that getcwd()
            // wrote.
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // The entry's strings live in the buffer; a long entry asks for a larger one.
    std::vector<char> buffer(4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Success with a null found means the account has no entry, which gives an empty result.
        if (error == 0) {
            return found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
        }
        // Doubling from 4096 reaches 1 MiB after eight steps; if that is still too small, the
        // search ends.
        if (error != ERANGE || buffer.size() >= 1024 * 1024) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}
