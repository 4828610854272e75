/*
 * Tests where the program keeps its config.ini and how it reads and writes the language, the
 * serial line choice and the reconnect switch in it. Temporary folders stand in for the program
 * folder, while the fixture points HOME and XDG_CONFIG_HOME into another one, so the real path
 * functions run without reaching the account's own settings. The choice between the two places is
 * tested twice: as a table of plain facts, and on disk with writable, read-only and missing
 * folders. Tests that rely on a read-only folder are skipped for root.
 */
#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Relative to the program folder and without a closing slash; the tests put the folder, which ends
// in a slash, in front.
constexpr const char* ENGLISH = "skin/M3Q27conifgENRes";
constexpr const char* CHINESE = "skin/M3Q27conifgRes";

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    // Passing nullptr unsets the variable. The name is kept as a pointer, so it must outlive the
    // object; the callers pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer from getenv may become invalid once setenv
        // or unsetenv runs.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set before, which differs from being set to
        // an empty text, so it is unset again.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the old value a second time, at a moment of its own.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every test gets its own user configuration folder (not yet created), so none reads or
// writes the settings of the account that runs the tests.
class Settings : public ::testing::Test {
protected:
    // Matches the XDG_CONFIG_HOME value set below, which takes precedence over HOME.
    std::string UserFolder() const { return home_.Folder() + "config/m3q27-config/"; }
    std::string UserFile() const { return UserFolder() + "config.ini"; }

    // Must stay above the two environment members: their initialisers use its folder, and members
    // are destroyed in reverse order, so the variables are restored before this object goes.
    TempDir home_;
    ScopedEnv homeEnv_{"HOME", home_.Folder().c_str()};
    ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.Folder() + "config").c_str()};
};

