#include "files/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// errno in words a technician can act on; the system's own text for the rest.
std::string errnoReason(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "the folder or file does not exist";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "the disk is read-only";
        case ENOSPC:
            return "the disk is full";
        case EDQUOT:
            return "the disk quota is used up";
        case EISDIR:
            return "the path is a folder, not a file";
        case ENAMETOOLONG:
            return "the path is too long";
        case EIO:
            return "input/output error on the disk";
        case ELOOP:
            return "too many symbolic links in the path";
        default:
            return std::strerror(error);
    }
}

FileResult failure(std::string reason) {
    return FileResult{false, std::move(reason)};
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file beside the target, created exclusively so that no other file is touched.
int createTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    // Short, so that a target whose name is near the length limit still has room beside it.
    const std::string stem = folderOf(path) + "/.m3q27-save-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

std::string encodeConfigurationText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}

std::string decodeConfigurationText(std::string_view bytes, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && text.size() < limit; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        }
        text += bytes[i];
    }
    return text;
}

std::optional<std::string> configurationPathProblem(std::string_view path) {
    if (path.empty()) {
        return "no file name was given";
    }
    if (path.size() > CONFIG_PATH_MAX) {
        return "the path is longer than " + std::to_string(CONFIG_PATH_MAX) +
               " characters; choose a shorter folder or file name";
    }
    if (path.find('\0') != std::string_view::npos) {
        return "the path holds a zero byte";
    }
    return std::nullopt;
}

FileResult writeConfigurationFile(const std::string& path, std::string_view text) {
    return writeFileReplacing(path, encodeConfigurationText(text));
}

FileResult writeFileReplacing(const std::string& chosenPath, std::string_view bytes) {
    if (const auto problem = configurationPathProblem(chosenPath)) {
        return failure(*problem);
    }
    // Saving over a symbolic link updates the file it points to and keeps the link.
    std::string path = chosenPath;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        return failure(errnoReason(EISDIR));
    }
    if (exists && !S_ISREG(target.st_mode)) {
        return failure("the path is not a regular file");
    }
    // The rename would replace a file the user may not write; refuse it as opening it would.
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        return failure(errnoReason(errno));
    }

    std::string tempPath;
    const int fd = createTemporary(path, tempPath);
    if (fd < 0) {
        return failure(errnoReason(errno));
    }
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return failure(errnoReason(error));
    };
    if (exists && ::fchmod(fd, target.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return failure(errnoReason(error));
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return failure(errnoReason(error));
    }
    // The rename itself reaches the disk with the folder; a failure here loses nothing.
    if (const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return FileResult{true, {}};
}

std::optional<std::string> readConfigurationFile(const std::string& path, std::string* reason) {
    const auto fail = [&](std::string why) -> std::optional<std::string> {
        if (reason != nullptr) {
            *reason = std::move(why);
        }
        return std::nullopt;
    };
    if (const auto problem = configurationPathProblem(path)) {
        return fail(*problem);
    }
    // Non-blocking, so that a named pipe or a device cannot hang the window before the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(errnoReason(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(errnoReason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? errnoReason(EISDIR) : "the path is not a regular file");
    }
    // Each LF costs at most one CR, so twice the limit plus one byte decides every pair.
    std::string bytes;
    char chunk[4096];
    while (bytes.size() <= 2 * CONFIG_READ_MAX) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return fail(errnoReason(error));
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return decodeConfigurationText(bytes, CONFIG_READ_MAX);
}
