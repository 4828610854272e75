/*
 * Mounts a size-limited tmpfs on a folder and lets a test fill it or turn it read-only, so that
 * writes fail with real kernel errors. The constructor records whether the mount worked, and the
 * destructor unmounts only in that case. A separate helper picks out leftover save files by their
 * name prefix.
 */
#include "tests/support/small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace m3qtest {

SmallFileSystem::SmallFileSystem(const std::string& folder, std::size_t bytes) : folder_(folder) {
    std::filesystem::create_directory(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        error_ = std::strerror(errno);
    }
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

// A remount sets the flags anew, so MS_NOSUID and MS_NODEV are given again to keep them.
bool SmallFileSystem::MakeReadOnly() const {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
}

bool SmallFileSystem::Fill(const std::string& name) const {
    const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::string block(512, 'x');
    bool full = false;
    // The cap of 100000 blocks of 512 bytes, 51,200,000 bytes in all, ends the loop when ENOSPC
    // never comes.
    for (int i = 0; i < 100000 && !full; ++i) {
        full = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
    }
    ::close(fd);
    return full;
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".m3q27-save-", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace m3qtest