// A folder that this process cannot write in, made read-only for the length of a test.
class ReadOnlyFolder {
public:
    // Mode 0555 still lets the folder be listed and entered, so files in it stay reachable while
    // none can be created or removed.
    explicit ReadOnlyFolder(const TempDir& dir) : path_(dir.Folder()) {
        ::chmod(path_.c_str(), 0555);
    }
    // Gives the owner write permission back, without which the files inside could not be deleted.
    // Declare this object after its TempDir, so that it is destroyed first.
    ~ReadOnlyFolder() { ::chmod(path_.c_str(), 0700); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::string path_;
};

// Root writes into any folder whatever its mode; the decision itself is covered for root by
// the table of facts.
#define SKIP_AS_ROOT()                                                             \
    if (::geteuid() == 0) {                                                        \
        GTEST_SKIP() << "root writes into read-only folders; see the facts table"; \
    }

// The number 0 selects the English folder and the other values tried here, -1 and 2 included,
// select the Chinese one. A missing, empty or non-numeric value reads as 0, and so does a section
// or key in the wrong case. Leading blanks and trailing characters are tolerated: " 1" and "1x"
// both read as 1.
TEST_F(Settings, ChoosesTheLanguageAndItsSkinFolderFromTheStoredValue) {
    const struct {
        const char* file;  // nullptr: no config.ini
        int language;
        const char* folder;
    } cases[] = {
        {nullptr, 0, ENGLISH},
        {"[Set]\nLanguage=0\n", 0, ENGLISH},
        {"[Set]\nLanguage=\n", 0, ENGLISH},
        {"[Set]\nLanguage=abc\n", 0, ENGLISH},
        {"[Set]\n", 0, ENGLISH},
        {"[Other]\nLanguage=1\n", 0, ENGLISH},
        {"[set]\nlanguage=1\n", 0, ENGLISH},
        {"[Set]\nLanguage=1\n", 1, CHINESE},
        {"[Set]\nLanguage=2\n", 2, CHINESE},
        {"[Set]\nLanguage=-1\n", -1, CHINESE},
        {"[Set]\nLanguage= 1\n", 1, CHINESE},
        {"[Set]\r\nLanguage=1\r\n", 1, CHINESE},
        {"[Set]\nLanguage=1x\n", 1, CHINESE},
        // Only 19 characters are read: the twentieth, the 1, is cut off.
        {"[Set]\nLanguage=0000000000000000001\n", 1, CHINESE},
        {"[Set]\nLanguage=00000000000000000001\n", 0, ENGLISH},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the file of the previous case from answering for the
        // one that has no file.
        TempDir dir;
        if (c.file != nullptr) {
            WriteFile(dir.File("config.ini"), c.file);
        }
        const int language = ReadLanguage(dir.Folder());
        EXPECT_EQ(language, c.language) << (c.file ? c.file : "no file");
        EXPECT_EQ(SkinFolderFor(dir.Folder(), language), dir.Folder() + c.folder)
            << (c.file ? c.file : "no file");
    }
}

TEST_F(Settings, NamesTheFilesBesideTheProgram) {
    TempDir dir;
    EXPECT_EQ(SettingsPathFor(dir.Folder()), dir.Folder() + "config.ini");
    EXPECT_EQ(SettingsReadPathFor(dir.Folder()), dir.Folder() + "config.ini");
    // These folders need not exist, since the skin path is just put together. The program folder
    // comes with a closing slash, while the skin folder is returned without one and
    // CataloguePathFor adds it.
    EXPECT_EQ(SkinFolderFor("/opt/m3q/", 0), "/opt/m3q/skin/M3Q27conifgENRes");
    EXPECT_EQ(SkinFolderFor("/opt/m3q/", 1), "/opt/m3q/skin/M3Q27conifgRes");
    EXPECT_EQ(CataloguePathFor("/opt/m3q/skin/M3Q27conifgRes"),
              "/opt/m3q/skin/M3Q27conifgRes/Language.ini");
}

TEST_F(Settings, AWrittenLanguageIsReadBack) {
    TempDir dir;
    for (int index : {1, 0, 2, -1}) {
        ASSERT_TRUE(WriteLanguage(dir.Folder(), index));
        EXPECT_EQ(ReadLanguage(dir.Folder()), index);
    }
    // Four writes leave a single Language line, so writing replaces the value instead of adding
    // another line.
    EXPECT_EQ(ReadFile(dir.File("config.ini")), "[Set]\nLanguage=-1\n");
}

TEST_F(Settings, TheLastLineSettingsAreReadBackBesideTheLanguage) {
    TempDir dir;
    // With no file yet, the result equals a default-constructed LineChoice.
    EXPECT_EQ(ReadLineChoice(dir.Folder()), LineChoice{});
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 1));
    const LineChoice line{"/dev/serial/by-id/usb-FTDI_FT232R_A5XK3RJT-if00-port0", "115200", "8E1"};
    ASSERT_TRUE(WriteLineChoice(dir.Folder(), line));
    EXPECT_EQ(ReadLineChoice(dir.Folder()), line);
    // Both kinds of setting share one file, so storing the line must leave the language alone.
    EXPECT_EQ(ReadLanguage(dir.Folder()), 1);
    // A value the file cannot hold is not written, and what was there stays.
    EXPECT_FALSE(WriteLineChoice(dir.Folder(), LineChoice{"/tmp/a\nb", "9600", "8N1"}));
    // The explicit length of 8 keeps the zero byte and the b after it; built from the plain
    // literal, the string would end after "/tmp/a" and be an acceptable value.
    EXPECT_FALSE(
        WriteLineChoice(dir.Folder(), LineChoice{std::string("/tmp/a\0b", 8), "9600", "8N1"}));
    EXPECT_EQ(ReadLineChoice(dir.Folder()), line);
}

// An empty value leaves reconnecting on, so it is not taken as 0 the way an empty Language is. The
// key counts under [Port] and is ignored under [Set].
TEST_F(Settings, ReconnectingIsOnUnlessTheFileTurnsItOff) {
    const struct {
        const char* file;
        bool on;
    } cases[] = {
        {nullptr, true},
        {"[Port]\nReconnect=1\n", true},
        {"[Port]\nReconnect=0\n", false},
        {"[Port]\nReconnect=\n", true},
        {"[Port]\nReconnect= 0\n", false},
        {"[Set]\nReconnect=0\n", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.file != nullptr) {
            WriteFile(dir.File("config.ini"), c.file);
        }
        EXPECT_EQ(ReadReconnect(dir.Folder()), c.on) << (c.file ? c.file : "no file");
    }
}

