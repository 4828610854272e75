// The batch commands run as a child process through the entry point main() hands them to.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/config_file.h"
#include "tests/support/child_run.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps \r\n and control bytes as they are. A file that cannot be opened gives an
// empty string, not an error, so a comparison with expected text is what reveals it.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Exit {
    int status;
    std::string out;
    std::string err;
};

class BatchCliTest : public ::testing::Test {
protected:
    // Runs the program with `args`, without a display, and waits for it.
    Exit Run(const std::vector<std::string>& args) {
        const std::string outPath = (dir_ / "stdout").string();
        const std::string errPath = (dir_ / "stderr").string();
        std::vector<std::string> argv{BATCH_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // The time limit turns a program that waits forever into a failed test instead of a stuck
        // test run.
        const m3qtest::ChildExit child =
            m3qtest::RunWithoutDisplay(argv, outPath, errPath, {}, std::chrono::minutes(3));
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning Exit cannot do.
        EXPECT_FALSE(child.hung) << "batch_cli did not end";
        EXPECT_TRUE(child.exited);
        return {child.status, child.out, child.err};
    }

    // scratch_ must stay declared before dir_, which is initialised from it; members are built in
    // the order of their declaration.
    TempDir scratch_{"batch-cli"};
    fs::path dir_ = scratch_.Path();
    const std::string listing_ = (fs::path(M3Q_TEST_DATA) / "settings_listing.cfg").string();
};

TEST_F(BatchCliTest, ShowPrintsTheFilesParameters) {
    const Exit exit = Run({"show", listing_});
    EXPECT_EQ(exit.status, 0) << exit.err;
    // The comparison is byte for byte, so a change to the output format of show needs a new
    // settings_listing.show as well.
    EXPECT_EQ(exit.out, ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.show"));
    EXPECT_EQ(exit.err, "");
}

TEST_F(BatchCliTest, HistoryKeepsCommentsAndShowsTimesInTheLocalZoneOrInUtc) {
    // A readout kept by an earlier version: the file only, no index line.
    const fs::path history = dir_ / "data" / "m3q27-config" / "history";
    fs::create_directories(history);
    const std::string id = "20261225-051436-945_M3Q27-L-13800000001";
    fs::copy_file(listing_, history / (id + ".cfg"));
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    const char* savedZone = std::getenv("TZ");
    const std::string zone = savedZone != nullptr ? savedZone : "";
    ::setenv("TZ", "Asia/Shanghai", 1);
    const std::string path = (history / (id + ".cfg")).string();

    Exit exit = Run({"history"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out,
              "2026-12-25 13:14:36 CST  M3Q27-L-13800000001  not recorded  " + path + "\n");
    exit = Run({"history", "--comment", id, "site A,\tbefore antenna change"});
    EXPECT_EQ(exit.status, 0) << exit.err;
    EXPECT_EQ(exit.out, "");
    exit = Run({"history", "--utc"});
    EXPECT_EQ(exit.out, "2026-12-25 05:14:36 UTC  M3Q27-L-13800000001  not recorded  " + path +
                            "  # site A, before antenna change\n");
    EXPECT_NE(Run({"history", "--json"}).out.find("\"comment\": \"site A, before antenna change\""),
              std::string::npos);
    // An empty text removes it; an unknown entry is named.
    EXPECT_EQ(Run({"history", "--comment", id + ".cfg", ""}).status, 0);
    EXPECT_EQ(Run({"history"}).out.find('#'), std::string::npos);
    exit = Run({"history", "--comment", "none-such", "x"});
    EXPECT_EQ(exit.status, 2);
    EXPECT_NE(exit.err.find("no stored readout \"none-such\""), std::string::npos) << exit.err;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"history", "--comment", id},
             {"history", "--comment", id, "a", "b"},
             {"history", "--json", "--comment", id, "a"},
             {"show", "--utc", listing_},
         }) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(Run(args).status, 2);
    }
    if (savedZone != nullptr) {
        ::setenv("TZ", zone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(BatchCliTest, OutputThatCannotBeWrittenIsAnError) {
    // The history in a folder of the test's own, with one readout kept.
    const fs::path history = dir_ / "data" / "m3q27-config" / "history";
    fs::create_directories(history);
    // One stored readout gives the plain history command something to print; with no output there
    // would be no failing write to report.
    fs::copy_file(listing_, history / "20261225-051436-945_M3Q27-L-13800000001.cfg");
    const std::string changed = (dir_ / "changed.cfg").string();
    std::string text = ReadBytes(listing_);
    // 18 is the length of "Access Point Name:", so the value only gains an "x" in front and diff
    // has a difference to print. If the listing lost that key, find would give npos and replace
    // would throw.
    text.replace(text.find("Access Point Name:"), 18, "Access Point Name:x");
    // The unnamed stream is closed at the end of this statement, so the child finds the whole
    // file.
    std::ofstream(changed, std::ios::binary) << text;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    const std::string errPath = (dir_ / "stderr").string();
    // Each command here has to print something, or /dev/full would have nothing to refuse. That
    // includes the --json history of a terminal with no readouts.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"show", listing_},
             {"show", "--json", listing_},
             {"diff", listing_, changed},
             {"--help"},
             {"history"},
             {"history", "--json"},
             {"history", "--json", "--terminal", "none-such"},
         }) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> argv{BATCH_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // Standard output on a full disk.
        const m3qtest::ChildExit child =
            m3qtest::RunWithoutDisplay(argv, "/dev/full", errPath, {}, std::chrono::minutes(3));
        ASSERT_TRUE(child.exited) << "ended by signal " << child.signal;
        // For diff this also settles the rank of the codes: the files differ, which alone would
        // give 1, but the lost output gives 2.
        EXPECT_EQ(child.status, 2) << child.err;
        EXPECT_NE(child.err.find("cannot write the standard output: the disk is full"),
                  std::string::npos)
            << child.err;
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(BatchCliTest, APipeClosedByItsReaderIsAnOutputErrorNotADeath) {
    // As "show big.cfg | head -1" once head has gone.
    int fds[2];
    // The read end is closed before the fork, so no process holds it when the child writes. The
    // write then fails every time, without a race against a reader that is just leaving.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const std::string errPath = (dir_ / "stderr").string();
    const pid_t child = ::fork();
    // The child makes only system calls up to exec and leaves through _exit, so it neither flushes
    // the test's buffered output a second time nor runs its exit handlers. A failed redirection or
    // exec ends with 127, which the check for status 2 catches.
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(fds[1], 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        ::execl(BATCH_CLI_PATH, BATCH_CLI_PATH, "show", listing_.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A write to a pipe without a reader raises SIGPIPE, which kills a process by default; a
    // normal exit shows that the program turned it into an error of its own.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadBytes(errPath).find("cannot write the standard output: its reader has gone"),
              std::string::npos)
        << ReadBytes(errPath);
}

TEST_F(BatchCliTest, ValuesOnATerminalShowTheirControlCharactersEscaped) {
    const std::string file = (dir_ / "esc.cfg").string();
    // The literal is split after \x07 because a hex escape takes every hex digit that follows:
    // joined to "cmnet", the "c" would become part of the number.
    ASSERT_TRUE(writeConfigurationFile(file,
                                       "Access Point Name:\x1b[2J\x1b]0;owned\x07"
                                       "cmnet\r\nOK\r\n")
                    .ok);
    std::string screen;
    const int master = m3qtest::OpenRawPseudoTerminal(screen);
    ASSERT_GE(master, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // O_NOCTTY keeps the pseudo terminal from becoming the controlling terminal of the child.
        const int out = ::open(screen.c_str(), O_WRONLY | O_NOCTTY);
        const int null = ::open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0) {
            ::_exit(127);
        }
        ::execl(BATCH_CLI_PATH, BATCH_CLI_PATH, "show", file.c_str(), nullptr);
        ::_exit(127);
    }
    int status = -1;
    // Nothing reads the master until the child has ended, so the output must fit into the
    // terminal's buffer. A much longer file would block the child in its write and this wait with
    // it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string shown = m3qtest::ReadAll(master);
    ::close(master);
    // ESC becomes the four characters \x1b and BEL becomes \x07, while the printable rest of each
    // sequence stays readable. The line ends in a bare \n, so the pseudo terminal must not turn it
    // into \r\n.
    EXPECT_EQ(shown, "Access Point Name = \\x1b[2J\\x1b]0;owned\\x07cmnet\n");
}

TEST_F(BatchCliTest, UnreadableFileGivesStatusTwo) {
    const fs::path locked = dir_ / "locked.cfg";
    ASSERT_TRUE(writeConfigurationFile(locked.string(), "Access Point Name:cmnet\r\nOK\r\n").ok);
    fs::permissions(locked, fs::perms::none);
    // Others may pass through the folder, so that the refusal comes from the locked file itself
    // even when the child runs as user 65534.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const fs::path errPath = dir_ / "stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        // Both files are opened before the change of user, since the descriptors stay usable
        // afterwards while the new user might not be allowed to open them. The group is changed
        // first, because after setuid the process has no right left to do so.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int null = ::open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        // Root reads any file: the program runs as an ordinary user here.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(126);
        }
        ::execl(BATCH_CLI_PATH, BATCH_CLI_PATH, "show", locked.c_str(), nullptr);
        ::_exit(127);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 126 means that the user could not be changed, 127 that a redirection or the exec failed, as
    // when the new user cannot reach the program. Neither says anything about show.
    if (WEXITSTATUS(status) >= 126) {
        GTEST_SKIP() << "the build folder cannot be reached as user 65534";
    }
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadBytes(errPath),
              "m3q27-config: cannot read " + locked.string() + ": permission denied\n");
}

