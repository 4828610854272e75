// The generator refuses sources and tables that would let the languages drift apart, and
// names what is wrong.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

void Write(const std::string& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // command started next reads all of it. An existing file is replaced, which the refusal cases
    // rely on.
    std::ofstream(path, std::ios::binary) << text;
}

// The status is the raw wait status from pclose(), not the exit code: 0 means a normal exit with
// code 0, while exit code 1 shows as 256 on Linux. It is -1 when the pipe could not be opened.
struct Result {
    int status = 0;
    std::string output;
};

Result RunCommand(const std::string& command) {
    Result result;
    // Standard error joins the pipe, so that messages written there can be searched too.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        result.status = -1;
        return result;
    }
    std::array<char, 512> buffer{};
    // A line longer than 511 characters arrives in several pieces, which the appending joins
    // again.
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        result.output += buffer.data();
    }
    // pclose() waits for the command to end, so the pipe is read to its end first; a command still
    // writing would otherwise lose its reader.
    result.status = pclose(pipe);
    return result;
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened gives an empty string, so a missing output fails the
    // comparisons below rather than throwing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* LISTS = R"(<Lists><List id="yn"><Item text="{{text:no}}"/></List></Lists>)";
constexpr const char* PAGE =
    R"(<VerticalLayout fieldwidth="300" labelwidth="120">)"
    R"(<Row name="Row1"><Field key="Server's Ip" kind="Edit"/>)"
    R"(<Field key="Show" kind="Combo" list="yn"><Item text="{{catalogue:DIO workmode/Text1}}"/></Field>)"
    R"(</Row></VerticalLayout>)";
// The first label holds an ampersand, both angle brackets and quotes, so one text exercises every
// escape the test looks for.
constexpr const char* TABLE =
    "[label]\nServer's Ip = A & <B> \"C\"\nShow = Show\n[text]\nno = No\n";
constexpr const char* CATALOGUE = "[DIO workmode]\nText1=Off & on\n";

class Skingen : public ::testing::Test {
protected:
    // Also called again between refusal cases. It restores these four files but removes nothing,
    // so a file a case adds under src stays.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        QDir().mkpath(QString::fromStdString(root_ + "/src"));
        Write(root_ + "/src/lists.xml", LISTS);
        Write(root_ + "/src/Page.xml", PAGE);
        Write(root_ + "/table.ini", TABLE);
        Write(root_ + "/Language.ini", CATALOGUE);
    }
    Result Generate() {
        // The offscreen platform lets Qt run without a display. Single quotes keep the shell from
        // splitting or expanding the paths.
        return RunCommand(std::string("QT_QPA_PLATFORM=offscreen '") + M3Q_SKINGEN + "' --src '" +
                          root_ + "/src' --text '" + root_ + "/table.ini' --catalogue '" + root_ +
                          "/Language.ini' --out '" + root_ + "/out'");
    }
    QTemporaryDir dir_;
    std::string root_;
};

TEST_F(Skingen, ExpandsFieldsAndEscapesTexts) {
    const Result result = Generate();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string page = ReadAll(root_ + "/out/Page.xml");
    EXPECT_NE(page.find("name=\"Server's Ip\""), std::string::npos) << page;
    EXPECT_NE(page.find("text=\"A &amp; &lt;B&gt; &quot;C&quot;\""), std::string::npos) << page;
    // This item comes from the list "yn", the next one from the field itself, so a field keeps its
    // own items beside the shared ones.
    EXPECT_NE(page.find("<Item text=\"No\"/>"), std::string::npos) << page;
    EXPECT_NE(page.find("<Item text=\"Off &amp; on\"/>"), std::string::npos) << page;
    // No source above gives a height, so the generator has to supply it. The fieldwidth attribute
    // is input for the generator and must not reach the output.
    EXPECT_NE(page.find("height=\"25\""), std::string::npos) << page;
    EXPECT_EQ(page.find("fieldwidth"), std::string::npos) << page;
    EXPECT_EQ(ReadAll(root_ + "/out/Language.ini"), CATALOGUE);
    EXPECT_FALSE(ReadAll(root_ + "/out/ch_enable.png").empty());
    EXPECT_NE(ReadAll(root_ + "/out/ch_enable.png"), ReadAll(root_ + "/out/ch_disable.png"));
}

TEST_F(Skingen, RefusesWhatWouldLetTheLanguagesDrift) {
    const struct {
        const char* what;
        std::string file;
        std::string contents;
        std::string named;
    } cases[] = {
        {"a text missing from the table", "table.ini", "[label]\nShow = Show\n[text]\nno = No\n",
         "[label] Server's Ip"},
        {"a text no skin file uses", "table.ini", std::string(TABLE) + "spare = Spare\n",
         "[text/spare]"},
        {"an empty text", "table.ini", std::string(TABLE) + "[size]\nx =\n", "empty"},
        {"a catalogue text missing", "Language.ini", "[DIO workmode]\nText2=On\n",
         "[DIO workmode] Text1"},
        {"an unknown placeholder", "src/Page.xml",
         R"(<VerticalLayout><Label text="{{txt:no}}"/></VerticalLayout>)", "{{txt:no}}"},
        {"a control name used twice", "src/Other.xml",
         R"(<VerticalLayout><Label text="x"/><Edit name="Row1"/></VerticalLayout>)", "\"Row1\""},
        {"an unknown item list", "src/Page.xml",
         R"(<VerticalLayout fieldwidth="300" labelwidth="120"><Field key="Show" kind="Combo" list="nope"/></VerticalLayout>)",
         "\"nope\""},
        // Last: the file it writes would stay for any case after it.
        {"a field no label names", "src/Other.xml",
         R"(<VerticalLayout><Label text="x"/><Edit name="A"/><Combo name="Unnamed"/></VerticalLayout>)",
         "\"Unnamed\" has no label"},
    };
    for (const auto& c : cases) {
        // Each case starts from the valid files and replaces or adds one. Other.xml from the
        // duplicate name case is still there for the unknown list case, but that Page.xml has no
        // Row1, so the name no longer clashes.
        SetUp();
        Write(root_ + "/" + c.file, c.contents);
        const Result result = Generate();
        EXPECT_NE(result.status, 0) << c.what;
        // The status alone is not enough: the output must also name the expected culprit, or a
        // refusal for some other reason would pass.
        EXPECT_NE(result.output.find(c.named), std::string::npos)
            << c.what << ": " << result.output;
    }
}

}  // namespace
