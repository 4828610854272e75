/*
 * Pins down how MessageCatalogue looks up a text: by exact section and key, cut to 199 bytes, with
 * the caller's suffix added last. The fixture writes a small catalogue into a temporary folder
 * before each test, and the tests read it through one shared const object. Some tests replace the
 * file or point a second catalogue at an absent one to show that lookups depend on what is on disk
 * at that moment.
 */
#include "settings/message_catalogue.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class MessageCatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(path_,
                  "[OnStartCom]\nOpen=Open port\nOpenNotice=Port opened.\n"
                  "[Long]\nText=" +
                      std::string(250, 'x') + "\n");
    }
    TempDir dir_;
    // The order of these members matters: the path needs dir_, and the catalogue needs the path.
    // The catalogue is built before SetUp writes the file, which works because the file is read at
    // each call.
    const std::string path_ = dir_.File("Language.ini");
    const MessageCatalogue catalogue_{path_};
};

TEST_F(MessageCatalogueTest, GivesTheStoredTextFollowedByTheSuffix) {
    EXPECT_EQ(catalogue_.Path(), path_);
    EXPECT_EQ(catalogue_.LangText("OnStartCom", "Open"), "Open port");
    EXPECT_EQ(catalogue_.LangText("OnStartCom", "OpenNotice", "\r\n"), "Port opened.\r\n");
}

TEST_F(MessageCatalogueTest, GivesJustTheSuffixForAMissingText) {
    EXPECT_EQ(catalogue_.LangText("OnStartCom", "Missing"), "");
    EXPECT_EQ(catalogue_.LangText("OnStartCom", "Missing", "\r\n"), "\r\n");
    EXPECT_EQ(catalogue_.LangText("Nowhere", "Open", "\r\n"), "\r\n");
    // Section and key names are matched with their case.
    EXPECT_EQ(catalogue_.LangText("onstartcom", "open"), "");
    const MessageCatalogue noFile(dir_.File("absent.ini"));
    EXPECT_EQ(noFile.LangText("OnStartCom", "Open", "\r\n"), "\r\n");
}

TEST_F(MessageCatalogueTest, CutsALongTextTo199Bytes) {
    // The limit applies to the stored text alone: 250 bytes become 199, and the two suffix bytes
    // come on top.
    EXPECT_EQ(catalogue_.LangText("Long", "Text", "\r\n"), std::string(199, 'x') + "\r\n");
}

TEST_F(MessageCatalogueTest, ReadsTheFileAnewAtEveryCall) {
    EXPECT_EQ(catalogue_.LangText("OnStartCom", "Open"), "Open port");
    WriteFile(path_, "[OnStartCom]\nOpen=Connect\n");
    EXPECT_EQ(catalogue_.LangText("OnStartCom", "Open"), "Connect");
}

TEST_F(MessageCatalogueTest, MayBeUsedFromSeveralThreadsAtOnce) {
    // Readers only count mismatches, and the check follows after the joins, when the count is
    // final.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([this, &wrong] {
            for (int i = 0; i < 50; ++i) {
                if (catalogue_.LangText("OnStartCom", "OpenNotice", "\r\n") != "Port opened.\r\n") {
                    ++wrong;
                }
            }
        });
    }
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
