/*
 * Checks reading and writing single keys of an INI file through ReadProfileString and
 * WriteProfileString, on files in a TempDir. For reads, a LookUpCase gives the file's bytes and
 * the request, and the result is the value or the default, cut to the buffer size. For writes, an
 * EditCase compares the file byte for byte with the expected contents and then reads the key back,
 * so the two functions are also tested against each other. The other tests cover paths that are no
 * plain file, input that must be refused, and what a write leaves in the folder.
 */
#include "platform/ini_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <random>

namespace {

using namespace std::string_literals;

// "value cut at a NUL byte" names the case ValueCutAtANULByte.
std::string CaseName(const char* what) {
    // gtest accepts only letters, digits and underscores in these names, so other characters are
    // dropped and the next letter is raised: "value cut to buffer size - 1" becomes
    // ValueCutToBufferSize1. Names must be unique within a suite, so two descriptions that differ
    // only in punctuation would clash.
    std::string name;
    bool upper = true;
    for (const char* p = what; *p != '\0'; ++p) {
        // Without the cast, a negative char passed to isalnum or toupper would be undefined
        // behaviour.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// bufferSize counts the closing NUL of a C buffer, so at most bufferSize - 1 characters come back.
struct LookUpCase {
    const char* what;
    std::string contents;
    std::string section;
    std::string key;
    std::size_t bufferSize;
    std::string expected;
    // gtest finds this function through the argument's type and prints the description in place of
    // the raw file bytes.
    friend void PrintTo(const LookUpCase& c, std::ostream* os) { *os << c.what; }
};

class IniLookUp : public testing::TestWithParam<LookUpCase> {};

TEST_P(IniLookUp, ReadsTheValueFromAFile) {
    const LookUpCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("a.ini"), c.contents);
    // No case stores the text "dflt" in its file, so getting it back means that nothing was found.
    EXPECT_EQ(ReadProfileString(dir.File("a.ini"), c.section, c.key, "dflt", c.bufferSize),
              c.expected)
        << c.what;
}

// Language stands in both sections with different values, so a lookup that ignored the section
// would return the wrong one. Name has blanks to strip around its "=" and at its end, and one
// inside that must stay.
const std::string TWO_SECTIONS = "[Set]\nLanguage=1\nName = Some text \n[Other]\nLanguage=2\n";

// The size cases show the cut: size 5 turns 0123456789 into 0123, size 3 turns the default into
// df, and sizes 1 and 0 both give an empty string. A header without its closing bracket, as in
// "[T", opens no section. The contents with \0 need the s suffix, or the string would end at the
// NUL and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookUp,
    testing::Values(
        LookUpCase{"plain key", TWO_SECTIONS, "Set", "Language", 20, "1"},
        LookUpCase{"key of the second section", TWO_SECTIONS, "Other", "Language", 20, "2"},
        LookUpCase{"blanks around key and value", TWO_SECTIONS, "Set", "Name", 20, "Some text"},
        LookUpCase{"section compared case-sensitively", TWO_SECTIONS, "set", "Language", 20,
                   "dflt"},
        LookUpCase{"key compared case-sensitively", TWO_SECTIONS, "Set", "language", 20, "dflt"},
        LookUpCase{"missing key", TWO_SECTIONS, "Set", "Missing", 20, "dflt"},
        LookUpCase{"missing section", TWO_SECTIONS, "Nope", "Language", 20, "dflt"},
        LookUpCase{"key before any section", "Language=9\n[Set]\n", "Set", "Language", 20, "dflt"},
        LookUpCase{"value cut to buffer size - 1", "[S]\nK=0123456789\n", "S", "K", 5, "0123"},
        LookUpCase{"default cut to buffer size - 1", "", "S", "K", 3, "df"},
        LookUpCase{"buffer of one byte", "[S]\nK=abc\n", "S", "K", 1, ""},
        LookUpCase{"buffer of zero bytes", "[S]\nK=abc\n", "S", "K", 0, ""},
        LookUpCase{"CR LF line ends", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", 20, "v"},
        LookUpCase{"no final line end", "[S]\nK=last", "S", "K", 20, "last"},
        LookUpCase{"CR ending the file", "[S]\nK=last\r", "S", "K", 20, "last"},
        LookUpCase{"empty value", "[S]\nK=\n", "S", "K", 20, ""},
        LookUpCase{"value holding '='", "[S]\nK=a=b\n", "S", "K", 20, "a=b"},
        LookUpCase{"first of two equal keys", "[S]\nK=1\nK=2\n", "S", "K", 20, "1"},
        LookUpCase{"comment line", "[S]\n;K=1\nK=2\n", "S", "K", 20, "2"},
        LookUpCase{"value cut at a NUL byte", "[S]\nK=ab\0cd\n"s, "S", "K", 20, "ab"},
        LookUpCase{"byte-order mark before the first section", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K",
                   20, "v"},
        LookUpCase{"section name with blanks inside", "[ Set ]\nK=v\n", "Set", "K", 20, "v"},
        LookUpCase{"key names with blanks inside", "[S]\nServer's Label1=x\n", "S",
                   "Server's Label1", 20, "x"},
        LookUpCase{"truncated section line", "[S]\nK=v\n[T", "T", "K", 20, "dflt"},
        LookUpCase{"UTF-8 value kept byte for byte", "[S]\nK=\xE6\x89\x93\xE5\xBC\x80\n", "S", "K",
                   20, "\xE6\x89\x93\xE5\xBC\x80"}),
    [](const auto& param) { return CaseName(param.param.what); });

TEST(IniRead, GivesTheDefaultForAMissingFileOrAFolder) {
    TempDir dir;
    // The caller cannot tell an unreadable path from a missing key, since both give the default.
    EXPECT_EQ(ReadProfileString(dir.File("none.ini"), "S", "K", "dflt", 20), "dflt");
    EXPECT_EQ(ReadProfileString(dir.Folder(), "S", "K", "dflt", 20), "dflt");
}

TEST(IniRead, SurvivesBinaryAndHugeFiles) {
    TempDir dir;
    std::mt19937 random(42);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    WriteFile(dir.File("noise.ini"), noise);
    // Only the length is compared, four characters as in "dflt"; the point is that random bytes do
    // no harm.
    EXPECT_EQ(ReadProfileString(dir.File("noise.ini"), "S", "K", "dflt", 20).size(), 4u);

    // One line of a megabyte, then the section: the value is still found.
    WriteFile(dir.File("long.ini"),
              std::string(1 << 20, 'x') + "\n[S]\nK=" + std::string(1000, 'v') + "\n");
    // The header begins after 1048577 bytes, so a reader with a small fixed line buffer or file
    // limit would miss it. Size 200 leaves 199 of the 1000 characters.
    EXPECT_EQ(ReadProfileString(dir.File("long.ini"), "S", "K", "", 200), std::string(199, 'v'));
}

TEST(IniRead, DoesNotBlockOnAFifo) {
    TempDir dir;
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    EXPECT_EQ(ReadProfileString(dir.File("fifo.ini"), "S", "K", "dflt", 20), "dflt");
}

struct EditCase {
    const char* what;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
    friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }
};

class IniEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniEdit, ChangesOnlyTheKeyLine) {
    const EditCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("config.ini");
    // An empty `before` stands for a file that does not exist yet, not for an empty one.
    if (!c.before.empty()) {
        WriteFile(path, c.before);
    }
    ASSERT_TRUE(WriteProfileString(path, c.section, c.key, c.value)) << c.what;
    EXPECT_EQ(ReadFile(path), c.after) << c.what;
    // The size 200 only has to exceed the length of the cases' values, or the value read back
    // would be cut.
    EXPECT_EQ(ReadProfileString(path, c.section, c.key, "", 200), c.value) << c.what;
}

