/*
 * Builds, on first use, one table that maps a form group's name to the parameters whose `active`
 * flags follow it and to the layout rule posted when it is shown. MakeGroups fills it in three
 * steps: plain rows through Both, the channels through AddDioChannel, then the boxes whose shown
 * and hidden lists differ. Callers reach it through Groups or FindGroup, which hand out const
 * access to the single static copy. A parameter may belong to several groups but has one flag, so
 * the group shown or hidden last decides its state.
 */
#include "rules/group_table.h"

#include <utility>

namespace rules {

namespace {

// The copy has to come before the move; the other way round shownMembers would be copied from an
// emptied vector. postCode keeps its default of -1, so a caller that needs a rule sets it on the
// result.
GroupEntry Both(std::vector<std::string> members) {
    GroupEntry entry;
    entry.shownMembers = members;
    entry.hiddenMembers = std::move(members);
    return entry;
}

// Puts exactly one blank between the channel and the rest: Dio(2, "protocol") gives "DIO2
// protocol".
std::string Dio(int n, const char* rest) {
    return "DIO" + std::to_string(n) + " " + rest;
}

// The leading "1" is not the channel number: channel 1 gives "1The DIO1 data format" and channel 3
// gives "1The DIO3 data format".
std::string DataFormatKey(int n) {
    // The terminal names the data formats of DIO1 and DIO3 with a leading "1".
    return n == 2 ? "The DIO2 data format" : "1The DIO" + std::to_string(n) + " data format";
}

// Adds the rows and the box of one channel. Row names are keys in their own right, not a
// hierarchy: hiding "IOLayout1.2" does not touch the members of "IOLayout1.2.1".
void AddDioChannel(GroupTable& table, int n) {
    const std::string row = "IOLayout" + std::to_string(n);
    table[row + ".1"] = Both({Dio(n, "protocol")});
    table[row + ".2"] = Both({Dio(n, "interface")});
    table[row + ".2.1"] = Both({Dio(n, "SMS number")});
    table[row + ".3"] = Both({Dio(n, "reported methods")});
    table[row + ".3.1"] = Both({Dio(n, "reported times")});
    table[row + ".3.2"] = Both({Dio(n, "query command")});
    table[row + ".4.1"] = Both({DataFormatKey(n)});
    table[row + ".4.2"] = Both({Dio(n, "output control result")});
    table[row + ".5"] = Both({Dio(n, "high level information"), Dio(n, "low level information")});
    table[row + ".6"] = Both({Dio(n, "and mapping center")});
    table[row + ".7"] = Both({Dio(n, "upper threshold"), Dio(n, "lower threshold")});

    // Showing the box sets only the work mode, because which other rows apply depends on its
    // selection. A parameter added to a row above must also go into hiddenMembers here, or it
    // would stay in writing when the box is hidden.
    GroupEntry box;
    box.shownMembers = {Dio(n, "workmode")};
    box.hiddenMembers = {Dio(n, "workmode"),
                         Dio(n, "protocol"),
                         Dio(n, "interface"),
                         Dio(n, "SMS number"),
                         Dio(n, "reported methods"),
                         Dio(n, "reported times"),
                         Dio(n, "query command"),
                         DataFormatKey(n),
                         Dio(n, "high level information"),
                         Dio(n, "low level information"),
                         Dio(n, "and mapping center"),
                         Dio(n, "upper threshold"),
                         Dio(n, "lower threshold"),
                         Dio(n, "output control result")};
    // Channels 1, 2 and 3 post the codes 7, 8 and 9. The sum ties the channel order to the
    // numbering of the layout codes, so neither can be changed alone.
    box.postCode = 6 + n;
    table["IO" + std::to_string(n) + "GroupBox"] = box;
}

// Entries are assigned through operator[], so a name used twice would silently replace the earlier
// entry instead of merging with it.
GroupTable MakeGroups() {
    GroupTable table;
    table["ModeHorizontalLayout1"] = Both({"Modem'sID number", "PhoneNO."});
    table["ModeHorizontalLayout1.1"] = Both({"Modem'sID number"});
    table["ModeHorizontalLayout1.2"] = Both({"Deliver Recved Tcp Data Directly"});
    table["ModeLayout1.1"] =
        Both({"sms Phone1 No", "sms Phone2 No", "sms Phone3 No", "sms Phone4 No"});
    table["ModeLayout1.2"] = Both({"Show Phone NO", "Encode Hex SMS"});
    table["ModeHorizontalLayout2"] = Both({"DeviceModel", "Transferprotocol"});
    table["ModeHorizontalLayout4"] = Both({"RegistrationAndHeart"});
    table["ModeHorizontalLayout5"] = Both({"ListenPort"});
    // The heartbeat time has no parameter row; ShowGroup skips it.
    table["ModeHorizontalLayout6"] = Both({"HeartbeatTime"});
    table["ModeHorizontalLayout7"] = Both({"RegisterIsHex"});
    table["ModeHorizontalLayout8"] = Both(
        {"RegisterInfo", "RegistrationReplyInfo", "HeartbeatPacket", "HeartbeatPacketReplyInfo"});
    table["ActivateHorizontalLayout2"] = Both({"On-line data", "Offline data"});
    table["ActivateHorizontalLayout3"] = Both({"ActivationInterface", "DataFormat"});
    table["ActivateHorizontalLayout4"] = Both({"IOactivationmethods"});
    table["ActivateHorizontalLayout6"] = Both({"I/O1 control", "I/O2 control"});
    table["ActivateHorizontalLayout6.1.1"] = Both({"I/O3 control"});
    table["ActivateHorizontalLayout6.1.2"] = Both({"Sms Daemon Password"});
    table["ActivateHorizontalLayout7"] = Both({"ActivationPhoneNO."});
    table["ActivateHorizontalLayout8"] = Both({"SMSActivationNO."});
    table["ActivateHorizontalLayout9"] = Both({"I/O1 Mode", "I/O2 Mode"});
    table["DebugHorizontalLayout1"] = Both({"Debugging  port"});
    table["ServiceHorizontalLayout0"] = Both({"Server's Ip", "Server's Port"});
    table["ServiceHorizontalLayout1"] = Both({"Secondary Server's Ip", "Secondary Server's Port"});
    // Only servers 2 to 5 follow the numbered pattern: n = 3 maps "ServiceHorizontalLayout3" to
    // "Server3's Ip" and "Server3's Port". The first two rows have keys of another form and are
    // written out above.
    for (int n = 2; n <= 5; ++n) {
        const std::string server = "Server" + std::to_string(n) + "'s ";
        table["ServiceHorizontalLayout" + std::to_string(n)] =
            Both({server + "Ip", server + "Port"});
    }
    table["GlobalHorizontalLayout1"] = Both({"Lcp echo interval", "Lcp echo testing number"});
    table["GlobalHorizontalLayout2"] = Both({"ICMP Ip", "ICMP interval", "ICMP testing number"});
    table["EquimentLayout1"] = Both({"Dtu manage id", "dtu manage server's Ip",
                                     "Dtumanagetransferprotocol", "dtu manage server's Port"});
    // The exception reporting switch has no parameter row; ShowGroup skips it.
    table["EquimentLayout2"] = Both({"DTU SMS configure password", "DTU SMS administrator number",
                                     "DTU sms exception reporting"});
    table["bindingCenterGroupBox"] = Both({"A serial port binding center"});
    table["bindingCenterGroupBox2"] = Both({"A serial 2 port binding center"});
    table["bindingCenterGroupBox3"] = Both({"RS485 port binding center"});
    table["LoraLayout"] = Both({"LORA TAddr"});
    for (int n = 1; n <= 3; ++n) {
        AddDioChannel(table, n);
    }

    // The server box holds the server count and the main server too: hidden (a terminal in
    // server mode), none of them may be written. Shown, the count's rule lays out the rows.
    GroupEntry service;
    // The secondary server and servers 2 to 5 are missing here on purpose: showing the box leaves
    // their flags alone until the count's rule has run.
    service.shownMembers = {"ThePPPauthentication", "Server's Ip", "Server's Port"};
    service.hiddenMembers = {
        "ThePPPauthentication",    "Server's Ip",  "Server's Port",  "Secondary Server's Ip",
        "Secondary Server's Port", "Server2's Ip", "Server2's Port", "Server3's Ip",
        "Server3's Port",          "Server4's Ip", "Server4's Port", "Server5's Ip",
        "Server5's Port"};
    // The rule is queued, so it runs after the flags of shownMembers have been set and can still
    // clear them.
    service.postCode = 3;
    table["ServiceGroupBox"] = service;

    // Hidden, the activation box takes everything inside it out of writing, the method and the
    // I/O shortcuts included; shown, the activation rule lays out its rows.
    GroupEntry activate;
    activate.shownMembers = {"ActivateMethod", "SMSActivationNO."};
    // The four register and heartbeat texts are also members of "ModeHorizontalLayout8". Hiding
    // this box clears their flags even while that row is visible.
    activate.hiddenMembers = {"ActivateMethod",
                              "SMSActivationNO.",
                              "ActivationPhoneNO.",
                              "I/O1 control",
                              "I/O2 control",
                              "I/O3 control",
                              "I/O selection",
                              "IOactivationmethods",
                              "RegisterInfo",
                              "RegistrationReplyInfo",
                              "HeartbeatPacket",
                              "HeartbeatPacketReplyInfo",
                              "ActivationInterface",
                              "DataFormat",
                              "On-line data",
                              "Offline data",
                              "Sms Daemon Password",
                              "I/O1 Mode",
                              "I/O2 Mode"};
    activate.postCode = 1;
    table["ActivateGroupBox"] = activate;

    // The row has the same single member in both directions, so it starts from Both; only showing
    // it posts rule 10, hiding it posts nothing.
    GroupEntry selection = Both({"I/O selection"});
    selection.postCode = 10;
    table["ActivateHorizontalLayout5"] = selection;

    // Shown, the platform switch decides whether its address rows are in use, so only the
    // switch itself is set and the platform rule runs.
    GroupEntry manage;
    manage.shownMembers = {"dtu is connect to dtu manage platform"};
    // The four parameters after the switch are those of "EquimentLayout1". The two lists have to
    // stay equal, or a hidden box would leave one of them in writing.
    manage.hiddenMembers = {"dtu is connect to dtu manage platform", "Dtu manage id",
                            "dtu manage server's Ip", "Dtumanagetransferprotocol",
                            "dtu manage server's Port"};
    manage.postCode = 6;
    table["DtumanageGroupBox"] = manage;
    return table;
}

}  // namespace

// A local static is built on the first call, and the language makes that safe when threads race
// for it. References into the table stay valid until the program exits.
const GroupTable& Groups() {
    static const GroupTable TABLE = MakeGroups();
    return TABLE;
}

// The table's transparent comparison (std::less<>) lets find take the string_view without building
// a std::string. Null means that the name is unknown, which differs from a known entry with empty
// lists.
const GroupEntry* FindGroup(std::string_view name) {
    const GroupTable& table = Groups();
    const auto it = table.find(name);
    return it != table.end() ? &it->second : nullptr;
}

}  // namespace rules
