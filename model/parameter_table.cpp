#include "model/parameter_table.h"

// The returned view refers to a string literal, so it stays valid for the whole run and the caller
// may keep it without copying. The switch has no default branch, which lets a compiler that checks
// enum switches point out a newly added kind that has no text here.
std::string_view FieldKindText(FieldKind kind) {
    switch (kind) {
        case FieldKind::EDIT:
            return "Edit";
        case FieldKind::COMBOBOX:
            return "Combobox";
        case FieldKind::LINE:
            return "Line";
    }
    // Reached only when the value is none of the three enumerators, for example after a cast from
    // an integer. Such a value is then named like a text field, and the function still returns on
    // every path.
    return "Edit";
}

bool IsUnitParameter(std::string_view key) {
    for (const std::string_view unitKey : UNIT_PARAMETER_KEYS) {
        if (unitKey == key) {
            return true;
        }
    }
    return false;
}

// Key, label and command are copied into strings that the row owns, so the caller's buffers may go
// away after the call. The parameters put the label before the command, while the row stores the
// command first.
void ParameterTable::addRow(int page, FieldKind kind, std::string_view key, std::string_view label,
                            std::string_view command) {
    // The map's transparent comparison takes the view as it is, so no temporary string is built
    // for the lookup. Leaving here also spares the building of a row that the map would refuse,
    // because emplace does not replace an existing entry. A value already stored under the key
    // therefore survives a second add.
    if (rows_.find(key) != rows_.end()) {
        return;
    }
    // The braces fill ParamSpec by position: command, empty value, label, active, kind, page.
    // Command and label are both strings, so swapping those two members in the struct would still
    // compile and would send labels as commands. Because command, label, kind and page are const,
    // they must get their contents here, while the row is being built; they cannot be assigned
    // afterwards.
    rows_.emplace(std::string(key), ParamSpec{std::string(command), std::string(),
                                              std::string(label), true, kind, page});
}

// The pointer leads to the row inside the map, so a change made through it is a change to the
// table. Map entries do not move when others are added, so the pointer stays good across later
// calls of addRow, but it must not outlive the table.
ParamSpec* ParameterTable::findRow(std::string_view key) {
    // Uses find and not the index operator, which would insert an empty row for an unknown key.
    // That row would then turn up in every walk, with a command and label that could no longer be
    // filled in.
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
}

// The same lookup for holders of a const table; the row it gives can be read but not changed.
const ParamSpec* ParameterTable::findRow(std::string_view key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
}

// The row is chosen by key and not by command, which matters where two rows share a command. After
// a confirmed write under "I/O1 Mode", the row "DIO1 workmode" keeps its old value although both
// use AT+DIOWORKMODE1; a readout or a confirmed write of its own brings it up to date.
void ParameterTable::storeConfirmedValue(std::string_view key, std::string_view value) {
    if (ParamSpec* row = findRow(key)) {
        // Copies by length, so a NUL inside the value is kept and an empty value empties the row.
        // The row then owns its bytes, and the caller's buffer may be reused.
        row->value.assign(value);
    }
}

// Leaves the value alone, so a group that is switched off and on again still shows what the
// terminal last reported or confirmed. A readout also fills inactive rows, because the parse does
// not look at this flag.
void ParameterTable::setActive(std::string_view key, bool active) {
    if (ParamSpec* row = findRow(key)) {
        row->active = active;
    }
}