// New lines follow the file's style: CR LF where the file already has it, otherwise LF. "[Set]\r"
// holds no CR LF yet, so an LF completes its last line and the new key line ends in LF alone. A
// missing key goes behind the section's last line with text, so the blank line before [Next] still
// separates the sections.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniEdit,
    testing::Values(EditCase{"creates the file", "", "Set", "Language", "1", "[Set]\nLanguage=1\n"},
                    EditCase{"adds the section at the end", "[Other]\nA=1\n", "Set", "Language",
                             "0", "[Other]\nA=1\n[Set]\nLanguage=0\n"},
                    EditCase{"adds a line end the file lacked", "[Other]\nA=1", "Set", "Language",
                             "0", "[Other]\nA=1\n[Set]\nLanguage=0\n"},
                    EditCase{"replaces the key", "; mine\n[Set]\nLanguage=0\nB=2\n", "Set",
                             "Language", "1", "; mine\n[Set]\nLanguage=1\nB=2\n"},
                    EditCase{"replaces only the first section's key",
                             "[Set]\nLanguage=0\n[Set2]\nLanguage=5\n", "Set2", "Language", "7",
                             "[Set]\nLanguage=0\n[Set2]\nLanguage=7\n"},
                    EditCase{"adds the key after the section's last line, before blank lines",
                             "[Set]\nA=1\n\n[Next]\nB=2\n", "Set", "Language", "1",
                             "[Set]\nA=1\nLanguage=1\n\n[Next]\nB=2\n"},
                    EditCase{"adds the key to a last section without a line end", "[Set]\nA=1",
                             "Set", "Language", "1", "[Set]\nA=1\nLanguage=1\n"},
                    EditCase{"keeps CR LF line ends", "[Set]\r\nLanguage=0\r\nB=2\r\n", "Set",
                             "Language", "1", "[Set]\r\nLanguage=1\r\nB=2\r\n"},
                    EditCase{"uses CR LF for new lines of a CR LF file", "[Other]\r\nA=1\r\n",
                             "Set", "Language", "1", "[Other]\r\nA=1\r\n[Set]\r\nLanguage=1\r\n"},
                    EditCase{"ends a last section line that ends in CR", "[Set]\r", "Set",
                             "Language", "1", "[Set]\r\nLanguage=1\n"},
                    EditCase{"ends a last line that ends in CR before adding a section",
                             "[Other]\r", "Set", "Language", "1", "[Other]\r\n[Set]\nLanguage=1\n"},
                    EditCase{"keeps a byte-order mark", "\xEF\xBB\xBF[Set]\nLanguage=0\n", "Set",
                             "Language", "1", "\xEF\xBB\xBF[Set]\nLanguage=1\n"},
                    EditCase{"keeps bytes it does not understand",
                             "\x01\x02junk\0\n[Set]\nLanguage=0\n"s, "Set", "Language", "2",
                             "\x01\x02junk\0\n[Set]\nLanguage=2\n"s}),
    [](const auto& param) { return CaseName(param.param.what); });

