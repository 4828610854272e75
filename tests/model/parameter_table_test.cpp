/*
 * Pins the table of terminal parameters: its 163 rows, their order and exact texts, and how values
 * and active flags change. Tests build a table of their own, either the full one or a small one
 * through addRow, change it by key or by walking it, and read it back with findRow or a second
 * walk. The helpers copy keys or values out of a table, so that order and content can be compared
 * as plain containers.
 */
#include "model/parameter_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps the order in which the table hands out its rows. Sorting here would make the test of the
// walk order pass for a table in any order.
std::vector<std::string> KeysInWalkOrder(const ParameterTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, row] : table) {
        keys.push_back(key);
    }
    return keys;
}

// Copies the values, so the result serves as a snapshot that later changes to the table do not
// touch.
std::map<std::string, std::string> ValuesOf(const ParameterTable& table) {
    std::map<std::string, std::string> values;
    for (const auto& [key, row] : table) {
        values[key] = row.value;
    }
    return values;
}

// An ASSERT macro cannot be used in a function that returns a value, so a missing key is reported
// and the function goes on. It then returns the number of keys, one past the last position.
std::ptrdiff_t PositionOf(const std::vector<std::string>& keys, const std::string& key) {
    const auto it = std::find(keys.begin(), keys.end(), key);
    EXPECT_NE(it, keys.end()) << key;
    return it - keys.begin();
}

TEST(FieldKindTest, KindsHaveTheTextsTheProgramNames) {
    EXPECT_EQ(FieldKindText(FieldKind::EDIT), "Edit");
    EXPECT_EQ(FieldKindText(FieldKind::COMBOBOX), "Combobox");
    EXPECT_EQ(FieldKindText(FieldKind::LINE), "Line");
}

TEST(ParameterTableTest, TerminalTableHasItsRowsKindsAndPages) {
    const ParameterTable table = MakeTerminalParameterTable();
    ASSERT_EQ(table.Size(), 163u);

    std::map<FieldKind, int> kinds;
    // One counter for each page from 0 to 10.
    int pages[11] = {};
    for (const auto& [key, row] : table) {
        ++kinds[row.kind];
        // Both limits are assertions because the page is used as an index next. A value outside 0
        // to 10 would write beyond the array.
        ASSERT_GE(row.page, 0) << key;
        ASSERT_LE(row.page, 10) << key;
        ++pages[row.page];
        // A new row starts without a device value and switched on; values come later through
        // storeConfirmedValue or a walk.
        EXPECT_TRUE(row.value.empty()) << key;
        EXPECT_TRUE(row.active) << key;
    }
    // The three kinds add up to 90 + 69 + 4 = 163, so no row has a kind outside them.
    EXPECT_EQ(kinds[FieldKind::EDIT], 90);
    EXPECT_EQ(kinds[FieldKind::COMBOBOX], 69);
    EXPECT_EQ(kinds[FieldKind::LINE], 4);

    // These counts also add up to 163. Page 10 is within the accepted range but holds no row.
    const int rowsPerPage[] = {36, 16, 9, 43, 10, 15, 8, 8, 6, 12, 0};
    for (int page = 0; page <= 10; ++page) {
        EXPECT_EQ(pages[page], rowsPerPage[page]) << "page " << page;
    }
}

TEST(ParameterTableTest, LabelsTieToLineStartsExceptTheIoPageAndTheListingStart) {
    const ParameterTable table = MakeTerminalParameterTable();
    for (const auto& [key, row] : table) {
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a test for a prefix.
        const bool startsLine = row.label.rfind("\r\n", 0) == 0;
        // Access Point Name opens the listing, so no line break comes before it, and I/O selection
        // has no label at all. The labels of page 3 carry no line break either, so they do not
        // require the start of a line.
        if (row.page == 3 || key == "Access Point Name" || key == "I/O selection") {
            EXPECT_FALSE(startsLine) << key;
        } else {
            EXPECT_TRUE(startsLine) << key;
        }
        // Comparing the two flags checks both directions: these two rows must have no command, and
        // every other row must have one.
        const bool unwritten = key == "Device Type" || key == "I/O selection";
        EXPECT_EQ(row.command.empty(), unwritten) << key;
        EXPECT_EQ(row.label.empty(), key == "I/O selection") << key;
    }
}

