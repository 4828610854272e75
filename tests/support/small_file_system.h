#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace m3qtest {

// A small file system of its own, mounted on a fresh folder for as long as the object lives:
// the real ENOSPC and EROFS that a full or read-only disk gives. Needs the right to mount
// (root, as in CI); `error()` says why not otherwise.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, std::size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool Mounted() const { return mounted_; }
    [[nodiscard]] const std::string& Error() const { return error_; }
    [[nodiscard]] bool MakeReadOnly() const;
    // Writes `name` until the file system takes no more; true once it is full.
    [[nodiscard]] bool Fill(const std::string& name) const;

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// The names of the save's temporary files left in `folder`.
std::vector<std::string> TemporaryFilesIn(const std::string& folder);

}  // namespace m3qtest