TEST_F(BatchCliTest, ExitStatusAndMessages) {
    const std::string missing = (dir_ / "missing.cfg").string();
    const std::string other = (dir_ / "other.cfg").string();
    ASSERT_TRUE(writeConfigurationFile(other, "Access Point Name:internet\r\nOK\r\n").ok);
    // diff follows the usual convention: 0 for equal files, 1 for a difference, 2 for trouble. The
    // apply rows carry one bad option each, and the message must quote the value as it was given.
    const struct {
        std::vector<std::string> args;
        int status;
        // Parts of standard output and standard error; empty: that stream stays empty.
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "usage:\n  m3q27-config [--port PATH]...", ""},
        {{"show"}, 2, "", "m3q27-config: show needs one configuration file\nusage:\n"},
        {{"show", missing}, 2, "", "m3q27-config: cannot read " + missing},
        {{"diff", listing_, listing_}, 0, "", ""},
        {{"diff", listing_, other}, 1, "+ Access Point Name = internet\n", ""},
        {{"diff", listing_, missing}, 2, "", "cannot read " + missing},
        {{"apply", "--port", "/dev/null", "--baud", "0", listing_},
         2,
         "",
         "--baud \"0\" is not a baud rate"},
        {{"apply", "--format", "7X1", "--port", "/dev/null", listing_},
         2,
         "",
         "--format \"7X1\" is not a character format"},
        {{"backup", "--port", "/dev/null", (dir_ / "out.cfg").string()},
         2,
         "",
         "backup is not available yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Exit exit = Run(c.args);
        // EXPECT lets the remaining rows run after a failed one, and the trace above names the
        // arguments of the row.
        EXPECT_EQ(exit.status, c.status);
        if (c.out.empty()) {
            EXPECT_EQ(exit.out, "");
        } else {
            EXPECT_NE(exit.out.find(c.out), std::string::npos) << exit.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(exit.err, "");
        } else {
            EXPECT_NE(exit.err.find(c.err), std::string::npos) << exit.err;
        }
    }
    // The refused backup must not leave even an empty file at its output path.
    EXPECT_FALSE(fs::exists(dir_ / "out.cfg"));
}

}  // namespace