TEST(ParameterTableTest, WalkGoesInAscendingByteOrderOfTheKeys) {
    const ParameterTable table = MakeTerminalParameterTable();
    const std::vector<std::string> keys = KeysInWalkOrder(table);
    ASSERT_EQ(keys.size(), 163u);

    // In byte order digits come before capitals and capitals before small letters, so "1The" leads
    // and "net" and "sms" close the walk. "A serial 2" precedes "A serial port" because '2' is
    // smaller than 'p'.
    const std::vector<std::string> first = {"1The DIO1 data format", "1The DIO3 data format",
                                            "A serial 2 port binding center",
                                            "A serial port binding center", "Access Point Name"};
    const std::vector<std::string> last = {"net mode", "sms Phone1 No", "sms Phone2 No",
                                           "sms Phone3 No", "sms Phone4 No"};
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5), first);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()), last);

    // A key that is the beginning of another comes first, and after the shared part _G precedes
    // _Z.
    EXPECT_LT(PositionOf(keys, "EL transmit channel"), PositionOf(keys, "EL transmit channel_G"));
    EXPECT_LT(PositionOf(keys, "EL transmit channel_G"), PositionOf(keys, "EL transmit channel_Z"));
    // Both keys share "DIO1 ", so 'u' against 'w' decides. In the next check '1' against '2'
    // decides before the rest of the key is looked at.
    EXPECT_LT(PositionOf(keys, "DIO1 upper threshold"), PositionOf(keys, "DIO1 workmode"));
    EXPECT_LT(PositionOf(keys, "DIO1 workmode"), PositionOf(keys, "DIO2 SMS number"));
}

// The expected content of one row. The value and the active flag are left out, as they are state
// and not part of the definition.
struct ExactRow {
    const char* key;
    int page;
    FieldKind kind;
    const char* command;
    const char* label;
};

