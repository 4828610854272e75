#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dui/dialog_service.h"

namespace dui {
namespace {

TEST(FileDialogFilterText, JoinsLabelsAndPatternsAsQtExpects) {
    struct Case {
        const char* what;
        std::vector<FileFilter> filters;
        std::string expected;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"one", {{"Configuration file", "*.cfg"}}, "Configuration file (*.cfg)"},
        {"two", {{"cfg", "*.cfg"}, {"All files", "*"}}, "cfg (*.cfg);;All files (*)"},
        {"label already names the patterns", {{"Config (*.cfg)", "*.cfg"}}, "Config (*.cfg)"},
        {"semicolons between patterns", {{"Text", "*.txt;*.log"}}, "Text (*.txt *.log)"},
        {"no label", {{"", "*.cfg"}}, "(*.cfg)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileDialogFilterText(c.filters), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace dui
