/*
 * Runs show and diff inside the test process on small configuration files and compares the exit
 * status and both output streams as text. The fixture writes a file either through the program's
 * own writer or byte for byte, fills a BatchOptions, calls RunShow or RunDiff with string streams
 * and returns the result as an Outcome. Status 0 means shown or equal, 1 means that diff found a
 * difference, and 2 means that a file could not be used. A separate test covers the helpers that
 * keep JSON output valid UTF-8.
 */
#include "batch/show_diff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "batch/json_text.h"
#include "files/config_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    // Binary mode keeps the CR and LF bytes as they are, and the tests depend on exact line ends.
    std::ifstream in(path, std::ios::binary);
    // A function that returns a value cannot use ASSERT, so a file that does not open is recorded
    // as a failure and the test goes on with an empty text.
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Changes the first occurrence only. A missing `from` fails the test, as otherwise a diff test
// would go on to compare two equal files; the second check is still needed because replace()
// throws when given npos as its position.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch folder
// and a fresh copy of the listing.
class ShowDiffTest : public ::testing::Test {
protected:
    void SetUp() override {
        terminalText_ = ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.txt");
    }

    // A configuration file as the program saves it, holding `received`.
    std::string Saved(const std::string& name, const std::string& received) {
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(writeConfigurationFile(path, received).ok) << path;
        return path;
    }
    std::string Raw(const std::string& name, const std::string& bytes) {
        std::string path = (dir_ / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to the code under test.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    Outcome Show(const std::string& path, bool json = false) {
        BatchOptions options;
        options.command = BatchCommand::SHOW;
        options.files = {path};
        options.json = json;
        std::ostringstream out, err;
        const int status = RunShow(options, out, err);
        return {status, out.str(), err.str()};
    }
    Outcome Diff(const std::string& a, const std::string& b, bool json = false) {
        BatchOptions options;
        options.command = BatchCommand::DIFF;
        options.files = {a, b};
        options.json = json;
        std::ostringstream out, err;
        const int status = RunDiff(options, out, err);
        return {status, out.str(), err.str()};
    }

    // Must stay above dir_: members are initialised in the order of their declaration, and dir_ is
    // taken from scratch_.
    TempDir scratch_{"batch-show"};
    fs::path dir_ = scratch_.Path();
    std::string terminalText_;
};

TEST_F(ShowDiffTest, SavedListingShowsEveryParameterWithItsValueInKeyOrder) {
    // The expected lines are the values written by hand from the terminal's listing.
    const Outcome run = Show((fs::path(M3Q_TEST_DATA) / "settings_listing.cfg").string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadBytes(fs::path(M3Q_TEST_DATA) / "settings_listing.show"));
}

TEST_F(ShowDiffTest, ShowListsOnlyWhatTheFileHoldsAndKeepsEmptyValues) {
    // The echoed command and the OK are not parameters and are left out. Blanks around a value are
    // trimmed, so " 5001 " becomes "5001", and the two blanks after "LORA ID:" become an empty
    // value that still gets its line.
    const std::string path = Saved("few.cfg",
                                   "\r\nAT+SHOW\r\nAccess Point Name:cmnet\r\n"
                                   "LORA ID:  \r\nServer's Port: 5001 \r\nOK\r\n");
    const Outcome run = Show(path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Access Point Name = cmnet\nLORA ID = \nServer's Port = 5001\n");
}

TEST_F(ShowDiffTest, ValueBytesPassThroughUnchanged) {
    // GBK text from a Chinese terminal, a Latin-1 byte and an 0xFF: none of it is UTF-8.
    const std::string odd = "\xd6\xd0\xce\xc4 caf\xe9 \xff";
    const std::string path = Saved(
        "gbk.cfg", "Access Point Name:" + odd + "\r\nModem's ID number:\xe4\xb8\xad\r\nOK\r\n");
    const Outcome text = Show(path);
    EXPECT_EQ(text.status, 0) << text.err;
    // The output carries the program's own key, which can differ from the label in the file: the
    // line "Modem's ID number" is shown as "Modem'sID number".
    EXPECT_EQ(text.out, "Access Point Name = " + odd + "\nModem'sID number = \xe4\xb8\xad\n");

    const Outcome json = Show(path, true);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(IsValidUtf8(json.out));
    // These bytes cannot stand in a JSON text, which has to be UTF-8, so value_hex carries them
    // exactly and a reader of the JSON can restore the original value.
    EXPECT_NE(json.out.find("\"value_hex\": \"" + HexBytes(odd) + "\""), std::string::npos)
        << json.out;
    // Valid UTF-8 goes into JSON as it is, without a hex copy.
    EXPECT_NE(json.out.find("{\"key\": \"Modem'sID number\", \"value\": \"\xe4\xb8\xad\"}"),
              std::string::npos)
        << json.out;
}

TEST_F(ShowDiffTest, LineBreakingBytesInAValueAreEscapedOnTheLine) {
    const std::string path = Saved("cr.cfg", "Access Point Name:a\rb\r\nLORA ID:x\\ry\r\nOK\r\n");
    const Outcome run = Show(path);
    EXPECT_EQ(run.status, 0) << run.err;
    // A real CR and a backslash followed by "r" look the same in the text form, because a
    // backslash that was already there is not doubled. The JSON form does double it, so only there
    // can the two be told apart.
    EXPECT_EQ(run.out, "Access Point Name = a\\rb\nLORA ID = x\\ry\n");
    const Outcome json = Show(path, true);
    EXPECT_NE(json.out.find("\"value\": \"a\\rb\""), std::string::npos) << json.out;
}

TEST_F(ShowDiffTest, OnATerminalEveryControlCharacterButTabIsEscaped) {
    // An escape sequence that would retitle and recolour the terminal, a bell, a backspace,
    // DEL, a TAB and GBK bytes (0x80 and up are text, not controls).
    const std::string value = "\x1b]0;owned\x07\x1b[31mred\b\x7f\tx\xd6\xd0";
    const std::string path =
        Saved("esc.cfg", "Access Point Name:" + value + "\r\nLORA ID:1\r\nOK\r\n");
    const std::string escaped = "\\x1b]0;owned\\x07\\x1b[31mred\\x08\\x7f\tx\xd6\xd0";
    const std::string other = Saved("other.cfg", "Access Point Name:cmnet\r\nLORA ID:1\r\nOK\r\n");
    struct Case {
        bool terminal;
        std::string shown;
    };
    // The same file is shown both ways: escapes protect a screen, while a file or pipe gets the
    // original bytes. The flag is passed directly because the fixture's Show and Diff leave it at
    // its default.
    for (const Case& c : {Case{true, escaped}, Case{false, value}}) {
        SCOPED_TRACE(c.terminal ? "a terminal" : "a file or pipe");
        BatchOptions options;
        options.command = BatchCommand::SHOW;
        options.files = {path};
        std::ostringstream out, err;
        EXPECT_EQ(RunShow(options, out, err, c.terminal), 0) << err.str();
        EXPECT_EQ(out.str(), "Access Point Name = " + c.shown + "\nLORA ID = 1\n");

        options.command = BatchCommand::DIFF;
        options.files = {other, path};
        std::ostringstream diffOut, diffErr;
        EXPECT_EQ(RunDiff(options, diffOut, diffErr, c.terminal), 1) << diffErr.str();
        // The bad value is in the second file, so it is on the "+" side. The line feeds at both
        // ends make sure that the whole line matches.
        EXPECT_NE(diffOut.str().find("\n+ Access Point Name = " + c.shown + "\n"),
                  std::string::npos)
            << diffOut.str();
    }
    // The escapes that were there before stay as they were.
    EXPECT_EQ(LineValue(std::string("a\rb\nc\0d", 7), true), "a\\rb\\nc\\0d");
}

TEST_F(ShowDiffTest, ShowJsonListsKeysAndValues) {
    const std::string path = Saved("j.cfg", "Access Point Name:say \"hi\"\\\r\nLORA ID:\r\nOK\r\n");
    const Outcome run = Show(path, true);
    EXPECT_EQ(run.status, 0) << run.err;
    // The path is pasted in without escaping, so this comparison relies on a scratch folder whose
    // path holds no quote, backslash or other character that JSON escapes.
    EXPECT_EQ(run.out,
              "{\"file\": \"" + path +
                  "\", \"parameters\": [\n"
                  "  {\"key\": \"Access Point Name\", \"value\": \"say \\\"hi\\\"\\\\\"},\n"
                  "  {\"key\": \"LORA ID\", \"value\": \"\"}\n]}\n");
}

TEST_F(ShowDiffTest, FilesThatCannotBeUsedGiveStatusTwoAndSayWhy) {
    const std::string missing = (dir_ / "missing.cfg").string();
    const std::string folder = (dir_ / "folder.cfg").string();
    fs::create_directory(folder);
    const std::string fifo = (dir_ / "fifo.cfg").string();
    // Opening a FIFO for reading normally blocks until somebody opens it for writing. The type has
    // to be checked before the open, or this row would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = Raw("empty.cfg", "");
    const std::string notes = Raw("notes.cfg", "shopping list\r\nmilk\r\n");
    // Saved without the CR the program adds: no line is complete.
    const std::string plain = Raw("plain.cfg", terminalText_);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "cannot read " + missing + ": the folder or file does not exist"},
        {folder, "cannot read " + folder + ": the path is a folder, not a file"},
        {fifo, "cannot read " + fifo + ": the path is not a regular file"},
        {empty, empty + " holds no settings listing"},
        {notes, notes + " holds no settings listing (no \"Access Point Name:\""},
        {plain, plain + " holds no parameter line that the program can read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome run = Show(c.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 matches only at the very start, so the message must begin with the
        // program name and the reason, while more text may follow.
        EXPECT_EQ(run.err.rfind("m3q27-config: " + c.reason, 0), 0u) << run.err;

        // Each unusable file is tried on both sides of diff. Status 2 must win over 1, so that a
        // script does not take an unreadable file for a difference.
        const Outcome asFirst = Diff(c.path, Saved("good.cfg", terminalText_));
        EXPECT_EQ(asFirst.status, 2);
        EXPECT_NE(asFirst.err.find(c.reason), std::string::npos) << asFirst.err;
        const Outcome asSecond = Diff(Saved("good.cfg", terminalText_), c.path);
        EXPECT_EQ(asSecond.status, 2);
        EXPECT_NE(asSecond.err.find(c.reason), std::string::npos) << asSecond.err;
    }
}

TEST_F(ShowDiffTest, DiffListsExactlyTheDifferingParametersInKeyOrder) {
    const std::string a = Saved("a.cfg", terminalText_);
    // Only the label is matched, so the new text lands in front of the old value and the line
    // reads "6001 #", two blanks, "5001". Blanks inside a value are kept, which is why both appear
    // in the expected output. The leading line break ties the match to the start of a line.
    std::string changed = Replaced(terminalText_, "\r\nServer's Port:", "\r\nServer's Port:6001 #");
    changed = Replaced(changed, "Access Point Name:cmnet", "Access Point Name:internet");
    changed = Replaced(changed, "\r\nLORA ID:1001", "\r\nLORA ID:");
    const std::string b = Saved("b.cfg", changed);

    const Outcome run = Diff(a, b);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");

    // The edits were made in another order than the keys are listed in, so this also shows that
    // the output is sorted by key and not by the place of a change.
    EXPECT_EQ(run.out, "--- " + a + "\n+++ " + b +
                           "\n"
                           "- Access Point Name = cmnet\n"
                           "+ Access Point Name = internet\n"
                           "- LORA ID = 1001\n"
                           "+ LORA ID = \n"
                           "- Server's Port = 5001\n"
                           "+ Server's Port = 6001 #  5001\n");
}

TEST_F(ShowDiffTest, DiffOfEqualParametersIsSilentAndZero) {
    // Different bytes outside the values (the echo, the closing OK) are not parameters.
    const std::string a = Saved("a.cfg", terminalText_);
    const std::string b = Saved("b.cfg", Replaced(terminalText_, "\r\nAT+SHOW\r\n", ""));
    const Outcome run = Diff(a, b);
    EXPECT_EQ(run.status, 0) << run.err;
    // Without a difference even the two lines with the file names are left out. The JSON form
    // still prints its object, so its reader gets a complete document either way.
    EXPECT_EQ(run.out, "");
    const Outcome json = Diff(a, b, true);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\"files\": [\"" + a + "\", \"" + b + "\"], \"same\": true, \"differences\": []}\n");
}

TEST_F(ShowDiffTest, ParameterInOnlyOneFileIsListedWithItsOneSide) {
    const std::string a = Saved("a.cfg", "Access Point Name:cmnet\r\nLORA ID:1001\r\nOK\r\n");
    const std::string b = Saved("b.cfg", "Access Point Name:cmnet\r\nServer's Port:80\r\nOK\r\n");
    const Outcome run = Diff(a, b);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "--- " + a + "\n+++ " + b + "\n- LORA ID = 1001\n+ Server's Port = 80\n");

