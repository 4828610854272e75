#include "files/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

FileResult Failure(std::string reason) {
    return FileResult{false, std::move(reason)};
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside the target, created exclusively so that no other file is touched.
int CreateTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    // Short, so that a target whose name is near the length limit still has room beside it.
    const std::string stem = FolderOf(path) + "/.m3q27-save-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = stem + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// What the symbolic link `link` (whose lstat is `info`) holds; nothing when it cannot be read.
std::optional<std::string> LinkTarget(const std::string& link, const struct stat& info) {
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// A link among the folders on the way to the file: followed where it belongs to the user or to
// root, so that the system's own links (a home folder that is a link, say) keep working while
// one planted in a shared folder by another user, which would lead the file into a folder of
// their choosing, is refused. `path` is the one the user named.
std::optional<std::string> ForeignFolderLinkProblem(const std::string& folder,
                                                    const std::string& path) {
    const uid_t user = ::geteuid();
    std::deque<std::string> ahead;
    const auto pushFront = [&ahead](const std::string& text) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t slash = std::min(text.find('/', at), text.size());
            if (slash > at) {
                parts.emplace_back(text.substr(at, slash - at));
            }
            at = slash + 1;
        }
        ahead.insert(ahead.begin(), parts.begin(), parts.end());
    };
    pushFront(folder);
    // Where the walk is: a folder reached without any link, "" for the current one.
    std::string walked = !folder.empty() && folder[0] == '/' ? "/" : "";
    for (int links = 0; !ahead.empty();) {
        const std::string name = ahead.front();
        ahead.pop_front();
        if (name == ".") {
            continue;
        }
        const std::string here = walked.empty()         ? name
                                 : walked.back() == '/' ? walked + name
                                                        : walked + "/" + name;
        struct stat info {};
        if (::lstat(here.c_str(), &info) != 0) {
            return std::nullopt;  // nothing there: nothing further is followed
        }
        if (!S_ISLNK(info.st_mode)) {
            walked = here;
            continue;
        }
        if (info.st_uid != user && info.st_uid != 0) {
            return "the symbolic link " + here + " on the way to " + path +
                   " belongs to another user; it is not followed (it may have been planted "
                   "there to make the program write into another folder)";
        }
        if (++links > 40) {
            return FileErrorReason(ELOOP);
        }
        const std::optional<std::string> target = LinkTarget(here, info);
        if (!target) {
            return std::nullopt;
        }
        if (!target->empty() && (*target)[0] == '/') {
            walked = "/";
        }
        pushFront(*target);
    }
    return std::nullopt;
}

}  // namespace

std::string FileErrorReason(int error) {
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

bool WriteAllTo(int fd, std::string_view bytes) {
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

std::string EncodeConfigurationText(std::string_view text) {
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

std::string DecodeConfigurationText(std::string_view bytes, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && text.size() < limit; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        }
        text += bytes[i];
    }
    return text;
}

std::optional<std::string> ForeignLinkProblem(const std::string& path) {
    const uid_t user = ::geteuid();
    std::string current = path;
    // The kernel's own limit of links on one path.
    for (int depth = 0; depth < 40; ++depth) {
        if (auto problem = ForeignFolderLinkProblem(FolderOf(current), path)) {
            return problem;
        }
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            return std::nullopt;  // nothing there (yet): nothing is followed
        }
        if (!S_ISLNK(info.st_mode)) {
            if (depth > 0 && info.st_uid != user) {
                return "the symbolic link " + path + " leads to " + current +
                       ", which belongs to another user; it is not followed (name the file "
                       "itself or a link of your own to a file of your own)";
            }
            return std::nullopt;
        }
        if (info.st_uid != user) {
            return "the symbolic link " + current +
                   " belongs to another user; it is not followed (it may have been planted "
                   "there to make the program overwrite another file)";
        }
        const std::optional<std::string> target = LinkTarget(current, info);
        if (!target) {
            return std::nullopt;
        }
        current =
            !target->empty() && (*target)[0] == '/' ? *target : FolderOf(current) + "/" + *target;
    }
    return FileErrorReason(ELOOP);
}

int OpenRegularFileForAppend(const std::string& path, std::string& reason) {
    if (const auto problem = ConfigurationPathProblem(path)) {
        reason = *problem;
        return -1;
    }
    if (const auto problem = ForeignLinkProblem(path)) {
        reason = *problem;
        return -1;
    }
    // Non-blocking, so that a named pipe without a reader cannot hang the open.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason =
            errno == ENXIO ? std::string("the path is not a regular file") : FileErrorReason(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        reason = folder ? FileErrorReason(EISDIR) : "the path is not a regular file";
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        reason = FileErrorReason(error);
        return -1;
    }
    return fd;
}

std::optional<std::string> ConfigurationPathProblem(std::string_view path) {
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
    return WriteFileReplacing(path, EncodeConfigurationText(text));
}

FileResult WriteFileReplacing(const std::string& chosenPath, std::string_view bytes) {
    if (const auto problem = ConfigurationPathProblem(chosenPath)) {
        return Failure(*problem);
    }
    if (const auto problem = ForeignLinkProblem(chosenPath)) {
        return Failure(*problem);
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
        return Failure(FileErrorReason(EISDIR));
    }
    if (exists && !S_ISREG(target.st_mode)) {
        return Failure("the path is not a regular file");
    }
    // The rename would replace a file the user may not write; refuse it as opening it would.
    if (exists && ::access(path.c_str(), W_OK) != 0) {
        return Failure(FileErrorReason(errno));
    }

    std::string tempPath;
    const int fd = CreateTemporary(path, tempPath);
    if (fd < 0) {
        return Failure(FileErrorReason(errno));
    }
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return Failure(FileErrorReason(error));
    };
    if (exists && ::fchmod(fd, target.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    // Only root may give a file away; for anybody else the new file is theirs, as a file they
    // write always is.
    if (exists && (target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
        ::fchown(fd, target.st_uid, target.st_gid) != 0 && errno != EPERM) {
        return abandon(errno);
    }
    // The owner change may clear set-id bits; the mode is set once more after it.
    if (exists && ::fchmod(fd, target.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    if (!WriteAllTo(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return Failure(FileErrorReason(error));
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return Failure(FileErrorReason(error));
    }
    // The rename itself reaches the disk with the folder; a failure here loses nothing.
    if (const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return FileResult{true, {}};
}

std::optional<std::string> ReadConfigurationFile(const std::string& path, std::string* reason) {
    const auto fail = [&](std::string why) -> std::optional<std::string> {
        if (reason != nullptr) {
            *reason = std::move(why);
        }
        return std::nullopt;
    };
    if (const auto problem = ConfigurationPathProblem(path)) {
        return fail(*problem);
    }
    // Non-blocking, so that a named pipe or a device cannot hang the window before the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return fail(FileErrorReason(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(FileErrorReason(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? FileErrorReason(EISDIR)
                                          : "the path is not a regular file");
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
            return fail(FileErrorReason(error));
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return DecodeConfigurationText(bytes, CONFIG_READ_MAX);
}
