/*
 * Checks what LoadStaticTexts puts into the help box and the two version labels of a small dialog.
 * The fixture builds the dialog and a catalogue file, a test writes help files into two temporary
 * folders, and Load followed by Help() gives the text shown. The help is expected from the first
 * folder, then from the program folder, then from the catalogue. It is appended to what the skin
 * holds, so the help expectations start with the skin's prefix.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/paint_manager.h"
#include "settings/message_catalogue.h"
#include "tests/ui/ui_test_support.h"
#include "ui/static_texts.h"

namespace {

class StaticTexts : public testing::Test {
protected:
    StaticTexts() {
        dui::DialogBuilder builder;
        manager_.AttachDialog(builder.CreateFromText(
            R"(<VerticalLayout><RichEdit name="HelpRichEdit" text="Skin: "/><Label name="Ver"/><Label name="VerDown"/></VerticalLayout>)"));
        WriteFile(catalogueDir_.File("Language.ini"), "[InitValue]\nText=" + fallback_ + "\n");
    }
    std::string Help() const { return manager_.FindControl("HelpRichEdit")->GetText(); }
    int Load(int language = 0) {
        // The first folder is passed without its final separator and the program folder with it,
        // so both forms of a path are exercised.
        return LoadStaticTexts(manager_, catalogue_, language,
                               helpDir_.Folder().substr(0, helpDir_.Folder().size() - 1),
                               programDir_.Folder());
    }

    TempDir catalogueDir_;
    TempDir helpDir_;
    TempDir programDir_;
    std::string fallback_ = std::string(120, 'f');
    // Made before the constructor body writes the file, so the expectations hold only if the text
    // is read at lookup. It must stay declared after catalogueDir_, which supplies the path.
    MessageCatalogue catalogue_{catalogueDir_.File("Language.ini")};
    dui::PaintManager manager_;
};

TEST_F(StaticTexts, TheHelpFileIsAppendedUpToItsFirst9999Bytes) {
    WriteFile(helpDir_.File("Help.txt"), std::string(9999, 'h') + std::string(2001, 'x'));
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(Help(), "Skin: " + std::string(9999, 'h'));
}

TEST_F(StaticTexts, TheHelpFileEndsAtAZeroByte) {
    // The explicit length, 14 + 1 + 6 = 21, keeps the zero byte and the text after it; without it
    // the string would end at "port.".
    WriteFile(helpDir_.File("Help.txt"), std::string("Open the port.\0hidden", 21));
    Load();
    EXPECT_EQ(Help(), "Skin: Open the port.");
}

TEST_F(StaticTexts, AHelpFileWithAPageBreakShowsEachWindowItsOwnLanguagesPage) {
    struct Case {
        const char* name;
        std::string file;
        const char* english;
        const char* chinese;
    };
    // The expected texts have no CR, and one line end directly after the break belongs to neither
    // page.
    const Case cases[] = {
        {"no page break: the whole file in both", "Open.\n打开。\n", "Open.\n打开。\n",
         "Open.\n打开。\n"},
        {"LF after the break", "Open.\n\f\n打开。\n", "Open.\n", "打开。\n"},
        {"CR LF after the break", "Open.\r\n\f\r\n打开。\r\n", "Open.\n", "打开。\n"},
        {"a break with text right after it", "Open.\n\f打开。", "Open.\n", "打开。"},
        {"pages after the second are not shown", "Open.\n\f\n打开。\n\f\nThird.\n", "Open.\n",
         "打开。\n"},
        {"an empty Chinese page shows the English one", "Open.\n\f\n", "Open.\n", "Open.\n"},
    };
    for (const Case& c : cases) {
        for (const int language : {0, 1}) {
            // Load appends, so without this reset each round would also show the text of the
            // rounds before.
            manager_.FindControl("HelpRichEdit")->SetText("Skin: ");
            WriteFile(helpDir_.File("Help.txt"), c.file);
            Load(language);
            EXPECT_EQ(Help(), std::string("Skin: ") + (language == 0 ? c.english : c.chinese))
                << c.name << ", language " << language;
        }
    }
}

TEST_F(StaticTexts, WithoutAHelpFileTheCatalogueTextIsShownCutTo99Characters) {
    Load();
    // The catalogue value has 120 characters, so the cut at 99 also drops the line end that the
    // short text below keeps.
    EXPECT_EQ(Help(), "Skin: " + fallback_.substr(0, 99));
}

TEST_F(StaticTexts, WithoutAHelpFileInTheWorkingDirectoryTheOneBesideTheProgramIsShown) {
    WriteFile(programDir_.File("Help.txt"), "Beside the program.");
    Load();
    EXPECT_EQ(Help(), "Skin: Beside the program.");
}

TEST_F(StaticTexts, AHelpFileInTheWorkingDirectoryWinsOverTheOneBesideTheProgram) {
    WriteFile(helpDir_.File("Help.txt"), "In the working directory.");
    WriteFile(programDir_.File("Help.txt"), "Beside the program.");
    Load();
    EXPECT_EQ(Help(), "Skin: In the working directory.");
}

TEST_F(StaticTexts, AShortCatalogueTextKeepsItsLineEnd) {
    fallback_ = "No help.";
    WriteFile(catalogueDir_.File("Language.ini"), "[InitValue]\nText=No help.\n");
    Load();
    EXPECT_EQ(Help(), "Skin: No help.\n");
}

TEST_F(StaticTexts, VersionAndFooterFollowTheLanguage) {
    struct Case {
        int language;
        const char* version;
        const char* footer;
    };
    for (const Case& c : {Case{0, "M3Q27ConfigureToolV 1.4.5", "Corvane 2017/05/25 1.4.5"},
                          Case{1, "M3Q27配置工具 1.4.5", "Corvane 2017年05月25日 1.4.5"},
                          Case{-1, "M3Q27配置工具 1.4.5", "Corvane 2017年05月25日 1.4.5"}}) {
        // The labels are loaded three times on one dialog and must be replaced, not appended to.
        // Language -1 gives the same texts as 1.
        Load(c.language);
        EXPECT_EQ(manager_.FindControl("Ver")->GetText(), c.version) << c.language;
        EXPECT_EQ(manager_.FindControl("VerDown")->GetText(), c.footer) << c.language;
        EXPECT_EQ(VersionText(c.language), c.version);
        EXPECT_EQ(FooterText(c.language), c.footer);
    }
}

TEST(StaticTextsWithoutControls, ASkinWithoutThemIsLeftAlone) {
    dui::PaintManager manager;
    dui::DialogBuilder builder;
    manager.AttachDialog(builder.CreateFromText(R"(<VerticalLayout name="only"/>)"));
    MessageCatalogue catalogue("/nonexistent/Language.ini");
    EXPECT_EQ(LoadStaticTexts(manager, catalogue, 0, "/nonexistent"), 0);
    EXPECT_NE(manager.FindControl("only"), nullptr);
}

}  // namespace
