/*
 * Checks the process helpers against the real system: the home folder, the executable's location,
 * the current directory and the starting of child programs. Files go into a TempDir, and children
 * started with SpawnProcess are waited for through ExitStatusOf, which also reaps them. HOME
 * belongs to the whole process, so the test that changes it restores it through HomeVariable.
 */
#include "platform/process.h"

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

int ExitStatusOf(pid_t pid) {
    int status = 0;
    // A failed wait or a child ended by a signal gives -1, which cannot be confused with an exit
    // status, as those run from 0 to 255.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Sets or clears HOME for the life of a test and puts it back after.
class HomeVariable {
public:
    HomeVariable() {
        if (const char* home = std::getenv("HOME"); home != nullptr) {
            // Copied, because a later setenv may invalidate the pointer that getenv returned.
            saved_ = home;
        }
    }
    ~HomeVariable() {
        if (saved_) {
            ::setenv("HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    // Empty means that HOME was not set at all, which differs from an empty string; the destructor
    // then unsets it.
    std::optional<std::string> saved_;
};

TEST(Process, HomeFolderComesFromHomeElseFromTheAccount) {
    HomeVariable home;
    ::setenv("HOME", "/home/technician", 1);
    EXPECT_EQ(HomeFolder(), "/home/technician");
    const passwd* entry = ::getpwuid(::getuid());
    const std::string account = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
    ::setenv("HOME", "", 1);
    EXPECT_EQ(HomeFolder(), account) << "an empty HOME counts as none";
    ::unsetenv("HOME");
    EXPECT_EQ(HomeFolder(), account);
}

TEST(Process, NamesThisExecutableAndItsFolder) {
    const std::string exe = ExecutablePath();
    EXPECT_EQ(std::filesystem::path(exe).filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + "platform_tests", exe);
}

TEST(Process, ReportsTheCurrentDirectory) {
    EXPECT_EQ(CurrentDirectory(), std::filesystem::current_path().string());
}

TEST(Process, StartsAProgramWhosePathAndArgumentsHoldSpacesAndShellCharacters) {
    TempDir dir;
    const std::string folder = dir.Folder() + "Program Files; $(rm -rf x) 'q'/";
    std::filesystem::create_directory(folder);
    const std::string program = folder + "my touch";
    // Copying touch gives a real program whose own path holds the awkward characters. The marker
    // it creates proves that the argument arrived whole, not split or expanded by a shell.
    std::filesystem::copy_file("/usr/bin/touch", program);
    const std::string marker = dir.Folder() + "made by child; *";
    pid_t pid = SpawnProcess(program, {marker});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitStatusOf(pid), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(Process, FailsForAMissingProgram) {
    TempDir dir;
    EXPECT_FALSE(StartProcess(dir.File("no such program"), {}));
    EXPECT_FALSE(StartProcess("", {}));
}

TEST(Process, PassesNoOpenFileToTheNewProgram) {
    TempDir dir;
    WriteFile(dir.File("held"), "x");
    int fd = ::open(dir.File("held").c_str(), O_RDONLY);  // deliberately inheritable
    // Descriptors 0 to 2 are the standard streams, which the child may well have open, so the
    // probe is only meaningful from 3 up.
    ASSERT_GE(fd, 3);
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
    pid_t pid = SpawnProcess("/bin/sh", {"-c", probe});
    ASSERT_GT(pid, 0);
    // `test -e` exits with 0 if the descriptor exists in the shell and with 1 if it does not.
    EXPECT_EQ(ExitStatusOf(pid), 1);  // the descriptor is closed in the child
    ::close(fd);
}

}  // namespace
