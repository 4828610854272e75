#include "model/readout_parse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/parameter_table.h"

namespace {

using Values = std::map<std::string, std::string>;

// Copies only the values, so two snapshots are equal whenever keys and values agree, whatever else
// the rows hold. The copy does not follow later parses, which the before-and-after checks rely on.
Values ValuesOf(const ParameterTable& table) {
    Values values;
    for (const auto& [key, row] : table) {
        values[key] = row.value;
    }
    return values;
}

// Binary mode keeps the CR LF pairs as they stand in the file, and the parse depends on them. A
// file that cannot be opened records a failure but does not stop the test, because a fatal gtest
// assertion cannot be used in a function that returns a value; the caller then goes on with an
// empty string.
std::string ReadTestFile(const std::string& name) {
    std::ifstream in(std::string(M3Q_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A listing as the terminal starts it, then the given lines.
std::string Listing(const std::string& lines) {
    // The first line is already complete. The callers here begin `lines` with another CR LF, so a
    // blank line follows it: "cmnet\r\n\r\nLORA ID:1001\r\n".
    return "Access Point Name:cmnet\r\n" + lines;
}

// The reference points either into the table, where it lasts only as long as the row, or to a
// static string, so a missing row gives a failure and a readable mismatch instead of a null
// dereference.
const std::string& ValueOf(const ParameterTable& table, const char* key) {
    const ParamSpec* row = table.findRow(key);
    EXPECT_NE(row, nullptr) << key;
    static const std::string NONE = "<no row>";
    return row ? row->value : NONE;
}

class ReadoutParseTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so no value carries over between tests;
    // within one test, repeated parses work on the same table.
    ParameterTable table_ = MakeTerminalParameterTable();
};

TEST_F(ReadoutParseTest, ValueRunsFromTheLabelToTheLineEnd) {
    // The listing's start is also an ordinary label: its own line must give "cmnet", so the search
    // has to begin at that text and not behind it.
    parseReadout(table_, Listing("\r\nServer's Port:5001\r\nOK\r\n"));
    EXPECT_EQ(ValueOf(table_, "Access Point Name"), "cmnet");
    EXPECT_EQ(ValueOf(table_, "Server's Port"), "5001");
}

TEST_F(ReadoutParseTest, EchoBeforeTheListingParsesTheSame) {
    const std::string body = Listing("\r\nLORA ID:1001\r\nDevice Type:M3Q27-L\r\nOK\r\n");
    parseReadout(table_, body);

    ParameterTable echoed = MakeTerminalParameterTable();
    // The same body now follows the command's echo. Comparing whole snapshots also catches a row
    // that only the echo would change, and the single check on LORA ID keeps the test from passing
    // when both parses store nothing.
    parseReadout(echoed, "\r\nAT+SHOW\r\n" + body);
    EXPECT_EQ(ValuesOf(echoed), ValuesOf(table_));
    EXPECT_EQ(ValueOf(echoed, "LORA ID"), "1001");
}

// `line` is what follows "LORA ID:" in the listing and brings its own line end, so a case can put
// stray CRs or LFs just before it.
struct ValueCase {
    const char* name;
    std::string line;
    std::string expected;
};

TEST_F(ReadoutParseTest, BlanksAndCarriageReturnsAroundTheValueAreRemoved) {
    // The value ends at the first CR directly followed by an LF, and blanks and CRs are then
    // stripped from its end. For "17\r\r\n" that pair is the second CR with the LF, which leaves
    // "17\r" and, after the strip, "17". In "a\rb\r\n" the first CR has no LF behind it and stands
    // between other characters, so it stays.
    const ValueCase cases[] = {
        {"plain", "abc\r\n", "abc"},
        {"blanks around", "  5001  \r\n", "5001"},
        {"blanks inside stay", " a  b c \r\n", "a  b c"},
        {"doubled CR", "17\r\r\n", "17"},
        {"blanks and CRs mixed", "17 \r \r\r\n", "17"},
        {"CR inside stays", "a\rb\r\n", "a\rb"},
        {"LF alone ends no line", "a\nb\r\n", "a\nb"},
        {"tab is not a blank", "\t7\t\r\n", "\t7\t"},
        {"nothing", "\r\n", ""},
        {"only blanks", "    \r\n", ""},
        {"only CRs and blanks", " \r \r\r\n", ""},
        {"high bytes", "\xd6\xd0\xce\xc4\r\n", "\xd6\xd0\xce\xc4"},
        {"ends at the first line end", "a\r\nb\r\n", "a"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterTable fresh = MakeTerminalParameterTable();
        // With a value already in place, the cases that expect an empty string prove that an empty
        // value is written and not skipped.
        fresh.storeConfirmedValue("LORA ID", "old");
        parseReadout(fresh, Listing("\r\nLORA ID:" + c.line + "OK\r\n"));
        EXPECT_EQ(ValueOf(fresh, "LORA ID"), c.expected);
    }
}

// A value over the limit is dropped whole, not cut, so after the second parse the row still holds
// the 99 x from the first.
TEST_F(ReadoutParseTest, ValueOfNinetyNineCharactersIsStoredAndOfAHundredIsNot) {
    const std::string ninetyNine(99, 'x');
    parseReadout(table_, Listing("\r\nLORA ID:" + ninetyNine + "\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), ninetyNine);

    parseReadout(table_, Listing("\r\nLORA ID:" + std::string(100, 'y') + "\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), ninetyNine);

    // The limit counts the value after the blanks are removed.
    const std::string padded = "   " + std::string(99, 'z') + "   ";
    // The raw text has 3 + 99 + 3 = 105 characters and fits only once the six blanks are gone.
    parseReadout(table_, Listing("\r\nLORA ID:" + padded + "\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), std::string(99, 'z'));
}

TEST_F(ReadoutParseTest, TooLongValueLeavesTheOtherRowsParsed) {
    // Dropping a value may cost only its own row: the label behind the 150 characters must still
    // be found.
    parseReadout(table_, Listing("\r\nLORA ID:" + std::string(150, 'y') + "\r\nLORA TAddr:7\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), "");
    EXPECT_EQ(ValueOf(table_, "LORA TAddr"), "7");
}

TEST_F(ReadoutParseTest, LongValuesNamesTheRowsTheParseDoesNotTakeAndWhereTheyAre) {
    const std::string echo = "AT+SHOW\r\n";
    const std::string longId(100, 'y');
    const std::string received =
        echo + Listing("\r\nLORA ID:" + longId + "\r\nLORA TAddr:" + std::string(99, 'z') +
                       "\r\nLORA Rate:" + "   " + std::string(99, 'r') + "   \r\n");
    const std::vector<LongValue> found = LongValues(table_, received);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].key, "LORA ID");
    EXPECT_EQ(found[0].value, longId);
    EXPECT_EQ(found[0].offset, received.find("LORA ID:"));
    // Exactly the rows the parse leaves out.
    const KeySet parsed = parseReadout(table_, received);
    EXPECT_FALSE(parsed.contains("LORA ID"));
    EXPECT_TRUE(parsed.contains("LORA TAddr"));
    EXPECT_TRUE(parsed.contains("LORA Rate"));
    EXPECT_EQ(LongValues(table_, "LORA ID:" + longId + "\r\n"), std::vector<LongValue>{})
        << "no listing start: nothing is parsed, so nothing is left out";
}

TEST_F(ReadoutParseTest, RowsSharingALabelGetTheSameValue) {
    // The three keys differ but look for the same text in the listing, so a line must not be used
    // up by the first row that takes it.
    parseReadout(table_, Listing("\r\nEL transmit channel:17\r\n"));
    EXPECT_EQ(ValueOf(table_, "EL transmit channel"), "17");
    EXPECT_EQ(ValueOf(table_, "EL transmit channel_Z"), "17");
    EXPECT_EQ(ValueOf(table_, "EL transmit channel_G"), "17");
}

TEST_F(ReadoutParseTest, LabelOccurringTwiceYieldsItsFirstLine) {
    // The search stops at the first match from the listing's start, so the later line does not
    // overwrite it.
    parseReadout(table_, Listing("\r\nLORA ID:1\r\nLORA ID:2\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), "1");
}

TEST_F(ReadoutParseTest, LineStartLabelDoesNotMatchInsideALongerLabel) {
    // The text "Server's Ip:" is present here, but only behind "Secondary ", where the shorter
    // label must not match. In the second listing the search has to pass over that occurrence and
    // go on to the line that starts with the label.
    parseReadout(table_, Listing("\r\nSecondary Server's Ip:10.0.0.2\r\n"));
    EXPECT_EQ(ValueOf(table_, "Secondary Server's Ip"), "10.0.0.2");
    EXPECT_EQ(ValueOf(table_, "Server's Ip"), "");

    parseReadout(table_, Listing("\r\nSecondary Server's Ip:10.0.0.2\r\nServer's Ip:10.0.0.1\r\n"));
    EXPECT_EQ(ValueOf(table_, "Server's Ip"), "10.0.0.1");
}

TEST_F(ReadoutParseTest, IoPageLabelsMatchAnywhereAndTheirPageZeroTwinsOnlyAtLineStarts) {
    // Both rows depend on the text "DIO1 workmode:", one wherever it stands and the other only at
    // a line start. Here "DIO status: " comes before it, so just the first row gets 4; in the
    // second listing it starts the line and both rows get 5.
    parseReadout(table_, Listing("\r\nDIO status: DIO1 workmode:4\r\n"));
    EXPECT_EQ(ValueOf(table_, "DIO1 workmode"), "4");
    EXPECT_EQ(ValueOf(table_, "I/O1 Mode"), "");

    parseReadout(table_, Listing("\r\nDIO1 workmode:5\r\n"));
    EXPECT_EQ(ValueOf(table_, "DIO1 workmode"), "5");
    EXPECT_EQ(ValueOf(table_, "I/O1 Mode"), "5");
}

TEST_F(ReadoutParseTest, LastLineWithoutLineEndKeepsItsValue) {
    table_.storeConfirmedValue("LORA ID", "1001");
    // A value with no CR LF behind it may be incomplete, so 2002 is ignored and the earlier 1001
    // stays. The complete line before it still counts.
    parseReadout(table_, Listing("\r\nLORA TAddr:7\r\nLORA ID:2002"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), "1001");
    EXPECT_EQ(ValueOf(table_, "LORA TAddr"), "7");

    // A lone CR or LF at the end is no line end either.
    for (const char* end : {"\r", "\n", "\n\r"}) {
        // "\n\r" holds both characters in the wrong order and must not pass for a line end.
        parseReadout(table_, Listing(std::string("\r\nLORA ID:2002") + end));
        EXPECT_EQ(ValueOf(table_, "LORA ID"), "1001") << end;
    }
}

TEST_F(ReadoutParseTest, LabelsAreCaseSensitive) {
    parseReadout(table_, Listing("\r\nlora id:1001\r\nLORA Id:1002\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), "");

    ParameterTable other = MakeTerminalParameterTable();
    // This time the listing's own start is in lower case, so no listing is found and even the
    // correctly written LORA ID line is ignored.
    parseReadout(other, "access point name:cmnet\r\n\r\nLORA ID:1001\r\n");
    EXPECT_EQ(ValuesOf(other), ValuesOf(MakeTerminalParameterTable()));
}

TEST_F(ReadoutParseTest, TextWithoutTheListingStartChangesNothing) {
    table_.storeConfirmedValue("Server's Port", "5001");
    const Values before = ValuesOf(table_);
    using namespace std::string_literals;
    // None of these contains "Access Point Name:": two lack the colon and one has a NUL in place
    // of a space. That last one needs the s suffix, since a plain literal would end at the NUL
    // when converted to a string.
    const std::string texts[] = {
        "",
        "\r\nAT+SHOW\r\n\r\nServer's Port:6000\r\nOK\r\n",
        "\r\nAccess Point Name\r\nServer's Port:6000\r\n",
        "Access Point Name",
        "Access Point\0Name:\r\nServer's Port:6000\r\n"s,
    };
    for (const std::string& text : texts) {
        parseReadout(table_, text);
        EXPECT_EQ(ValuesOf(table_), before);
    }
}

TEST_F(ReadoutParseTest, ValuesMissingFromALaterListingSurvive) {
    parseReadout(table_, Listing("\r\nLORA ID:1001\r\nServer's Port:5001\r\n"));
    table_.storeConfirmedValue("Server's Ip", "10.1.1.1");
    // This listing has no LORA ID or Server's Ip line. A parse writes only the rows it finds, so
    // both keep their values, whether they came from an earlier listing or from
    // storeConfirmedValue.
    parseReadout(table_, Listing("\r\nServer's Port:5002\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), "1001");
    EXPECT_EQ(ValueOf(table_, "Server's Ip"), "10.1.1.1");
    EXPECT_EQ(ValueOf(table_, "Server's Port"), "5002");
}

TEST_F(ReadoutParseTest, IoSelectionNeverGetsAValue) {
    table_.storeConfirmedValue("I/O selection", "keep");
    // Offers a value under the row's key and another under a bare colon, which an empty label
    // would match if it were searched for. Neither may replace "keep".
    parseReadout(table_, Listing("\r\nI/O selection:1\r\n:2\r\n\r\nDIO1 workmode:4\r\n"));
    EXPECT_EQ(ValueOf(table_, "I/O selection"), "keep");
}

TEST_F(ReadoutParseTest, OnlyTheFirstListingStartCounts) {
    // The second start lies inside the listing that the first one opened, so it is just a repeated
    // label and does not begin the listing anew.
    parseReadout(table_, "junk\r\nAccess Point Name:first\r\nAccess Point Name:second\r\n");
    EXPECT_EQ(ValueOf(table_, "Access Point Name"), "first");
}

// The window is 8191 characters from "Access Point Name:" on; a line must end inside it.
TEST_F(ReadoutParseTest, LabelsBeyondTheWindowKeepTheirValues) {
    const std::string head = Listing("\r\nLORA TAddr:7\r\n");
    const std::string line = "\r\nLORA ID:1001\r\n";
    struct Case {
        std::size_t padding;
        const char* expected;
    };
    // The padding that puts the last character of `line` on the last one of the window: head has
    // 41 characters and line has 16, so 8191 - 41 - 16 = 8134. One more dot pushes the LF out, and
    // the value is then not stored although its four digits are inside.
    const std::size_t fits = READOUT_WINDOW - head.size() - line.size();
    const Case cases[] = {
        {0, "1001"},
        {fits, "1001"},          // the line end is the window's last two characters
        {fits + 1, "old"},       // its LF falls outside
        {fits + 2, "old"},       // its CR LF falls outside
        {fits + 8, "old"},       // the value's start is the window's end
        {fits + 16, "old"},      // the label lies wholly outside
        {fits + 100000, "old"},  // far outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        ParameterTable fresh = MakeTerminalParameterTable();
        fresh.storeConfirmedValue("LORA ID", "old");
        parseReadout(fresh, head + std::string(c.padding, '.') + line + "OK\r\n");
        EXPECT_EQ(ValueOf(fresh, "LORA ID"), c.expected);
        // This label stands in head, ahead of the padding, so it must be parsed whatever happens
        // to the later one.
        EXPECT_EQ(ValueOf(fresh, "LORA TAddr"), "7");
    }
}

TEST_F(ReadoutParseTest, WindowStartsAtTheListingNotAtTheReceivedText) {
    // The echo alone is longer than the window, so a window counted from the first received
    // character would end before the listing begins.
    const std::string echo = "\r\nAT+SHOW\r\n" + std::string(12000, '#');
    parseReadout(table_, echo + Listing("\r\nLORA ID:1001\r\n"));
    EXPECT_EQ(ValueOf(table_, "LORA ID"), "1001");
}

TEST_F(ReadoutParseTest, NulBytesAreOrdinaryCharacters) {
    using namespace std::string_literals;
    // The literal is split behind \0 because the digits 01 right after it would be read as part of
    // one octal escape. Both halves carry the s suffix to keep their NULs. A search that stopped
    // at a NUL would miss the line end after the value and the LORA TAddr line.
    parseReadout(table_, Listing("\r\nLORA ID:10\0"s
                                 "01\r\n\0\r\nLORA TAddr:7\r\n"s));
    EXPECT_EQ(ValueOf(table_, "LORA ID"),
              "10\0"s
              "01"s);
    EXPECT_EQ(ValueOf(table_, "LORA TAddr"), "7");
}

// What the terminal's listing in tests/data holds, by key, written from the listing by hand.
const Values LISTING_VALUES = {
    {"LORA ID", "1001"},
    {"LORA Rate", "5"},
    {"LORA Mode", "Transparent"},
    {"LORA TAddr", "1002"},
    {"EL transmit channel", "51"},
    {"Device Type", "M3Q27-L"},
    {"LORA Power", "20"},
    {"LORA freq", "470"},
    {"ZigBee_WorkMode", "1"},
    {"ZigBee_RFchannel", "15"},
    {"ZigBee_NetworkID", "1A2B"},
    {"ZigBee_TransAddr", "FFFF"},
    {"ZigBee_Type", "0"},
    {"EL transmit channel_Z", "51"},
    {"GPS Server's Ip", "121.40.50.60"},
    {"GPS Server's Port", "7001"},
    {"GPS work mode", "1"},
    {"GPS euipment ID", "GPS0001"},
    {"GPS transmit interval", "30"},
    {"EL transmit channel_G", "51"},
    {"GPS GPRMC", "1"},
    {"GPS GPVTG", "0"},
    {"GPS GPGGA", "1"},
    {"GPS GPGSA", "0"},
    {"GPS GPGSV", "0"},
    {"GPS GPGLL", "1"},
    {"DIO1 workmode", "4"},
    {"DIO1 SMS number", "13800000011"},
    {"DIO1 high level information", "DIO1 HIGH"},
    {"DIO1 low level information", "DIO1 LOW"},
    {"DIO1 upper threshold", "3000"},
    {"DIO1 lower threshold", "500"},
    {"DIO1 and mapping center", "1"},
    {"DIO1 reported methods", "0"},
    {"DIO1 query command", "QUERY1"},
    {"DIO1 reported times", "3"},
    {"1The DIO1 data format", "0"},
    {"DIO1 protocol", "1"},
    {"DIO1 interface", "RS232"},
    {"DIO1 output control result", "OUT1 OK"},
    {"DIO2 workmode", "5"},
    {"DIO2 SMS number", "13800000012"},
    {"DIO2 high level information", "door open"},
    {"DIO2 low level information", "door closed"},
    {"DIO2 upper threshold", "2800"},
    {"DIO2 lower threshold", "400"},
    {"DIO2 and mapping center", "2"},
    {"DIO2 reported methods", "1"},
    {"DIO2 query command", "QUERY2"},
    {"DIO2 reported times", "2"},
    {"The DIO2 data format", "1"},
    {"DIO2 protocol", "0"},
    {"DIO2 interface", "RS485"},
    {"DIO2 output control result", "OUT2 OK"},
    {"DIO3 workmode", "6"},
    {"DIO3 SMS number", "13800000013"},
    {"DIO3 high level information", "pump on"},
    {"DIO3 low level information", "pump off"},
    {"DIO3 upper threshold", "3300"},
    {"DIO3 lower threshold", "0"},
    {"DIO3 and mapping center", "6"},
    {"DIO3 reported methods", "2"},
    {"DIO3 query command", "QUERY3"},
    {"DIO3 reported times", "1"},
    {"1The DIO3 data format", "0"},
    {"DIO3 protocol", "2"},
    {"DIO3 interface", "TTL"},
    {"DIO3 output control result", "OUT3 OK"},
    {"Mobus address", "1"},
    {"dtu is connect to dtu manage platform", "1"},
    {"Dtu manage id", "DTU00012345"},
    {"Dtumanagetransferprotocol", "TCP"},
    {"dtu manage server's Ip", "47.100.20.30"},
    {"dtu manage server's Port", "9000"},
    {"DTU SMS configure fun", "1"},
    {"DTU SMS configure password", "888888"},
    {"DTU SMS administrator number", "13600000000"},
    {"Protocolmodel", "DCTCP"},
    {"Modem'sID number", "13800000001"},
    {"PhoneNO.", "13912345678"},
    {"DeviceModel", "CLI"},
    {"Transferprotocol", "TCP"},
    {"RegistrationAndHeart", "1"},
    {"RegisterIsHex", "0"},
    {"RegisterInfo", "M3Q27  REG 0001"},
    {"RegistrationReplyInfo", "REG OK"},
    {"HeartbeatPacket", "ping"},
    {"HeartbeatPacketReplyInfo", "pong"},
    {"ListenPort", "6000"},
    {"Show Phone NO", "0"},
    {"Encode Hex SMS", "0"},
    {"sms Phone1 No", "13800138001"},
    {"sms Phone2 No", "13800138002"},
    {"sms Phone3 No", ""},
    {"sms Phone4 No", "13800138004"},
    {"Deliver Recved Tcp Data Directly", "1"},
    {"ActivateMethod", "AUTO"},
    {"ActivationPhoneNO.", "13700000000"},
    {"SMSActivationNO.", "10086"},
    {"ActivationInterface", "1"},
    {"DataFormat", "0"},
    {"On-line data", "online"},
    {"Offline data", "offline"},
    {"IOactivationmethods", "0"},
    {"I/O1 Mode", "4"},
    {"I/O2 Mode", "5"},
    {"I/O1 control", "1"},
    {"I/O2 control", "2"},
    {"I/O3 control", "6"},
    {"Sms Daemon Password", "1234"},
    {"Debug Level", "2"},
    {"Debugging  port", "1"},
    {"ThePPPauthentication", "2"},
    {"Server's Ip", "192.168.10.20"},
    {"Server's Port", "5001"},
    {"Secondary Server's Ip", "192.168.10.21"},
    {"Secondary Server's Port", "5002"},
    {"Server2's Ip", "10.0.0.1"},
    {"Server2's Port", "6001"},
    {"Server3's Ip", "10.0.0.2"},
    {"Server3's Port", "6002"},
    {"Server4's Ip", "10.0.0.3"},
    {"Server4's Port", "6003"},
    {"Server5's Ip", "dtu.example.com"},
    {"Server5's Port", "6004"},
    {"Wait Time Between Dial Failures", "20"},
    {"Link Fail Retry Times", "3"},
    {"Should Return To Main Server", "1"},
    {"Serial Baudrate", "115200"},
    {"Serial port commu mode", "8N1"},
    {"A serial port binding center", "255"},
    {"Serial 2 Baudrate", "9600"},
    {"Serial 2 port commu mode", "8E1"},
    {"A serial 2 port binding center", "2"},
    {"RS485 Baudrate", "19200"},
    {"RS485 port commu mode", "8N2"},
    {"RS485 port binding center", "4"},
    {"Center call number", "*99***1#"},
    {"Access Point Name", "cmnet"},
    {"User Id", "card"},
    {"Password", "card"},
    {"The PPP authentication", "PAP"},
    {"net mode", "0"},
    {"PPP Wait Time Between Dial Failures", "30"},
    {"PPP Link Fail Retry Times", "5"},
    {"Dns Server's Ip", "114.114.114.114"},
    {"Second Dns Server's Ip", "8.8.8.8"},
    {"LCP ECHO", "1"},
    {"Lcp echo interval", "60"},
    {"Lcp echo testing number", "3"},
    {"EXFUN", "3"},
    {"ICMP Ip", "202.96.134.133"},
    {"ICMP interval", "120"},
    {"ICMP testing number", "4"},
    {"Sms Center", "+8613800755500"},
    {"Send group package waiting for", "50"},
    {"Max Tcp Frame Len", "1460"},
    {"Resend wating", "10"},
    {"Maximum retransmission times", "3"},
    {"After a failed action", "0"},
    {"Waiting for the failure", "300"},
    {"Heartbeat poll time seconds", "45"},
};

TEST_F(ReadoutParseTest, TerminalListingGivesEveryLabelledRowItsValue) {
    const std::string received = ReadTestFile("settings_listing.txt");
    // An unreadable file comes back empty; stopping here keeps that from showing up as a mismatch
    // in row after row.
    ASSERT_GT(received.size(), 3000u);
    // With position 0, rfind can match only at the very start, so this is a starts-with test: the
    // file must hold the command's echo and then the listing.
    ASSERT_EQ(received.rfind("\r\nAT+SHOW\r\nAccess Point Name:", 0), 0u);

    // Old values show which rows the parse did not reach.
    for (auto& [key, row] : table_) {
        row.value = "old";
    }
    parseReadout(table_, received);

    for (const auto& [key, row] : table_) {
        SCOPED_TRACE(key);
        // A row without a label has nothing to search for and must come through the parse
        // untouched.
        if (row.label.empty()) {
            EXPECT_EQ(row.value, "old");
            continue;
        }
        const auto expected = LISTING_VALUES.find(key);
        // Stops before the end iterator is dereferenced below. It also means that a labelled row
        // added to the table needs an entry in LISTING_VALUES.
        ASSERT_NE(expected, LISTING_VALUES.end()) << "no expected value";
        EXPECT_EQ(row.value, expected->second);
    }
    // The check in the other direction: the loop above starts from the table's rows, so it would
    // not notice an expected key that the table lacks.
    for (const auto& [key, value] : LISTING_VALUES) {
        EXPECT_NE(table_.findRow(key), nullptr) << key;
    }
}

TEST_F(ReadoutParseTest, TerminalListingParsesTheSameTwice) {
    const std::string received = ReadTestFile("settings_listing.txt");
    parseReadout(table_, received);
    const Values once = ValuesOf(table_);
    // The second parse meets rows that are already filled, so this fails if a result depends on
    // the earlier value, for example by appending to it.
    parseReadout(table_, received);
    EXPECT_EQ(ValuesOf(table_), once);
}

// Properties that hold for any bytes: the table keeps its shape, I/O selection stays out, and
// every stored value is a trimmed part of one line, short enough.
void ExpectSoundValues(const ParameterTable& table, const Values& before) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. `before` must be a
    // snapshot of the same table, since at() below throws for an unknown key.
    ASSERT_EQ(table.Size(), before.size());
    for (const auto& [key, row] : table) {
        // A value equal to the earlier one cannot be told from an untouched row, so the rules
        // below apply only to rows that changed.
        if (row.value == before.at(key)) {
            continue;
        }
        SCOPED_TRACE(key);
        EXPECT_FALSE(row.label.empty());
        EXPECT_LE(row.value.size(), READOUT_VALUE_MAX);
        EXPECT_EQ(row.value.find("\r\n"), std::string::npos);
        // An empty value is a valid result, but front() and back() are undefined on an empty
        // string.
        if (!row.value.empty()) {
            EXPECT_NE(row.value.front(), ' ');
            EXPECT_NE(row.value.back(), ' ');
            EXPECT_NE(row.value.back(), '\r');
        }
    }
}

TEST(ReadoutParseRandomTest, AnyBytesParseSafely) {
    // The seed is fixed and the C++ standard defines this engine's sequence, so a failing round
    // comes up again with the same input.
    std::mt19937 random(20261222);
    const std::string terminal = ReadTestFile("settings_listing.txt");
    // The result of the uncut listing, parsed once, is the reference for the rounds that cut it
    // short.
    const ParameterTable full = [&] {
        ParameterTable t = MakeTerminalParameterTable();
        parseReadout(t, terminal);
        return t;
    }();
    using namespace std::string_literals;
    // The s suffix keeps the final NUL in the alphabet, so it can be drawn like the other
    // characters.
    const std::string alphabet = "\r\n :ADIOabc0\0"s;
    const std::string pieces[] = {"Access Point Name:", "\r\n",
                                  "DIO1 workmode:", "\r\nLORA ID:", "\r\nEL transmit channel:"};

    auto randomBytes = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random() & 0xff);
        }
        return bytes;
    };

    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        std::string input;
        // The 3000 rounds are split evenly, with 750 for each kind of input.
        switch (round % 4) {
            case 0:  // raw bytes, often NUL-laden
                input = randomBytes(random() % 12000);
                if (round % 8 == 0) {
                    // Steps of 1 to 4 bytes spread NULs densely through the data. Only multiples
                    // of 8 get here, so every second raw round keeps its bytes as drawn.
                    for (std::size_t i = 0; i < input.size(); i += 1 + random() % 4) {
                        input[i] = '\0';
                    }
                }
                break;
            case 1:  // the listing's own characters and labels in random order
                for (int n = static_cast<int>(random() % 400); n > 0; --n) {
                    if (random() % 3 == 0) {
                        input += pieces[random() % std::size(pieces)];
                    } else {
                        input += alphabet[random() % alphabet.size()];
                    }
                }
                break;
            case 2:  // the terminal's listing cut short
                // The + 1 lets the full length come up as well as zero.
                input = terminal.substr(0, random() % (terminal.size() + 1));
                break;
            case 3:  // the terminal's listing with bytes overwritten
                input = terminal;
                for (int n = 1 + static_cast<int>(random() % 20); n > 0; --n) {
                    input[random() % input.size()] = static_cast<char>(random() & 0xff);
                }
                break;
        }

        ParameterTable table = MakeTerminalParameterTable();
        for (auto& [key, row] : table) {
            // A value that is not empty lets the check on cut listings tell an untouched row from
            // one set to an empty string.
            row.value = "old";
        }
        const Values before = ValuesOf(table);
        parseReadout(table, input);
        ExpectSoundValues(table, before);

        if (input.find(READOUT_START) == std::string::npos) {
            EXPECT_EQ(ValuesOf(table), before);
        }
        if (round % 4 == 2) {
            // A cut listing gives each row either its full value or nothing new.
            for (const auto& [key, row] : table) {
                // A cut removes text only from the end, so a label's first match is either the
                // same as in the whole listing or gone. If the cut falls inside a value, its line
                // end is missing and the row keeps "old".
                if (row.value != "old") {
                    EXPECT_EQ(row.value, full.findRow(key)->value) << key;
                }
            }
        }
        // Stops at the first failing round, whose number SCOPED_TRACE puts in the report;
        // otherwise the same fault could be reported in thousands of rounds.
        if (HasFailure()) {
            break;
        }
    }
}

TEST(ReadoutParseRandomTest, MegabyteInputsParseSafely) {
    std::mt19937 random(7);
    std::string megabyte(1 << 20, '\0');
    for (char& c : megabyte) {
        c = static_cast<char>(random() & 0xff);
    }
    const std::string terminal = ReadTestFile("settings_listing.txt");

    // The large block stands alone, ahead of the listing, directly behind the start text and after
    // the listing, so both the search for the start and the end of the window are tried against
    // far more text than one window holds.
    const std::string inputs[] = {
        megabyte,
        std::string(1 << 20, '\0'),
        megabyte + terminal,
        "Access Point Name:" + megabyte,
        terminal + megabyte,
    };
    for (const std::string& input : inputs) {
        ParameterTable table = MakeTerminalParameterTable();
        const Values before = ValuesOf(table);
        parseReadout(table, input);
        ExpectSoundValues(table, before);
        if (input.find(READOUT_START) == std::string::npos) {
            EXPECT_EQ(ValuesOf(table), before);
        }
    }

    // Garbage ahead of the listing takes no part in it.
    ParameterTable behind = MakeTerminalParameterTable();
    // If the random bytes happened to contain the start text, the listing would begin there, so
    // they are cut before it. When find returns npos, substr takes the whole megabyte.
    parseReadout(behind, megabyte.substr(0, megabyte.find(READOUT_START)) + terminal);
    ParameterTable plain = MakeTerminalParameterTable();
    parseReadout(plain, terminal);
    EXPECT_EQ(ValuesOf(behind), ValuesOf(plain));
}

}  // namespace