// Rows whose texts are easy to get wrong: doubled blanks, blanks before colons, mixed case,
// keys that differ from their labels, shared commands and labels, the unwritten rows.
const ExactRow EXACT_ROWS[] = {
    {"Debugging  port", 0, FieldKind::COMBOBOX, "AT+DEBUGPORT",
     "\r\nDebugging information out port:"},
    {"HeartbeatPacketReplyInfo", 0, FieldKind::EDIT, "AT+LINKRGSTREP",
     "\r\nCustom Keep Online  reply Info:"},
    {"ZigBee_WorkMode", 8, FieldKind::COMBOBOX, "AT+ZTXTYPE", "\r\nZigBee_WorkMode :"},
    {"ZigBee_Type", 8, FieldKind::COMBOBOX, "AT+TYP", "\r\nZigBee_Type :"},
    {"Sms Center", 5, FieldKind::EDIT, "AT+SMSC", "\r\nSms Center :"},
    {"Debug Level", 0, FieldKind::COMBOBOX, "AT+DEBUG", "\r\nDebug Level :"},
    {"Protocolmodel", 0, FieldKind::COMBOBOX, "At+PROMODE", "\r\nProtocol model:"},
    {"RegistrationAndHeart", 0, FieldKind::COMBOBOX, "At+ENHRT",
     "\r\nRegistration and heart function:"},
    {"Access Point Name", 4, FieldKind::EDIT, "AT+APN", "Access Point Name:"},
    {"I/O selection", 0, FieldKind::COMBOBOX, "", ""},
    {"Device Type", 7, FieldKind::LINE, "", "\r\nDevice Type:"},
    {"EL transmit channel", 7, FieldKind::LINE, "AT+ZDATCHAN", "\r\nEL transmit channel:"},
    {"EL transmit channel_Z", 8, FieldKind::LINE, "AT+ZDATCHAN", "\r\nEL transmit channel:"},
    {"EL transmit channel_G", 9, FieldKind::LINE, "AT+ZDATCHAN", "\r\nEL transmit channel:"},
    {"DIO1 workmode", 3, FieldKind::COMBOBOX, "AT+DIOWORKMODE1", "DIO1 workmode:"},
    {"I/O1 Mode", 0, FieldKind::COMBOBOX, "AT+DIOWORKMODE1", "\r\nDIO1 workmode:"},
    {"I/O3 control", 0, FieldKind::COMBOBOX, "AT+DIOMAPC3", "\r\nDIO3 and mapping center:"},
    {"1The DIO1 data format", 3, FieldKind::COMBOBOX, "AT+DIODATAFMT1", "The DIO1 data format:"},
    {"The DIO2 data format", 3, FieldKind::COMBOBOX, "AT+DIODATAFMT2", "The DIO2 data format:"},
    {"Mobus address", 3, FieldKind::EDIT, "AT+MBADDRESS", "Mobus address:"},
    {"Dtumanagetransferprotocol", 6, FieldKind::COMBOBOX, "AT+MANAPRO",
     "\r\nDtu manage transfer protocol:"},
    {"Modem'sID number", 0, FieldKind::EDIT, "AT+IDNT", "\r\nModem's ID number:"},
    {"PhoneNO.", 0, FieldKind::EDIT, "AT+PHON", "\r\nModem's Phone Number:"},
    {"ThePPPauthentication", 1, FieldKind::COMBOBOX, "AT+SVRCNT", "\r\nTotal Servers:"},
    {"Server2's Ip", 1, FieldKind::EDIT, "AT+IPAD1", "\r\nServer1's Ip:"},
    {"Server5's Port", 1, FieldKind::EDIT, "AT+PORT4", "\r\nServer4's Port:"},
    {"Serial 2 Baudrate", 2, FieldKind::COMBOBOX, "AT+SETIPR2", "\r\nSerial 2 Baudrate:"},
    {"User Id", 4, FieldKind::EDIT, "AT+USERNAME", "\r\nPPP Authentication User Id:"},
    {"GPS euipment ID", 9, FieldKind::EDIT, "AT+GPSID", "\r\nGPS euipment ID:"},
    {"Resend wating", 5, FieldKind::EDIT, "AT+RESWAIT", "\r\nResend wating:"},
    {"dtu is connect to dtu manage platform", 6, FieldKind::COMBOBOX, "AT+CONNTOMANA",
     "\r\ndtu is connect to dtu manage platform:"},
    {"sms Phone4 No", 0, FieldKind::EDIT, "AT+PHONE4", "\r\nsms Phone4 No.:"},
};

TEST(ParameterTableTest, TrickyRowsAreByteExact) {
    const ParameterTable table = MakeTerminalParameterTable();
    for (const ExactRow& expected : EXACT_ROWS) {
        SCOPED_TRACE(expected.key);
        const ParamSpec* row = table.findRow(expected.key);
        // Stops at a missing row, since the checks below read through the pointer. The trace above
        // names the key in each failure.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->page, expected.page);
        EXPECT_EQ(row->kind, expected.kind);
        EXPECT_EQ(row->command, expected.command);
        EXPECT_EQ(row->label, expected.label);
    }
}

TEST(ParameterTableTest, NearMissKeysAreNotRows) {
    const ParameterTable table = MakeTerminalParameterTable();
    // Each text is close to a real key: one blank where the key has two, a missing leading 1, a
    // label used as a key, an added full stop, or small letters. "Server1's Ip" is the label text
    // of the row "Server2's Ip". Keys therefore match byte for byte, without trimming or folding
    // of case.
    for (const char* key : {"Debugging port", "The DIO1 data format", "Protocol model",
                            "sms Phone1 No.", "lora id", "", "Server1's Ip"}) {
        EXPECT_EQ(table.findRow(key), nullptr) << key;
    }
    // A failed look-up must not insert an empty row, as the index operator of a std::map would.
    EXPECT_EQ(table.Size(), 163u);
}