    const Outcome json = Diff(a, b, true);
    EXPECT_EQ(json.status, 1);
    // A side that lacks the parameter is null, which keeps it apart from a parameter that is
    // present with an empty value. In the text form the missing side simply has no line.
    EXPECT_EQ(json.out, "{\"files\": [\"" + a + "\", \"" + b +
                            "\"], \"same\": false, \"differences\": [\n"
                            "  {\"key\": \"LORA ID\", \"first\": {\"value\": \"1001\"}, "
                            "\"second\": null},\n"
                            "  {\"key\": \"Server's Port\", \"first\": null, \"second\": "
                            "{\"value\": \"80\"}}\n]}\n");
}

TEST_F(ShowDiffTest, OnlyTheFirst8192CharactersOfAFileCount) {
    // The program's load reads no further, so neither does show.
    const std::string filler = "\r\n" + std::string(8200, '#');
    const std::string path =
        Saved("long.cfg", "Access Point Name:cmnet" + filler + "\r\nLORA ID:1001\r\nOK\r\n");
    const Outcome run = Show(path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Access Point Name = cmnet\n");
}

TEST(JsonTextTest, Utf8CheckRefusesBrokenAndOverlongSequences) {
    // The refused rows break different UTF-8 rules: a lead byte without its continuation, a
    // continuation byte on its own, a character spelled with more bytes than it needs (C0 AF, E0
    // 80 AF), a surrogate (ED A0 80) and a code above U+10FFFF (F4 90 80 80).
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xe4\xb8\xad\xe6\x96\x87", true},
        {"\xf0\x9f\x93\xa1", true},
        {"\xd6\xd0", false},
        {"\xc0\xaf", false},
        {"\xe0\x80\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\xe4\xb8", false},
        {"\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(HexBytes(c.bytes));
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
        // Holds for the invalid rows as well: whatever bytes go in, the JSON string that comes out
        // must be valid UTF-8.
        EXPECT_TRUE(IsValidUtf8(JsonString(c.bytes)));
    }
    // The length 5 carries the NUL into the string. DEL is escaped too, although JSON itself would
    // allow it unescaped.
    EXPECT_EQ(JsonString(std::string("a\0b\x1f\x7f", 5)), "\"a\\u0000b\\u001f\\u007f\"");
}

}  // namespace