// A CR ending a file whose other lines end in CR LF: the new line ends the last line with an LF
// only, so that line keeps its text and every key before the new one still reads as it did.
TEST(IniEdit, CompletesALastLineEndingInCrInACrLfFile) {
    const struct {
        std::string before;
        std::string section;
        std::string after;
    } cases[] = {
        {"[Set]\r\nA=1\r\n[Other]\r", "Other", "[Set]\r\nA=1\r\n[Other]\r\nLanguage=1\r\n"},
        {"[Set]\r\nA=1\r", "Set", "[Set]\r\nA=1\r\nLanguage=1\r\n"},
        {"[Set]\r\nA=1\r", "Other", "[Set]\r\nA=1\r\n[Other]\r\nLanguage=1\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("config.ini");
        WriteFile(path, c.before);
        ASSERT_TRUE(WriteProfileString(path, c.section, "Language", "1")) << c.before;
        // Adding a whole CR LF to "A=1\r" would give "A=1\r\r\n", with one CR too many, and this
        // byte comparison would catch it.
        EXPECT_EQ(ReadFile(path), c.after) << c.before;
        EXPECT_EQ(ReadProfileString(path, c.section, "Language", "", 200), "1") << c.before;
        EXPECT_EQ(ReadProfileString(path, "Set", "A", "", 200), "1") << c.before;
    }
}

TEST(IniWrite, RefusesWhatTheFileCannotHold) {
    TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteFile(path, "[Set]\nLanguage=0\n");
    // Written as they are, these would change the file's structure or not read back: the line end
    // in the first value would make "[Evil]" a section header, "a=b" would be split at its first
    // "=", and a key starting with ";" or "[" would read as a comment or a header.
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"Set", "Language", "1\n[Evil]"},
        {"Set", "Language", "1\r"},
        {"Set", "Language", "1\0"s},
        {"Set", "Lang\nuage", "1"},
        {"Se]t", "Language", "1"},
        {"Set", "", "1"},
        {"Set", "a=b", "1"},
        {"Set", ";Language", "1"},
        {"Set", "[Language", "1"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(WriteProfileString(path, r.section, r.key, r.value)) << r.key << r.value;
    }
    // One comparison after the loop covers all the calls, since none of them may write.
    EXPECT_EQ(ReadFile(path), "[Set]\nLanguage=0\n");
}

TEST(IniWrite, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
    TempDir dir;
    EXPECT_FALSE(WriteProfileString(dir.File("no/such/config.ini"), "Set", "Language", "1"));
    // Looks at the topmost missing folder, so it also shows that the failed write did not create
    // part of the path.
    EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

TEST(IniWrite, LeavesNoTemporaryFileAndKeepsTheFileMode) {
    TempDir dir;
    const std::string path = dir.File("config.ini");
    WriteFile(path, "[Set]\nLanguage=0\n");
    // A new file rarely gets 0640 by default, so a write that swaps in a new file without carrying
    // the mode over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteProfileString(path, "Set", "Language", "1"));
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Folder())) {
        ++entries;
    }
    // directory_iterator leaves out "." and "..", so the count is one when only config.ini
    // remains.
    EXPECT_EQ(entries, 1);
}

TEST(IniWrite, WritesThroughALinkToTheLinkedFile) {
    TempDir dir;
    WriteFile(dir.File("real.ini"), "[Set]\nLanguage=0\n");
    std::filesystem::create_symlink(dir.File("real.ini"), dir.File("config.ini"));
    ASSERT_TRUE(WriteProfileString(dir.File("config.ini"), "Set", "Language", "1"));
    // is_symlink looks at the link itself. A write that renamed a new file over this path would
    // turn the link into a plain file and leave real.ini as it was; the two checks rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("config.ini")));
    EXPECT_EQ(ReadFile(dir.File("real.ini")), "[Set]\nLanguage=1\n");
}

TEST(IniWrite, RefusesToReplaceSomethingThatIsNotAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("config.ini"));
    // The folder stands where the file should be, so the write has to report failure and leave it
    // in place.
    EXPECT_FALSE(WriteProfileString(dir.File("config.ini"), "Set", "Language", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("config.ini")));
}

}  // namespace
