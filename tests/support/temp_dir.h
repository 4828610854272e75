#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    // The folder is named "<prefix>-XXXXXX", so that a leftover shows whose it was.
    explicit TempDir(const std::string& prefix = "m3q-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder with a trailing '/', as the program folder is written.
    std::string Folder() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes the bytes as they are, making the folders on the way.
void WriteFile(const std::string& path, const std::string& contents);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