// The accepted rates include the unusual 250000, while 0, a sign, letters, a leading zero and ten
// digits are refused. A format is data bits, parity and stop bits: "7o2" passes with its
// lower-case parity, whereas "9N1", "4N1", "8X1", "8N3" and the overlong "8N11" do not. A refused
// value becomes empty rather than being replaced by a default.
TEST_F(Settings, AStoredLineValueTheWindowCouldNotHaveWrittenReadsAsEmpty) {
    const struct {
        const char* baud;
        const char* format;
        bool baudKept;
        bool formatKept;
    } cases[] = {
        {"9600", "8N1", true, true},   {"250000", "7o2", true, true},
        {"0", "8N3", false, false},    {"-9600", "9N1", false, false},
        {"96OO", "8X1", false, false}, {"1234567890", "8N11", false, false},
        {"", "", false, false},        {"09600", "4N1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.baud) + " " + c.format);
        TempDir dir;
        WriteFile(dir.File("config.ini"), std::string("[Port]\nPort=/dev/ttyUSB0\nBaudRate=") +
                                              c.baud + "\nFormat=" + c.format + "\n");
        const LineChoice line = ReadLineChoice(dir.Folder());
        // The port is kept even when the values next to it are refused.
        EXPECT_EQ(line.port, "/dev/ttyUSB0");
        EXPECT_EQ(line.baudRate, c.baudKept ? c.baud : "");
        EXPECT_EQ(line.format, c.formatKept ? c.format : "");
    }
}

// The existing file uses \r\n, so the added section must use it too. The second write changes the
// one digit and leaves the note and the foreign section as they were, byte for byte.
TEST_F(Settings, WritingCreatesTheSectionAndKeepsTheRestOfTheFile) {
    TempDir dir;
    const std::string before = "; my notes\r\n[Window]\r\nWidth=1400\r\n";
    WriteFile(dir.File("config.ini"), before);
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 1));
    EXPECT_EQ(ReadFile(dir.File("config.ini")), before + "[Set]\r\nLanguage=1\r\n");
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 0));
    EXPECT_EQ(ReadFile(dir.File("config.ini")), before + "[Set]\r\nLanguage=0\r\n");
}

TEST_F(Settings, TheFilesPlaceFollowsWhatExistsAndWhatCanBeWritten) {
    using P = SettingsPlace;
    const struct {
        // Four yes-or-no facts give sixteen combinations, and the table has a row for each of
        // them. Reading and writing are decided separately and may differ: a writable portable
        // copy with just a user's file reads that file but writes beside the program.
        bool installed, programFile, userFile, programReadOnly;
        SettingsPlace read, write;
    } cases[] = {
        // A copy in a folder of its own (the build tree, an unpacked folder).
        {false, false, false, false, P::PROGRAM_FOLDER, P::PROGRAM_FOLDER},
        {false, true, false, false, P::PROGRAM_FOLDER, P::PROGRAM_FOLDER},
        // The user's file from an installed copy does not pull a writable copy away from
        // its own folder once that copy has stored a language.
        {false, false, true, false, P::USER_FOLDER, P::PROGRAM_FOLDER},
        {false, true, true, false, P::PROGRAM_FOLDER, P::PROGRAM_FOLDER},
        // A copy in a read-only folder of its own.
        {false, false, false, true, P::PROGRAM_FOLDER, P::USER_FOLDER},
        {false, false, true, true, P::USER_FOLDER, P::USER_FOLDER},
        // A file beside the program wins on reading, so writing elsewhere would be lost.
        {false, true, false, true, P::PROGRAM_FOLDER, P::PROGRAM_FOLDER},
        {false, true, true, true, P::PROGRAM_FOLDER, P::PROGRAM_FOLDER},
        // An installed copy reads the user's own file first and always writes there, also
        // when root runs it and could write the package's folder.
        {true, false, false, false, P::PROGRAM_FOLDER, P::USER_FOLDER},
        {true, true, false, false, P::PROGRAM_FOLDER, P::USER_FOLDER},
        {true, false, true, false, P::USER_FOLDER, P::USER_FOLDER},
        {true, true, true, false, P::USER_FOLDER, P::USER_FOLDER},
        {true, false, false, true, P::PROGRAM_FOLDER, P::USER_FOLDER},
        {true, true, false, true, P::PROGRAM_FOLDER, P::USER_FOLDER},
        {true, false, true, true, P::USER_FOLDER, P::USER_FOLDER},
        {true, true, true, true, P::USER_FOLDER, P::USER_FOLDER},
    };
    for (const auto& c : cases) {
        // The order differs from the table's columns: here the installed flag comes last. All four
        // are bool, so the compiler would not notice a swap.
        const SettingsFacts facts{c.programFile, c.userFile, c.programReadOnly, c.installed};
        const std::string name = std::string("installed ") + (c.installed ? "yes" : "no") +
                                 ", program file " + (c.programFile ? "yes" : "no") +
                                 ", user file " + (c.userFile ? "yes" : "no") +
                                 ", program folder read-only " + (c.programReadOnly ? "yes" : "no");
        EXPECT_EQ(SettingsPlaceForReading(facts), c.read) << name;
        EXPECT_EQ(SettingsPlaceForWriting(facts), c.write) << name;
    }
}