TEST(ParameterTableTest, SecondRowUnderAnExistingKeyChangesNothing) {
    ParameterTable table;
    table.addRow(7, FieldKind::EDIT, "LORA ID", "\r\nLORA ID:", "AT+LID");
    // The value and the flag are moved away from their defaults first. Otherwise a row replaced by
    // the second addRow could not be told from one that was kept.
    table.storeConfirmedValue("LORA ID", "1001");
    table.setActive("LORA ID", false);

    // Differs from the first row in everything but the key, so each check below would notice a
    // field that was taken over.
    table.addRow(2, FieldKind::COMBOBOX, "LORA ID", "\r\nOther:", "AT+OTHER");

    ASSERT_EQ(table.Size(), 1u);
    const ParamSpec* row = table.findRow("LORA ID");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->page, 7);
    EXPECT_EQ(row->kind, FieldKind::EDIT);
    EXPECT_EQ(row->label, "\r\nLORA ID:");
    EXPECT_EQ(row->command, "AT+LID");
    EXPECT_EQ(row->value, "1001");
    EXPECT_FALSE(row->active);
}

TEST(ParameterTableTest, AddingTheTerminalRowsTwiceKeepsThemOnce) {
    ParameterTable table;
    AddTerminalParameters(table);
    table.storeConfirmedValue("Server's Port", "5001");
    // The second pass meets only existing keys, so it neither doubles rows nor resets the 5001
    // stored before.
    AddTerminalParameters(table);
    EXPECT_EQ(table.Size(), 163u);
    EXPECT_EQ(table.findRow("Server's Port")->value, "5001");
}

TEST(ParameterTableTest, ConfirmedValueReplacesTheDeviceValueByteForByte) {
    ParameterTable table = MakeTerminalParameterTable();
    table.storeConfirmedValue("Server's Port", "5001");
    EXPECT_EQ(table.findRow("Server's Port")->value, "5001");

    // The length is given because the text contains a zero byte, and without it the string would
    // end after "a". The six bytes are a, zero, b, blank, \r and 0xFF.
    const std::string binary("a\0b \r\xff", 6);
    table.storeConfirmedValue("Server's Port", binary);
    EXPECT_EQ(table.findRow("Server's Port")->value, binary);

    // An empty text is a value like any other: it replaces the old one and is not taken as a
    // request to leave it.
    table.storeConfirmedValue("Server's Port", "");
    EXPECT_EQ(table.findRow("Server's Port")->value, "");
}

TEST(ParameterTableTest, ConfirmedValueUnderAnEmptyOrUnknownKeyChangesNothing) {
    ParameterTable table = MakeTerminalParameterTable();
    table.storeConfirmedValue("LORA ID", "1001");
    // Taken after 1001 is stored, so the comparison covers a filled row as well as the empty ones.
    const auto before = ValuesOf(table);

    // The last two keys differ from "LORA ID" by case and by a blank at the end. Neither may reach
    // that row or create a new one.
    for (const char* key : {"", "No Such Key", "lora id", "LORA ID "}) {
        table.storeConfirmedValue(key, "20251222120000");
        table.setActive(key, false);
    }

    EXPECT_EQ(table.Size(), 163u);
    EXPECT_EQ(ValuesOf(table), before);
    for (const auto& [key, row] : table) {
        EXPECT_TRUE(row.active) << key;
    }
}

TEST(ParameterTableTest, SetActiveSwitchesOnlyItsRow) {
    ParameterTable table = MakeTerminalParameterTable();
    table.setActive("GPS work mode", false);
    for (const auto& [key, row] : table) {
        // Compares every row, so a switch that also reached a neighbour would be reported under
        // that neighbour's key.
        EXPECT_EQ(row.active, key != "GPS work mode") << key;
    }
    table.setActive("GPS work mode", true);
    EXPECT_TRUE(table.findRow("GPS work mode")->active);
}

TEST(ParameterTableTest, WalkCanChangeValuesAndActiveFlags) {
    ParameterTable table = MakeTerminalParameterTable();
    // The walk yields references, so assignments change the table itself. The key serves only as a
    // source here, since changing it would break the order of the rows.
    for (auto& [key, row] : table) {
        row.value = key;
        // Switches off page 3 alone. Mobus address lies on that page and net mode does not, which
        // the last two checks rely on.
        row.active = row.page != 3;
    }
    // Reading through a const reference shows that the changes are visible to code that may only
    // look at the table.
    const ParameterTable& view = table;
    EXPECT_EQ(view.findRow("Mobus address")->value, "Mobus address");
    EXPECT_FALSE(view.findRow("Mobus address")->active);
    EXPECT_TRUE(view.findRow("net mode")->active);
}

}  // namespace