namespace {

// One entry of the fixed list. Plain pointers to literals let the whole list be a compile-time
// constant, with no strings built before a table is filled. The members stand in the order of
// addRow's parameters.
struct TerminalRow {
    // Entries of one page need not stand together or in page order, since each carries its own
    // number; the list starts with page 7 and uses 0 to 9.
    int page;
    // The kind does not tell whether a row can be written: among the LINE entries, "EL transmit
    // channel" has a command and "Device Type" has none.
    FieldKind kind;
    // Must be unique in the list and match the control's name byte for byte, blanks included.
    // "ThePPPauthentication" carries AT+SVRCNT and "The PPP authentication" carries AT+PAUTH, so
    // tidying the blanks would make the two collide and the later entry would be dropped. Where
    // label and command repeat, a suffix keeps the keys apart, as in "EL transmit channel", "EL
    // transmit channel_Z" and "EL transmit channel_G"; one line of the listing gives all three the
    // same value.
    const char* key;
    // A leading "\r\n" ties the match to the start of a line: without it, "Server's Ip:" would
    // also be found inside "Secondary Server's Ip:". "Access Point Name:" has to do without it,
    // because the parsed text begins with those very words. The "\r\n" that ends one value can
    // also open the next label, since each label is searched from the start. The key's number may
    // differ from the label's: "\r\nServer1's Port:5002\r\n" stores "5002" under "Server2's Port",
    // whose command is AT+PORT1.
    const char* label;
    // Holds the command without "=", value or line end. It is empty for "Device Type", which is
    // read but not written, and for "I/O selection", which has no label either and so takes
    // nothing from a readout. The other 162 rows have labels, so a listing must give at least 81
    // of them to count as readable.
    const char* command;
};

// In the order the main window adds them; the map orders them by key. Keys, labels and
// commands are the terminal's own texts, doubled blanks and blanks before colons included.
constexpr TerminalRow TERMINAL_ROWS[] = {
    {7, FieldKind::EDIT, "LORA ID", "\r\nLORA ID:", "AT+LID"},
    {7, FieldKind::COMBOBOX, "LORA Rate", "\r\nLORA Rate:", "AT+RSPD"},
    {7, FieldKind::COMBOBOX, "LORA Mode", "\r\nLORA Mode:", "AT+MOD"},
    {7, FieldKind::EDIT, "LORA TAddr", "\r\nLORA TAddr:", "AT+TADDR"},
    {7, FieldKind::LINE, "EL transmit channel", "\r\nEL transmit channel:", "AT+ZDATCHAN"},
    {7, FieldKind::LINE, "Device Type", "\r\nDevice Type:", ""},
    {7, FieldKind::EDIT, "LORA Power", "\r\nLORA Power:", "AT+LPR"},
    {7, FieldKind::EDIT, "LORA freq", "\r\nLORA freq:", "AT+LFR"},
    {8, FieldKind::COMBOBOX, "ZigBee_WorkMode", "\r\nZigBee_WorkMode :", "AT+ZTXTYPE"},
    {8, FieldKind::COMBOBOX, "ZigBee_RFchannel", "\r\nZigBee_RFchannel :", "AT+CHA"},
    {8, FieldKind::EDIT, "ZigBee_NetworkID", "\r\nZigBee_NetworkID :", "AT+PID"},
    {8, FieldKind::EDIT, "ZigBee_TransAddr", "\r\nZigBee_TransAddr :", "AT+TAD"},
    {8, FieldKind::COMBOBOX, "ZigBee_Type", "\r\nZigBee_Type :", "AT+TYP"},
    {8, FieldKind::LINE, "EL transmit channel_Z", "\r\nEL transmit channel:", "AT+ZDATCHAN"},
    {9, FieldKind::EDIT, "GPS Server's Ip", "\r\nGPS Server's Ip:", "AT+GPSAD"},
    {9, FieldKind::EDIT, "GPS Server's Port", "\r\nGPS Server's Port:", "AT+GPSPORT"},
    {9, FieldKind::COMBOBOX, "GPS work mode", "\r\nGPS work mode:", "AT+GPSTMOD"},
    {9, FieldKind::EDIT, "GPS euipment ID", "\r\nGPS euipment ID:", "AT+GPSID"},
    {9, FieldKind::EDIT, "GPS transmit interval", "\r\nGPS transmit interval:", "AT+GPSINT"},
    {9, FieldKind::LINE, "EL transmit channel_G", "\r\nEL transmit channel:", "AT+ZDATCHAN"},
    {9, FieldKind::COMBOBOX, "GPS GPRMC", "\r\nGPS GPRMC:", "AT+FRMC"},
    {9, FieldKind::COMBOBOX, "GPS GPVTG", "\r\nGPS GPVTG:", "AT+FVTG"},
    {9, FieldKind::COMBOBOX, "GPS GPGGA", "\r\nGPS GPGGA:", "AT+FGGA"},
    {9, FieldKind::COMBOBOX, "GPS GPGSA", "\r\nGPS GPGSA:", "AT+FGSA"},
    {9, FieldKind::COMBOBOX, "GPS GPGSV", "\r\nGPS GPGSV:", "AT+FGSV"},
    {9, FieldKind::COMBOBOX, "GPS GPGLL", "\r\nGPS GPGLL:", "AT+FGLL"},
    {3, FieldKind::COMBOBOX, "DIO1 workmode", "DIO1 workmode:", "AT+DIOWORKMODE1"},
    {3, FieldKind::EDIT, "DIO1 SMS number", "DIO1 SMS number:", "AT+DIOSMSNO1"},
    {3, FieldKind::EDIT, "DIO1 high level information",
     "DIO1 high level information:", "AT+DIOHIGHINFO1"},
    {3, FieldKind::EDIT, "DIO1 low level information",
     "DIO1 low level information:", "AT+DIOLOWINFO1"},
    {3, FieldKind::EDIT, "DIO1 upper threshold", "DIO1 upper threshold:", "AT+DIOADCUPTHR1"},
    {3, FieldKind::EDIT, "DIO1 lower threshold", "DIO1 lower threshold:", "AT+DIOADCLOWTHR1"},
    {3, FieldKind::COMBOBOX, "DIO1 and mapping center", "DIO1 and mapping center:", "AT+DIOMAPC1"},
    {3, FieldKind::COMBOBOX, "DIO1 reported methods", "DIO1 reported methods:", "AT+DIOREPMETHOD1"},
    {3, FieldKind::EDIT, "DIO1 query command", "DIO1 query command:", "AT+DIOQUERYCMD1"},
    {3, FieldKind::EDIT, "DIO1 reported times", "DIO1 reported times:", "AT+DIOREPTIMES1"},
    {3, FieldKind::COMBOBOX, "1The DIO1 data format", "The DIO1 data format:", "AT+DIODATAFMT1"},
    {3, FieldKind::COMBOBOX, "DIO1 protocol", "DIO1 protocol:", "AT+DIOPRO1"},
    {3, FieldKind::COMBOBOX, "DIO1 interface", "DIO1 interface:", "AT+DIOINTFACE1"},
    {3, FieldKind::EDIT, "DIO1 output control result",
     "DIO1 output control result:", "AT+DIOOUTPUTRSP1"},
    {3, FieldKind::COMBOBOX, "DIO2 workmode", "DIO2 workmode:", "AT+DIOWORKMODE2"},
    {3, FieldKind::EDIT, "DIO2 SMS number", "DIO2 SMS number:", "AT+DIOSMSNO2"},
    {3, FieldKind::EDIT, "DIO2 high level information",
     "DIO2 high level information:", "AT+DIOHIGHINFO2"},
    {3, FieldKind::EDIT, "DIO2 low level information",
     "DIO2 low level information:", "AT+DIOLOWINFO2"},
    {3, FieldKind::EDIT, "DIO2 upper threshold", "DIO2 upper threshold:", "AT+DIOADCUPTHR2"},
    {3, FieldKind::EDIT, "DIO2 lower threshold", "DIO2 lower threshold:", "AT+DIOADCLOWTHR2"},
    {3, FieldKind::COMBOBOX, "DIO2 and mapping center", "DIO2 and mapping center:", "AT+DIOMAPC2"},
    {3, FieldKind::COMBOBOX, "DIO2 reported methods", "DIO2 reported methods:", "AT+DIOREPMETHOD2"},
    {3, FieldKind::EDIT, "DIO2 query command", "DIO2 query command:", "AT+DIOQUERYCMD2"},
    {3, FieldKind::EDIT, "DIO2 reported times", "DIO2 reported times:", "AT+DIOREPTIMES2"},
    {3, FieldKind::COMBOBOX, "The DIO2 data format", "The DIO2 data format:", "AT+DIODATAFMT2"},
    {3, FieldKind::COMBOBOX, "DIO2 protocol", "DIO2 protocol:", "AT+DIOPRO2"},
    {3, FieldKind::COMBOBOX, "DIO2 interface", "DIO2 interface:", "AT+DIOINTFACE2"},
    {3, FieldKind::EDIT, "DIO2 output control result",
     "DIO2 output control result:", "AT+DIOOUTPUTRSP2"},
    {3, FieldKind::COMBOBOX, "DIO3 workmode", "DIO3 workmode:", "AT+DIOWORKMODE3"},
    {3, FieldKind::EDIT, "DIO3 SMS number", "DIO3 SMS number:", "AT+DIOSMSNO3"},
    {3, FieldKind::EDIT, "DIO3 high level information",
     "DIO3 high level information:", "AT+DIOHIGHINFO3"},
    {3, FieldKind::EDIT, "DIO3 low level information",
     "DIO3 low level information:", "AT+DIOLOWINFO3"},
    {3, FieldKind::EDIT, "DIO3 upper threshold", "DIO3 upper threshold:", "AT+DIOADCUPTHR3"},
    {3, FieldKind::EDIT, "DIO3 lower threshold", "DIO3 lower threshold:", "AT+DIOADCLOWTHR3"},
    {3, FieldKind::COMBOBOX, "DIO3 and mapping center", "DIO3 and mapping center:", "AT+DIOMAPC3"},
    {3, FieldKind::COMBOBOX, "DIO3 reported methods", "DIO3 reported methods:", "AT+DIOREPMETHOD3"},
    {3, FieldKind::EDIT, "DIO3 query command", "DIO3 query command:", "AT+DIOQUERYCMD3"},
    {3, FieldKind::EDIT, "DIO3 reported times", "DIO3 reported times:", "AT+DIOREPTIMES3"},
    {3, FieldKind::COMBOBOX, "1The DIO3 data format", "The DIO3 data format:", "AT+DIODATAFMT3"},
    {3, FieldKind::COMBOBOX, "DIO3 protocol", "DIO3 protocol:", "AT+DIOPRO3"},
    {3, FieldKind::COMBOBOX, "DIO3 interface", "DIO3 interface:", "AT+DIOINTFACE3"},
    {3, FieldKind::EDIT, "DIO3 output control result",
     "DIO3 output control result:", "AT+DIOOUTPUTRSP3"},
    {3, FieldKind::EDIT, "Mobus address", "Mobus address:", "AT+MBADDRESS"},
    {6, FieldKind::COMBOBOX, "dtu is connect to dtu manage platform",
     "\r\ndtu is connect to dtu manage platform:", "AT+CONNTOMANA"},
    {6, FieldKind::EDIT, "Dtu manage id", "\r\nDtu manage id:", "AT+MANAID"},
    {6, FieldKind::COMBOBOX, "Dtumanagetransferprotocol",
     "\r\nDtu manage transfer protocol:", "AT+MANAPRO"},
    {6, FieldKind::EDIT, "dtu manage server's Ip", "\r\ndtu manage server's Ip:", "AT+DTUMANAIP"},
    {6, FieldKind::EDIT, "dtu manage server's Port",
     "\r\ndtu manage server's Port:", "AT+DTUMANAPORT"},
    {6, FieldKind::COMBOBOX, "DTU SMS configure fun", "\r\nDTU SMS configure fun:", "AT+SMSCF"},
    {6, FieldKind::EDIT, "DTU SMS configure password",
     "\r\nDTU SMS configure password:", "AT+SMSCPW"},
    {6, FieldKind::EDIT, "DTU SMS administrator number",
     "\r\nDTU SMS administrator number:", "AT+SMSADMNUM"},
    {0, FieldKind::COMBOBOX, "Protocolmodel", "\r\nProtocol model:", "At+PROMODE"},
    {0, FieldKind::EDIT, "Modem'sID number", "\r\nModem's ID number:", "AT+IDNT"},
    {0, FieldKind::EDIT, "PhoneNO.", "\r\nModem's Phone Number:", "AT+PHON"},
    {0, FieldKind::COMBOBOX, "DeviceModel", "\r\nDevice model:", "AT+DEVMODE"},
    {0, FieldKind::COMBOBOX, "Transferprotocol", "\r\nTransfer protocol:", "AT+TRNPRO"},
    {0, FieldKind::COMBOBOX, "RegistrationAndHeart",
     "\r\nRegistration and heart function:", "At+ENHRT"},
    {0, FieldKind::COMBOBOX, "RegisterIsHex",
     "\r\nRegister And Keep Online Info Is Hex:", "AT+HEXLOGIN"},
    {0, FieldKind::EDIT, "RegisterInfo", "\r\nCustom Register Info:", "AT+CONNRGST"},
    {0, FieldKind::EDIT, "RegistrationReplyInfo",
     "\r\nCustom Register reply Info:", "AT+CONNRGSTREP"},
    {0, FieldKind::EDIT, "HeartbeatPacket", "\r\nCustom Keep Online Info:", "AT+LINKRGST"},
    {0, FieldKind::EDIT, "HeartbeatPacketReplyInfo",
     "\r\nCustom Keep Online  reply Info:", "AT+LINKRGSTREP"},
    {0, FieldKind::EDIT, "ListenPort", "\r\nListen on port:", "AT+LPORT"},
    {0, FieldKind::COMBOBOX, "Show Phone NO", "\r\nShow Phone NO:", "AT+PHONENOSHOW"},
    {0, FieldKind::COMBOBOX, "Encode Hex SMS", "\r\nEncode Hex SMS:", "AT+ENCODEHEXSMS"},
    {0, FieldKind::EDIT, "sms Phone1 No", "\r\nsms Phone1 No.:", "AT+PHONE1"},
    {0, FieldKind::EDIT, "sms Phone2 No", "\r\nsms Phone2 No.:", "AT+PHONE2"},
    {0, FieldKind::EDIT, "sms Phone3 No", "\r\nsms Phone3 No.:", "AT+PHONE3"},
    {0, FieldKind::EDIT, "sms Phone4 No", "\r\nsms Phone4 No.:", "AT+PHONE4"},
    {0, FieldKind::COMBOBOX, "Deliver Recved Tcp Data Directly",
     "\r\nDeliver Recved Tcp Data Directly:", "AT+STRAIGHT"},
    {0, FieldKind::COMBOBOX, "ActivateMethod", "\r\nActivate Method:", "AT+ACTI"},
    {0, FieldKind::EDIT, "ActivationPhoneNO.", "\r\nControl Phone No.:", "AT+CTRLNO"},
    {0, FieldKind::EDIT, "SMSActivationNO.", "\r\nSMS activation number:", "AT+ACTSMSNO"},
    {0, FieldKind::COMBOBOX, "ActivationInterface", "\r\nActivate the serial no:", "AT+ACTSERLNO"},
    {0, FieldKind::COMBOBOX, "DataFormat", "\r\nThe activation data format:", "AT+ACTDATAFMT"},
    {0, FieldKind::EDIT, "On-line data", "\r\nData Daemon PPP On Password:", "AT+DONPSWD"},
    {0, FieldKind::EDIT, "Offline data", "\r\nData Daemon PPP Off Password:", "AT+DOFFPSWD"},
    {0, FieldKind::COMBOBOX, "IOactivationmethods", "\r\nIO activation methods:", "AT+IOACTMTH"},
    {0, FieldKind::COMBOBOX, "I/O selection", "", ""},
    {0, FieldKind::COMBOBOX, "I/O1 Mode", "\r\nDIO1 workmode:", "AT+DIOWORKMODE1"},
    {0, FieldKind::COMBOBOX, "I/O2 Mode", "\r\nDIO2 workmode:", "AT+DIOWORKMODE2"},
    {0, FieldKind::COMBOBOX, "I/O1 control", "\r\nDIO1 and mapping center:", "AT+DIOMAPC1"},
    {0, FieldKind::COMBOBOX, "I/O2 control", "\r\nDIO2 and mapping center:", "AT+DIOMAPC2"},
    {0, FieldKind::COMBOBOX, "I/O3 control", "\r\nDIO3 and mapping center:", "AT+DIOMAPC3"},
    {0, FieldKind::EDIT, "Sms Daemon Password", "\r\nSms Daemon Password:", "AT+SMSDPSWD"},
    {0, FieldKind::COMBOBOX, "Debug Level", "\r\nDebug Level :", "AT+DEBUG"},
    {0, FieldKind::COMBOBOX, "Debugging  port",
     "\r\nDebugging information out port:", "AT+DEBUGPORT"},
    {1, FieldKind::COMBOBOX, "ThePPPauthentication", "\r\nTotal Servers:", "AT+SVRCNT"},
    {1, FieldKind::EDIT, "Server's Ip", "\r\nServer's Ip:", "AT+IPAD"},
    {1, FieldKind::EDIT, "Server's Port", "\r\nServer's Port:", "AT+PORT"},
    {1, FieldKind::EDIT, "Secondary Server's Ip", "\r\nSecondary Server's Ip:", "AT+IPSEC"},
    {1, FieldKind::EDIT, "Secondary Server's Port", "\r\nSecondary Server's Port:", "AT+PTSEC"},
    {1, FieldKind::EDIT, "Server2's Ip", "\r\nServer1's Ip:", "AT+IPAD1"},
    {1, FieldKind::EDIT, "Server2's Port", "\r\nServer1's Port:", "AT+PORT1"},
    {1, FieldKind::EDIT, "Server3's Ip", "\r\nServer2's Ip:", "AT+IPAD2"},
    {1, FieldKind::EDIT, "Server3's Port", "\r\nServer2's Port:", "AT+PORT2"},
    {1, FieldKind::EDIT, "Server4's Ip", "\r\nServer3's Ip:", "AT+IPAD3"},
    {1, FieldKind::EDIT, "Server4's Port", "\r\nServer3's Port:", "AT+PORT3"},
    {1, FieldKind::EDIT, "Server5's Ip", "\r\nServer4's Ip:", "AT+IPAD4"},
    {1, FieldKind::EDIT, "Server5's Port", "\r\nServer4's Port:", "AT+PORT4"},
    {1, FieldKind::EDIT, "Wait Time Between Dial Failures",
     "\r\nWait Time Between Dial Failures:", "AT+RDLWT"},
    {1, FieldKind::EDIT, "Link Fail Retry Times", "\r\nLink Fail Retry Times:", "AT+RETRY"},
    {1, FieldKind::COMBOBOX, "Should Return To Main Server",
     "\r\nShould Return To Main Server:", "AT+RETMAIN"},
    {2, FieldKind::COMBOBOX, "Serial Baudrate", "\r\nSerial Baudrate:", "AT+IPR"},
    {2, FieldKind::COMBOBOX, "Serial port commu mode", "\r\nSerial port commu mode:", "AT+SERMODE"},
    {2, FieldKind::COMBOBOX, "A serial port binding center",
     "\r\nA serial port binding center:", "AT+SERBINDCNT"},
    {2, FieldKind::COMBOBOX, "Serial 2 Baudrate", "\r\nSerial 2 Baudrate:", "AT+SETIPR2"},
    {2, FieldKind::COMBOBOX, "Serial 2 port commu mode",
     "\r\nSerial 2 port commu mode:", "AT+SERMODE2"},
    {2, FieldKind::COMBOBOX, "A serial 2 port binding center",
     "\r\nA serial 2 port binding center:", "AT+SERBINDCNT2"},
    {2, FieldKind::COMBOBOX, "RS485 Baudrate", "\r\nRS485 Baudrate:", "AT+RS485IPR"},
    {2, FieldKind::COMBOBOX, "RS485 port commu mode",
     "\r\nRS485 port commu mode:", "AT+RS485SERMODE"},
    {2, FieldKind::COMBOBOX, "RS485 port binding center",
     "\r\nRS485 port binding center:", "AT+RS485BINDCNT"},
    {4, FieldKind::EDIT, "Center call number", "\r\nCenter call number:", "AT+CENT"},
    {4, FieldKind::EDIT, "Access Point Name", "Access Point Name:", "AT+APN"},
    {4, FieldKind::EDIT, "User Id", "\r\nPPP Authentication User Id:", "AT+USERNAME"},
    {4, FieldKind::EDIT, "Password", "\r\nPPP Authentication Password:", "AT+PASSWORD"},
    {4, FieldKind::COMBOBOX, "The PPP authentication", "\r\nThe PPP authentication:", "AT+PAUTH"},
    {4, FieldKind::COMBOBOX, "net mode", "\r\nnet mode:", "AT+NETMODE"},
    {4, FieldKind::EDIT, "PPP Wait Time Between Dial Failures",
     "\r\nPPP Wait Time Between Dial Failures:", "AT+PRDLWT"},
    {4, FieldKind::EDIT, "PPP Link Fail Retry Times",
     "\r\nPPP Link Fail Retry Times:", "AT+PRETRY"},
    {4, FieldKind::EDIT, "Dns Server's Ip", "\r\nDns Server's Ip:", "AT+DNSSVR"},
    {4, FieldKind::EDIT, "Second Dns Server's Ip", "\r\nSecond Dns Server's Ip:", "AT+DNSSV2"},
    {5, FieldKind::COMBOBOX, "LCP ECHO", "\r\nLCP ECHO:", "AT+ECHOENABLE"},
    {5, FieldKind::EDIT, "Lcp echo interval", "\r\nLcp echo interval:", "AT+ECHOINT"},
    {5, FieldKind::EDIT, "Lcp echo testing number",
     "\r\nLcp echo testing number:", "AT+ECHOTESTNUM"},
    {5, FieldKind::COMBOBOX, "EXFUN", "\r\nEXFUN:", "AT+EXFUN"},
    {5, FieldKind::EDIT, "ICMP Ip", "\r\nICMP Ip:", "AT+ICMPIP"},
    {5, FieldKind::EDIT, "ICMP interval", "\r\nICMP interval:", "AT+ICMPINT"},
    {5, FieldKind::EDIT, "ICMP testing number", "\r\nICMP testing number:", "AT+ICMPTESTNUM"},
    {5, FieldKind::EDIT, "Sms Center", "\r\nSms Center :", "AT+SMSC"},
    {5, FieldKind::EDIT, "Send group package waiting for",
     "\r\nSend group package waiting for:", "AT+SENDWAIT"},
    {5, FieldKind::EDIT, "Max Tcp Frame Len", "\r\nMax Tcp Frame Len:", "AT+TCPMTU"},
    {5, FieldKind::EDIT, "Resend wating", "\r\nResend wating:", "AT+RESWAIT"},
    {5, FieldKind::EDIT, "Maximum retransmission times",
     "\r\nMaximum retransmission times:", "AT+MAXRESTIMES"},
    {5, FieldKind::COMBOBOX, "After a failed action", "\r\nAfter a failed action:", "AT+AFTFAIL"},
    {5, FieldKind::EDIT, "Waiting for the failure",
     "\r\nWaiting for the failure:", "AT+WAITFAILURE"},
    {5, FieldKind::EDIT, "Heartbeat poll time seconds",
     "\r\nHeartbeat poll time seconds:", "AT+POLLTIME"},
};

}  // namespace

// Works on an empty table as well as on one that already has rows. Where a key is present its row
// stays, with value and active flag, so a second call changes nothing and does not reset the
// table.
void AddTerminalParameters(ParameterTable& table) {
    // The order of the list would matter only for a repeated key, where the first entry wins. It
    // does not carry over to walks of the table: "LORA ID" is added first, but a walk starts with
    // "1The DIO1 data format", because a digit sorts before letters, and ends with "sms Phone4
    // No".
    for (const TerminalRow& row : TERMINAL_ROWS) {
        // Key, label and command have the same type, so the compiler would not notice if two of
        // them changed places. Each is measured up to its terminating NUL, so a literal in the
        // list cannot carry a NUL of its own.
        table.addRow(row.page, row.kind, row.key, row.label, row.command);
    }
}

// Each call builds a separate table that the caller owns; values stored in one do not show in
// another.
ParameterTable MakeTerminalParameterTable() {
    ParameterTable table;
    AddTerminalParameters(table);
    return table;
}