// The folder must lie below /usr/ or /opt/, counted from the start of the path. The bare /usr/ and
// /opt/ do not qualify, nor does "/usr2/", nor a path that has usr/lib further down or lacks the
// leading slash.
TEST(SettingsInstalled, TellsAnInstalledProgramFolderFromAPortableOne) {
    const struct {
        const char* folder;
        bool installed;
    } cases[] = {
        {"/usr/lib/m3q27-config/", true},
        {"/usr/local/lib/m3q27-config/", true},
        {"/opt/m3q27-config/", true},
        {"/opt/vendor/m3q27/bin/", true},
        {"/home/tech/m3q27/build/bin/", false},
        {"/home/tech/Downloads/m3q27-config/usr/lib/m3q27-config/", false},
        {"/tmp/unpacked/", false},
        {"/usr2/m3q/", false},
        {"/optical/m3q/", false},
        {"/usr/", false},
        {"/opt/", false},
        {"usr/lib/m3q27-config/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsInstalledProgramFolder(c.folder), c.installed) << c.folder;
    }
}

// An installed program folder need not exist for the choice: one under /usr/ that is not
// there stands for the package's folder, which the test must not touch.
TEST_F(Settings, AnInstalledCopyKeepsEachUsersLanguageInTheUsersFolder) {
    const std::string installed = "/usr/lib/m3q27-config-not-installed/";
    // A precondition: if this folder existed, the steps below could read a real config.ini.
    ASSERT_FALSE(std::filesystem::exists(installed));
    // Before the first write the two paths differ: reading falls back to the program folder,
    // although writing already points to the user's file.
    EXPECT_EQ(SettingsReadPathFor(installed), installed + "config.ini");
    EXPECT_EQ(ReadLanguage(installed), 0);
    EXPECT_EQ(SettingsPathFor(installed), UserFile());
    ASSERT_TRUE(WriteLanguage(installed, 1));
    EXPECT_EQ(ReadFile(UserFile()), "[Set]\nLanguage=1\n");
    // The file just written now exists, so reading moves over to it.
    EXPECT_EQ(SettingsReadPathFor(installed), UserFile());
    EXPECT_EQ(ReadLanguage(installed), 1);
    // Stores an explicit 0, which must replace the 1 instead of counting as no choice.
    ASSERT_TRUE(WriteLanguage(installed, 0));
    EXPECT_EQ(ReadLanguage(installed), 0);
    EXPECT_FALSE(std::filesystem::exists(installed));
}

TEST_F(Settings, AWritableProgramFolderKeepsTheSettingsBesideTheExecutable) {
    TempDir dir;
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 1));
    EXPECT_EQ(ReadFile(dir.File("config.ini")), "[Set]\nLanguage=1\n");
    // The user's folder must not even be created when the program folder takes the file.
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
}

TEST_F(Settings, AReadOnlyProgramFolderKeepsTheSettingsInTheUsersFolder) {
    SKIP_AS_ROOT();
    TempDir dir;
    ReadOnlyFolder readOnly(dir);
    EXPECT_EQ(SettingsPathFor(dir.Folder()), UserFile());
    // The user's folder does not exist at this point, so this call also has to create it.
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 1));
    EXPECT_EQ(ReadFile(UserFile()), "[Set]\nLanguage=1\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("config.ini")));
    // With nothing beside the program, reading finds the user's file, and the value written
    // elsewhere is not lost.
    EXPECT_EQ(SettingsReadPathFor(dir.Folder()), UserFile());
    EXPECT_EQ(ReadLanguage(dir.Folder()), 1);
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 0));
    EXPECT_EQ(ReadLanguage(dir.Folder()), 0);
}

TEST_F(Settings, TheUsersFileIsReadWhenNoneIsBesideTheProgram) {
    TempDir dir;
    // Both levels, config and m3q27-config, are still missing, and a file cannot be created before
    // its folder.
    std::filesystem::create_directories(UserFolder());
    WriteFile(UserFile(), "[Set]\nLanguage=1\n");
    // The program folder is writable here, yet reading goes by which file exists and not by where
    // a write would go.
    EXPECT_EQ(SettingsReadPathFor(dir.Folder()), UserFile());
    EXPECT_EQ(ReadLanguage(dir.Folder()), 1);
}

