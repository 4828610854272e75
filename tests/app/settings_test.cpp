/*
 * Checks how the language number in config.ini is read, which skin folder follows from it and what
 * a write does to the file. The tests that touch files work in a temporary folder and look at the
 * result through readLanguage or as raw bytes. The path test creates no files.
 */
#include "app/settings.h"

#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kEnglish = "skin/M3Q27conifgENRes";
constexpr const char* kChinese = "skin/M3Q27conifgRes";

TEST(Settings, ChoosesTheLanguageAndItsSkinFolderFromTheStoredValue) {
    // Section and key must match in case, so "[set]" with "language=1" gives 0. Leading digits
    // count and the rest is dropped ("1x" reads as 1). Only 0 means English, so -1 and 2 both take
    // the Chinese folder.
    const struct {
        const char* file;  // nullptr: no config.ini
        int language;
        const char* folder;
    } cases[] = {
        {nullptr, 0, kEnglish},
        {"[Set]\nLanguage=0\n", 0, kEnglish},
        {"[Set]\nLanguage=\n", 0, kEnglish},
        {"[Set]\nLanguage=abc\n", 0, kEnglish},
        {"[Set]\n", 0, kEnglish},
        {"[Other]\nLanguage=1\n", 0, kEnglish},
        {"[set]\nlanguage=1\n", 0, kEnglish},
        {"[Set]\nLanguage=1\n", 1, kChinese},
        {"[Set]\nLanguage=2\n", 2, kChinese},
        {"[Set]\nLanguage=-1\n", -1, kChinese},
        {"[Set]\nLanguage= 1\n", 1, kChinese},
        {"[Set]\r\nLanguage=1\r\n", 1, kChinese},
        {"[Set]\nLanguage=1x\n", 1, kChinese},
        // Only 19 characters are read: the twentieth, the 1, is cut off.
        {"[Set]\nLanguage=0000000000000000001\n", 1, kChinese},
        {"[Set]\nLanguage=00000000000000000001\n", 0, kEnglish},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.file != nullptr) {
            writeFile(dir.file("config.ini"), c.file);
        }
        const int language = readLanguage(dir.folder());
        EXPECT_EQ(language, c.language) << (c.file ? c.file : "no file");
        EXPECT_EQ(skinFolderFor(dir.folder(), language), dir.folder() + c.folder)
            << (c.file ? c.file : "no file");
    }
}

TEST(Settings, NamesTheFilesBesideTheProgram) {
    EXPECT_EQ(settingsPathFor("/opt/m3q/"), "/opt/m3q/config.ini");
    EXPECT_EQ(skinFolderFor("/opt/m3q/", 0), "/opt/m3q/skin/M3Q27conifgENRes");
    EXPECT_EQ(skinFolderFor("/opt/m3q/", 1), "/opt/m3q/skin/M3Q27conifgRes");
    EXPECT_EQ(cataloguePathFor("/opt/m3q/skin/M3Q27conifgRes"),
              "/opt/m3q/skin/M3Q27conifgRes/Language.ini");
}

TEST(Settings, AWrittenLanguageIsReadBack) {
    TempDir dir;
    // 0 comes after 1, so a write that did nothing would read back 1 and fail here instead of
    // passing on the default.
    for (int index : {1, 0, 2, -1}) {
        ASSERT_TRUE(writeLanguage(dir.folder(), index));
        EXPECT_EQ(readLanguage(dir.folder()), index);
    }
    // Four writes leave a single key line, because each one replaces the value in place.
    EXPECT_EQ(readFile(dir.file("config.ini")), "[Set]\nLanguage=-1\n");
}

TEST(Settings, WritingCreatesTheSectionAndKeepsTheRestOfTheFile) {
    TempDir dir;
    const std::string before = "; my notes\r\n[Window]\r\nWidth=1400\r\n";
    writeFile(dir.file("config.ini"), before);
    ASSERT_TRUE(writeLanguage(dir.folder(), 1));
    // The new section goes to the end and takes the \r\n line ends of the file; the second write
    // changes only the digit.
    EXPECT_EQ(readFile(dir.file("config.ini")), before + "[Set]\r\nLanguage=1\r\n");
    ASSERT_TRUE(writeLanguage(dir.folder(), 0));
    EXPECT_EQ(readFile(dir.file("config.ini")), before + "[Set]\r\nLanguage=0\r\n");
}

TEST(Settings, WritingIntoAMissingFolderFails) {
    TempDir dir;
    EXPECT_FALSE(writeLanguage(dir.folder() + "gone/", 1));
}

}  // namespace
