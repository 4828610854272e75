/*
 * Checks saving and loading of configuration files against a real temporary folder: the stored
 * bytes, the length limits, the reasons given for failures, and the permissions and owners of
 * files and links. Most tests save with writeConfigurationFile(), then look at the raw bytes with
 * ReadBytes() or read the text back with ReadConfigurationFile(). A save puts a carriage return
 * before each line feed, and reading takes it away again. Tests that rely on a permission being
 * denied leave that part out when run as root, while those that give files to another user need
 * root and are skipped otherwise.
 */
#include "files/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lists hidden names too, so a temporary file left behind by a save shows up in the comparison.
std::set<std::string> EntriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Root passes the permission checks of the file system, so a test that expects "permission denied"
// would fail when run as root.
bool RunningAsRoot() {
    return ::geteuid() == 0;
}

class ConfigFileTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the folder is writable again by the time scratch_
    // goes away.
    void TearDown() override {
        std::error_code ignored;
        // A test may leave the folder read-only; the folder's removal needs it writable.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    std::string At(const std::string& name) const { return (dir_ / name).string(); }

    // Must be declared before dir_, which is initialised from it.
    TempDir scratch_{"cfg-test"};
    fs::path dir_ = scratch_.Path();
};

TEST_F(ConfigFileTest, SavedListingMatchesTheGoldenFileByteForByte) {
    const std::string listing = ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.txt");
    // Guards against test data that is absent: ReadBytes() would give an empty text for it.
    ASSERT_FALSE(listing.empty());
    const FileResult result = writeConfigurationFile(At("M3q27.cfg"), listing);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    EXPECT_EQ(ReadBytes(At("M3q27.cfg")),
              ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.cfg"));
    EXPECT_EQ(ReadConfigurationFile(At("M3q27.cfg")), listing);
}

TEST_F(ConfigFileTest, TextsComeBackExactlyAsSaved) {
    // The explicit length of 11 keeps the zero byte in the middle, where a plain literal would
    // end. The bytes above 0x7f are not valid UTF-8 and must pass unchanged. The last text takes
    // 16384 bytes on disk, yet all of its 8192 characters must come back.
    const std::vector<std::string> texts = {
        "",
        "Access Point Name:cmnet\r\nOK\r\n",
        "a\rb",
        "trailing CR\r",
        "\r\r\n\n\r",
        std::string("zero\0byte\r\n", 11),
        "\xc4\xe3\xba\xc3\xff\r\n",
        std::string(8192, '\n'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        ASSERT_TRUE(writeConfigurationFile(At("a.cfg"), text).ok);
        EXPECT_EQ(ReadConfigurationFile(At("a.cfg")), text);
    }
}

TEST_F(ConfigFileTest, LineEndsAreStoredAsCarriageReturnLineFeed) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Every line feed gets a carriage return, even one that already has it: "a\r\nb" becomes
    // "a\r\r\nb". That is what lets a text with its own carriage returns be read back exactly.
    for (const Case& c : std::vector<Case>{
             {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\r\nb"}, {"a\rb", "a\rb"}, {"\n\n", "\r\n\r\n"}}) {
        EXPECT_EQ(EncodeConfigurationText(c.text), c.bytes);
        ASSERT_TRUE(writeConfigurationFile(At("b.cfg"), c.text).ok);
        EXPECT_EQ(ReadBytes(At("b.cfg")), c.bytes);
    }
}

TEST_F(ConfigFileTest, ReadingKeepsLoneCarriageReturnsAndStopsAfter8192Characters) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The limit counts characters after decoding. With 8191 letters and "\r\n", the pair becomes
    // one line feed, the 8192nd character. With "\r\r\n" the first carriage return stands alone
    // and takes that last place, so the line feed is cut off.
    const std::vector<Case> cases = {
        {"a\rb\r\r\nc\r", "a\rb\r\nc\r"},
        {std::string(10000, 'x'), std::string(8192, 'x')},
        {std::string(8191, 'x') + "\r\nyz", std::string(8191, 'x') + "\n"},
        {std::string(8191, 'x') + "\r\r\n", std::string(8191, 'x') + "\r"},
        {std::string(8192, 'x') + "\r\n", std::string(8192, 'x')},
    };
    std::string many;
    // 9000 pairs are 18000 bytes. Reading must go on to byte 16384 to fill 8192 characters, so
    // stopping after 8192 bytes would give only half of them.
    for (int i = 0; i < 9000; ++i) {
        many += "\r\n";
    }
    for (const Case& c : cases) {
        WriteBytes(At("c.cfg"), c.bytes);
        EXPECT_EQ(ReadConfigurationFile(At("c.cfg")), c.text);
        EXPECT_EQ(DecodeConfigurationText(c.bytes), c.text);
    }
    WriteBytes(At("c.cfg"), many);
    EXPECT_EQ(ReadConfigurationFile(At("c.cfg")), std::string(8192, '\n'));
}

TEST_F(ConfigFileTest, HugeFileGivesOnlyItsBeginning) {
    const int fd = ::open(At("huge.cfg").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the size to 1 GiB; the hole reads as zero bytes, which count as ordinary characters.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // sparse: no disk space used
    ::close(fd);
    EXPECT_EQ(ReadConfigurationFile(At("huge.cfg")), std::string(8192, '\0'));
}

TEST_F(ConfigFileTest, UnreadableFilesFailWithAReason) {
    fs::create_directory(dir_ / "folder");
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so the call
    // must refuse the pipe instead of hanging.
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
    std::vector<std::string> paths = {At("missing.cfg"), At("no/such/folder.cfg"), At("folder"),
                                      At("pipe"), ""};
    if (!RunningAsRoot()) {
        WriteBytes(At("secret.cfg"), "Access Point Name:x\r\n");
        fs::permissions(At("secret.cfg"), fs::perms::none);
        paths.push_back(At("secret.cfg"));
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string reason;
        EXPECT_EQ(ReadConfigurationFile(path, &reason), std::nullopt);
        EXPECT_FALSE(reason.empty());
    }
    std::string reason;
    EXPECT_EQ(ReadConfigurationFile(At("missing.cfg"), &reason), std::nullopt);
    EXPECT_EQ(reason, "the folder or file does not exist");
}

TEST_F(ConfigFileTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    fs::create_directory(dir_ / "folder");
    WriteBytes(At("old.cfg"), "old contents\r\n");
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {{At("missing/new.cfg"), "the folder or file does not exist"},
                               {At("folder"), "the path is a folder, not a file"}};
    if (!RunningAsRoot()) {
        WriteBytes(dir_ / "folder" / "locked.cfg", "locked\r\n");
        // The folder is still writable, so the old file could be replaced by renaming a new one
        // over it. The save must respect the file's own read-only mode all the same.
        fs::permissions(dir_ / "folder" / "locked.cfg", fs::perms::owner_read);
        const FileResult locked = writeConfigurationFile(At("folder/locked.cfg"), "new\n");
        EXPECT_EQ(locked.reason, "permission denied");
        EXPECT_EQ(ReadBytes(dir_ / "folder" / "locked.cfg"), "locked\r\n");
        // Removed again because the loop below expects the folder to be empty.
        fs::remove(dir_ / "folder" / "locked.cfg");
        // Without write permission on the folder no new file can be created in it, so saving over
        // old.cfg fails although the file itself is writable.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({At("old.cfg"), "permission denied"});
    }
    const std::set<std::string> before = {"folder", "old.cfg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileResult result = writeConfigurationFile(c.path, "new\n");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(ReadBytes(At("old.cfg")), "old contents\r\n");
        // The whole list of names is compared, so both a lost file and a leftover temporary one
        // are noticed.
        EXPECT_EQ(EntriesOf(dir_), before);
        EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    }
}

TEST_F(ConfigFileTest, SaveReplacesAnOldFileAndKeepsItsPermissions) {
    // Far longer than the new contents, so any remainder of the old file would show in the
    // comparison.
    WriteBytes(At("old.cfg"), std::string(20000, 'o'));
    fs::permissions(At("old.cfg"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeConfigurationFile(At("old.cfg"), "new\n").ok);
    EXPECT_EQ(ReadBytes(At("old.cfg")), "new\r\n");
    EXPECT_EQ(fs::status(At("old.cfg")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EntriesOf(dir_), std::set<std::string>{"old.cfg"});
}

TEST_F(ConfigFileTest, ANewFileIsReadableByItsOwnerOnlyWhateverTheUmask) {
    // A umask of 022 leaves group and others their read permission, so the file is private only if
    // the code asks for that itself. The umask belongs to the whole process and is put back before
    // the first ASSERT, which could leave the test early.
    const mode_t before = ::umask(022);
    const bool saved = writeConfigurationFile(At("new.cfg"), "Access Point Name:x\n").ok;
    // A communication log holds the passwords as they went over the line.
    std::string why;
    const int log = OpenRegularFileForAppend(At("new.log"), why);
    ::umask(before);
    ASSERT_TRUE(saved);
    ASSERT_GE(log, 0) << why;
    ::close(log);
    for (const char* name : {"new.cfg", "new.log"}) {
        EXPECT_EQ(fs::status(At(name)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }
}

TEST_F(ConfigFileTest, SaveKeepsTheOwnerAndGroupOfTheFileItReplaces) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "needs root, to give a file to another user";
    }
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    WriteBytes(At("theirs.cfg"), "old");
    ASSERT_EQ(::chown(At("theirs.cfg").c_str(), nobody, nogroup), 0);
    // 0640 differs from the 0600 a new file gets, so the check below shows that the mode was taken
    // over from the old file.
    ASSERT_EQ(::chmod(At("theirs.cfg").c_str(), 0640), 0);
    ASSERT_TRUE(writeConfigurationFile(At("theirs.cfg"), "new").ok);
    struct stat info {};
    ASSERT_EQ(::stat(At("theirs.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody);
    EXPECT_EQ(info.st_gid, nogroup);
    // The mask drops the bits that hold the file type and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(ReadBytes(At("theirs.cfg")), "new");
}

TEST_F(ConfigFileTest, ALinkOrItsTargetOfAnotherUserIsNotFollowed) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "needs root, to give a link to another user";
    }
    const uid_t nobody = 65534;
    WriteBytes(At("mine.cfg"), "mine");
    WriteBytes(At("theirs.cfg"), "theirs");
    ASSERT_EQ(::chown(At("theirs.cfg").c_str(), nobody, nobody), 0);
    fs::create_symlink(dir_ / "mine.cfg", dir_ / "planted.cfg");
    // lchown() changes the link itself; chown() would follow it and give mine.cfg away.
    ASSERT_EQ(::lchown(At("planted.cfg").c_str(), nobody, nobody), 0);
    fs::create_symlink(dir_ / "theirs.cfg", dir_ / "to-theirs.cfg");
    // A chain: my link to their link to my file.
    fs::create_symlink(dir_ / "planted.cfg", dir_ / "chain.cfg");
    struct Case {
        const char* link;
        const char* reason;
    };
    // One case each for a foreign link to an own file, an own link to a foreign file, and a
    // foreign link in the middle of a chain. The reason must name the offending part, so for the
    // chain it is planted.cfg and not the path that was asked for.
    for (const Case& c : {Case{"planted.cfg", "belongs to another user"},
                          Case{"to-theirs.cfg", "which belongs to another user"},
                          Case{"chain.cfg", "planted.cfg belongs to another user"}}) {
        SCOPED_TRACE(c.link);
        const FileResult result = writeConfigurationFile(At(c.link), "new");
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        std::string why;
        // Opening a log for appending must refuse the same links for the same reasons as a save
        // does.
        EXPECT_LT(OpenRegularFileForAppend(At(c.link), why), 0);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // Neither target may have been touched by the refused calls above.
    EXPECT_EQ(ReadBytes(At("mine.cfg")), "mine");
    EXPECT_EQ(ReadBytes(At("theirs.cfg")), "theirs");
    EXPECT_EQ(ForeignLinkProblem(At("mine.cfg")), std::nullopt);
}

TEST_F(ConfigFileTest, AFolderLinkOfAnotherUserOnTheWayIsNotFollowed) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "needs root, to give a link to another user";
    }
    const uid_t nobody = 65534;
    // A shared folder like /tmp, where another user planted a link to a folder of root's own.
    fs::create_directory(dir_ / "shared");
    fs::permissions(dir_ / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(dir_ / "private");
    WriteBytes(dir_ / "private" / "x.cfg", "root only");
    fs::create_symlink(dir_ / "private", dir_ / "shared" / "planted");
    ASSERT_EQ(::lchown(At("shared/planted").c_str(), nobody, nobody), 0);
    // Root's own links, one to the planted link, one to a file behind it, one as the system's.
    fs::create_symlink(dir_ / "shared" / "planted", dir_ / "mine");
    // A relative target counts from the folder the link is in, so this path too leads through the
    // planted link.
    fs::create_symlink("shared/planted/x.cfg", dir_ / "to-file.cfg");
    fs::create_symlink("private", dir_ / "system");
    struct Case {
        std::string path;
        std::string reason;  // empty: written
    };
    for (const Case& c : {
             Case{At("shared/planted/x.cfg"), "shared/planted on the way to"},
             Case{At("shared/planted/../private/x.cfg"), "shared/planted on the way to"},
             Case{At("mine/x.cfg"), "shared/planted on the way to"},
             Case{At("to-file.cfg"), "shared/planted on the way to"},
             Case{At("system/x.cfg"), ""},
         }) {
        SCOPED_TRACE(c.path);
        const FileResult result = writeConfigurationFile(c.path, "new");
        std::string why;
        const int log = OpenRegularFileForAppend(c.path, why);
        if (log >= 0) {
            ::close(log);
        }
        if (c.reason.empty()) {
            EXPECT_TRUE(result.ok) << result.reason;
            EXPECT_GE(log, 0) << why;
            continue;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_LT(log, 0);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(ReadBytes(dir_ / "private" / "x.cfg"), "root only");
    }
}

TEST_F(ConfigFileTest, SaveThroughASymbolicLinkUpdatesItsTarget) {
    WriteBytes(At("real.cfg"), "old");
    fs::create_symlink(dir_ / "real.cfg", dir_ / "link.cfg");
    ASSERT_TRUE(writeConfigurationFile(At("link.cfg"), "new").ok);
    // The link must survive: replacing the file at the given path, rather than at the link's
    // target, would turn it into a plain file.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.cfg"));
    EXPECT_EQ(ReadBytes(At("real.cfg")), "new");
}

TEST_F(ConfigFileTest, PathsLongerThan259CharactersAreRefusedNotCut) {
    // Joining with an empty name gives the folder with its closing slash, so a file name can be
    // appended directly.
    const std::string folder = At("");
    // Keeps the unsigned subtractions below from wrapping around: at most 253 characters of folder
    // leave at least 259 - 253 - 4 = 2 for the name.
    ASSERT_LT(folder.size() + 5, 259U);
    const std::string longest = folder + std::string(259 - folder.size() - 4, 'p') + ".cfg";
    ASSERT_EQ(longest.size(), 259U);
    // One character over the limit. Cut to 259 it would end in ".cf" and be a different file from
    // the longest one.
    const std::string tooLong = folder + std::string(260 - folder.size() - 4, 'p') + ".cfg";

    EXPECT_TRUE(writeConfigurationFile(longest, "x").ok);
    EXPECT_EQ(ReadConfigurationFile(longest), "x");

    const FileResult result = writeConfigurationFile(tooLong, "x");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find("259"), std::string::npos) << result.reason;
    std::string reason;
    EXPECT_EQ(ReadConfigurationFile(tooLong, &reason), std::nullopt);
    // Reading and saving must give the same reason for the same path.
    EXPECT_EQ(reason, result.reason);
    // Only the file with the longest allowed name exists, so the refused save did not create one
    // under a shortened name.
    EXPECT_EQ(EntriesOf(dir_).size(), 1U);
    EXPECT_EQ(ConfigurationPathProblem(longest), std::nullopt);
}

}  // namespace