TEST_F(Settings, AFileBesideTheProgramWinsOverTheUsersFile) {
    TempDir dir;
    std::filesystem::create_directories(UserFolder());
    // The two files hold different languages, so the value read tells which of them was used.
    WriteFile(UserFile(), "[Set]\nLanguage=1\n");
    WriteFile(dir.File("config.ini"), "[Set]\nLanguage=0\n");
    EXPECT_EQ(ReadLanguage(dir.Folder()), 0);
    ASSERT_TRUE(WriteLanguage(dir.Folder(), 2));
    EXPECT_EQ(ReadLanguage(dir.Folder()), 2);
    EXPECT_EQ(ReadFile(dir.File("config.ini")), "[Set]\nLanguage=2\n");
    // The write went to the file that is read first and left the user's file untouched.
    EXPECT_EQ(ReadFile(UserFile()), "[Set]\nLanguage=1\n");
}

TEST_F(Settings, AReadOnlyFileBesideAReadOnlyProgramFailsInsteadOfBeingShadowed) {
    SKIP_AS_ROOT();
    TempDir dir;
    // The file has to be created before the folder is made read-only.
    WriteFile(dir.File("config.ini"), "[Set]\nLanguage=0\n");
    ReadOnlyFolder readOnly(dir);
    // Writing keeps pointing at the file beside the program. A 1 stored in the user's folder would
    // report success, yet the 0 here would still be read first; a plain failure tells the caller
    // that nothing changed.
    EXPECT_EQ(SettingsPathFor(dir.Folder()), dir.File("config.ini"));
    EXPECT_FALSE(WriteLanguage(dir.Folder(), 1));
    EXPECT_EQ(ReadLanguage(dir.Folder()), 0);
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
}

TEST_F(Settings, AMissingProgramFolderFailsAndNamesTheFileThere) {
    TempDir dir;
    const std::string gone = dir.Folder() + "gone/";
    // A folder that does not exist is not treated as a read-only one, so the path stays there
    // instead of moving to the user's folder.
    EXPECT_EQ(SettingsPathFor(gone), gone + "config.ini");
    EXPECT_FALSE(WriteLanguage(gone, 1));
    EXPECT_FALSE(std::filesystem::exists(UserFolder()));
}

TEST_F(Settings, WritingFailsWhenNeitherPlaceTakesTheFile) {
    SKIP_AS_ROOT();
    TempDir dir;
    ReadOnlyFolder readOnly(dir);
    // A regular file in place of the user's configuration folder stops the folder from being
    // made.
    WriteFile(home_.File("config"), "not a folder");
    // The path is named even though it cannot be created; the failure appears when the language is
    // written.
    EXPECT_EQ(SettingsPathFor(dir.Folder()), UserFile());
    EXPECT_FALSE(WriteLanguage(dir.Folder(), 1));
}

// XDG_CONFIG_HOME is used when it holds an absolute path; unset, empty or relative, it gives way
// to .config below HOME. A closing slash is not doubled, so "/" gives "/m3q27-config/config.ini".
TEST(SettingsUserFolder, FollowsTheBaseDirectoryRules) {
    const struct {
        const char* configHome;  // nullptr: unset
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/conf", "/home/t", "/x/conf/m3q27-config/config.ini"},
        {"/x/conf/", "/home/t", "/x/conf/m3q27-config/config.ini"},
        {nullptr, "/home/t", "/home/t/.config/m3q27-config/config.ini"},
        {"", "/home/t", "/home/t/.config/m3q27-config/config.ini"},
        // Relative paths are not allowed there and are ignored.
        {"conf", "/home/t", "/home/t/.config/m3q27-config/config.ini"},
        {"/", "/home/t", "/m3q27-config/config.ini"},
    };
    for (const auto& c : cases) {
        // Both variables are put back at the end of each pass, so one case cannot leak into the
        // next.
        ScopedEnv home("HOME", c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(UserSettingsPath(), c.expected) << (c.configHome ? c.configHome : "unset");
    }
}

TEST(SettingsUserFolder, WithoutHomeTheAccountsHomeFolderIsUsed) {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const std::string path = UserSettingsPath();
    // The account's home folder differs from machine to machine, so the test checks the fixed
    // ending and that the path is absolute.
    EXPECT_TRUE(path.ends_with("/.config/m3q27-config/config.ini")) << path;
    EXPECT_EQ(path.front(), '/') << path;
}

}  // namespace
