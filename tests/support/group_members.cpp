/*
 * Holds the expected table of rule groups and their parameters, and picks parts of it for single
 * tests. RuleGroups() builds the table on its first call, from a written-out list plus a loop for
 * the three DIO channels, and returns the same object from then on. RuleGroupsNamed() copies
 * chosen entries out of it and refuses names it does not hold. Group names must match exactly,
 * including case, dots and spaces.
 */
#include "tests/support/group_members.h"

#include <stdexcept>

namespace m3qtest {

const GroupMembers& RuleGroups() {
    // A local static is initialized once, even when several threads call at the same time. The
    // lambda allows the table to be filled step by step and still be const afterwards, so callers
    // can keep the reference for the rest of the run.
    static const GroupMembers GROUPS = [] {
        GroupMembers g = {
            {"ModeHorizontalLayout1", {"Modem'sID number", "PhoneNO."}},
            {"ModeHorizontalLayout1.1", {"Modem'sID number"}},
            {"ModeHorizontalLayout1.2", {"Deliver Recved Tcp Data Directly"}},
            {"ModeLayout1.1", {"sms Phone1 No", "sms Phone2 No", "sms Phone3 No", "sms Phone4 No"}},
            {"ModeLayout1.2", {"Show Phone NO", "Encode Hex SMS"}},
            {"ModeHorizontalLayout2", {"DeviceModel", "Transferprotocol"}},
            {"ModeHorizontalLayout4", {"RegistrationAndHeart"}},
            {"ModeHorizontalLayout5", {"ListenPort"}},
            {"ModeHorizontalLayout6", {"HeartbeatTime"}},
            {"ModeHorizontalLayout7", {"RegisterIsHex"}},
            {"ModeHorizontalLayout8",
             {"RegisterInfo", "RegistrationReplyInfo", "HeartbeatPacket",
              "HeartbeatPacketReplyInfo"}},
            {"ActivateHorizontalLayout2", {"On-line data", "Offline data"}},
            {"ActivateHorizontalLayout3", {"ActivationInterface", "DataFormat"}},
            {"ActivateHorizontalLayout4", {"IOactivationmethods"}},
            {"ActivateHorizontalLayout6", {"I/O1 control", "I/O2 control"}},
            {"ActivateHorizontalLayout6.1.1", {"I/O3 control"}},
            {"ActivateHorizontalLayout6.1.2", {"Sms Daemon Password"}},
            {"ActivateHorizontalLayout7", {"ActivationPhoneNO."}},
            {"ActivateHorizontalLayout8", {"SMSActivationNO."}},
            {"ActivateHorizontalLayout9", {"I/O1 Mode", "I/O2 Mode"}},
            {"DebugHorizontalLayout1", {"Debugging  port"}},
            {"ServiceHorizontalLayout0", {"Server's Ip", "Server's Port"}},
            {"ServiceHorizontalLayout1", {"Secondary Server's Ip", "Secondary Server's Port"}},
            {"ServiceHorizontalLayout2", {"Server2's Ip", "Server2's Port"}},
            {"ServiceHorizontalLayout3", {"Server3's Ip", "Server3's Port"}},
            {"ServiceHorizontalLayout4", {"Server4's Ip", "Server4's Port"}},
            {"ServiceHorizontalLayout5", {"Server5's Ip", "Server5's Port"}},
            {"GlobalHorizontalLayout1", {"Lcp echo interval", "Lcp echo testing number"}},
            {"GlobalHorizontalLayout2", {"ICMP Ip", "ICMP interval", "ICMP testing number"}},
            {"EquimentLayout1",
             {"Dtu manage id", "dtu manage server's Ip", "Dtumanagetransferprotocol",
              "dtu manage server's Port"}},
            {"EquimentLayout2",
             {"DTU SMS configure password", "DTU SMS administrator number",
              "DTU sms exception reporting"}},
            {"DtumanageGroupBox",
             {"dtu is connect to dtu manage platform", "Dtu manage id", "dtu manage server's Ip",
              "Dtumanagetransferprotocol", "dtu manage server's Port"}},
            {"bindingCenterGroupBox", {"A serial port binding center"}},
            {"bindingCenterGroupBox2", {"A serial 2 port binding center"}},
            {"bindingCenterGroupBox3", {"RS485 port binding center"}},
            {"LoraLayout", {"LORA TAddr"}},
            // The group boxes whose two directions differ, by the members they switch.
            {"ServiceGroupBox",
             {"Server's Ip", "Server's Port", "Secondary Server's Ip", "Secondary Server's Port",
              "Server2's Ip", "Server2's Port", "Server3's Ip", "Server3's Port", "Server4's Ip",
              "Server4's Port", "Server5's Ip", "Server5's Port"}},
            {"ActivateHorizontalLayout5", {"I/O selection"}},
        };
        // The three channels differ only in their number, apart from one data format name, so
        // their groups are generated: twelve entries for each channel, 36 in all.
        for (int n = 1; n <= 3; ++n) {
            const std::string io = "IOLayout" + std::to_string(n);
            const std::string dio = "DIO" + std::to_string(n);
            // The name is irregular and has to be kept so: channels 1 and 3 give "1The DIO1 data
            // format" and "1The DIO3 data format", but channel 2 gives "The DIO2 data format"
            // without the leading 1.
            const std::string format =
                n == 2 ? "The DIO2 data format" : "1The " + dio + " data format";
            // For n = 2 this adds "IOLayout2.1" with "DIO2 protocol". Assigning through [] would
            // silently replace an entry of the same name, so these keys must not also appear in
            // the list above.
            g[io + ".1"] = {dio + " protocol"};
            g[io + ".2"] = {dio + " interface"};
            // The dots do not nest anything in the map. "IOLayout1.2" does not include the SMS
            // number of "IOLayout1.2.1", so a test that expects both to switch has to ask for
            // both.
            g[io + ".2.1"] = {dio + " SMS number"};
            g[io + ".3"] = {dio + " reported methods"};
            g[io + ".3.1"] = {dio + " reported times"};
            g[io + ".3.2"] = {dio + " query command"};
            // There are entries for .4.1 and .4.2 but none for .4 itself, so asking
            // RuleGroupsNamed() for "IOLayout1.4" throws.
            g[io + ".4.1"] = {format};
            g[io + ".4.2"] = {dio + " output control result"};
            g[io + ".5"] = {dio + " high level information", dio + " low level information"};
            g[io + ".6"] = {dio + " and mapping center"};
            g[io + ".7"] = {dio + " upper threshold", dio + " lower threshold"};
            // The box lists the 13 members of the channel's layouts above and adds the work mode,
            // which none of them has. A parameter added to one of the layouts is not picked up
            // here and must be written in both places.
            g["IO" + std::to_string(n) + "GroupBox"] = {dio + " workmode",
                                                        dio + " protocol",
                                                        dio + " interface",
                                                        dio + " SMS number",
                                                        dio + " reported methods",
                                                        dio + " reported times",
                                                        dio + " query command",
                                                        format,
                                                        dio + " high level information",
                                                        dio + " low level information",
                                                        dio + " and mapping center",
                                                        dio + " upper threshold",
                                                        dio + " lower threshold",
                                                        dio + " output control result"};
        }
        return g;
    }();
    return GROUPS;
}

// The result is a separate copy, ordered by group name rather than by the order asked for. A name
// given twice appears once, and an empty list gives an empty map.
GroupMembers RuleGroupsNamed(const std::vector<std::string>& names) {
    GroupMembers named;
    for (const std::string& name : names) {
        const auto it = RuleGroups().find(name);
        // An unknown name throws, because leaving it out would let a misspelled group go untested
        // without notice.
        if (it == RuleGroups().end()) {
            throw std::out_of_range("no rule group " + name);
        }
        named.insert(*it);
    }
    return named;
}

}  // namespace m3qtest
