#include "settings/message_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Holds bare pointers, which is enough because the table is filled from string literals that live
// as long as the program.
struct Entry {
    const char* section;
    const char* key;
};

// Every text the program looks up.
const std::vector<Entry> REQUIRED = {
    {"Identity", "Checking"},
    {"Identity", "Other"},
    {"Identity", "FormHolds"},
    {"Identity", "Connected"},
    {"Identity", "Unknown"},
    {"Identity", "ValuesChanged"},
    {"Identity", "NotRead"},
    {"Identity", "AskLoad"},
    {"ComSend", "send"},
    {"Review", "ShowPasswords"},
    {"LogSearch", "Placeholder"},
    {"LogSearch", "Hex"},
    {"LogSearch", "MatchCase"},
    {"LogSearch", "Previous"},
    {"LogSearch", "Next"},
    {"LogSearch", "Close"},
    {"LogSearch", "None"},
    {"LogSearch", "BadHex"},
    {"LogSearch", "Count"},
    {"SaveLog", "Dropped"},
    {"StatusLine", "DeviceType"},
    {"StatusLine", "IdNumber"},
    {"StatusLine", "WorkMode"},
    {"StatusLine", "Firmware"},
    {"StatusLine", "Sim"},
    {"SignalMeter", "Title"},
    {"SignalMeter", "Good"},
    {"SignalMeter", "Fair"},
    {"SignalMeter", "Poor"},
    {"SignalMeter", "Minimum"},
    {"SignalMeter", "Maximum"},
    {"SignalMeter", "Average"},
    {"SignalMeter", "Span"},
    {"SignalMeter", "NoValues"},
    {"SignalMeter", "Unknown"},
    {"SignalMeter", "UnknownNote"},
    {"SignalMeter", "UnknownFormat"},
    {"SignalMeter", "Refused"},
    {"SignalMeter", "NoAnswer"},
    {"SignalMeter", "Paused"},
    {"SignalMeter", "Waiting"},
    {"SignalMeter", "Stopped"},
    {"WorkerJobThreadProc", "SaveSuccess"},
    {"WorkerJobThreadProc", "SaveError"},
    {"WorkerJobThreadProc", "FactorySuccess"},
    {"WorkerJobThreadProc", "FactoryError"},
    {"WorkerJobThreadProc", "OutTime"},
    {"WorkerJobThreadProc", "LateWait"},
    {"Review", "FormRestored"},
    {"Notify", "ServerCountZero"},
    {"onLoadFrommFile", "ValueTooLong"},
    {"WorkerJobThreadProc", "ListingCut"},
    {"WorkerJobThreadProc", "LateSuccess"},
    {"WorkerJobThreadProc", "LateError"},
    {"WinMain", "WorkThread"},
    {"WinMain", "RunningAsRoot"},
    {"OnStartCom", "Open"},
    {"OnStartCom", "Close"},
    {"OnStartCom", "OpenNotice"},
    {"OnStartCom", "CloseNotice"},
    {"OnStartCom", "OpenError"},
    {"OnStartCom", "DeviceLost"},
    {"OnStartCom", "ReconnectWait"},
    {"OnStartCom", "Reconnected"},
    {"OnStartCom", "ReconnectWaitCheck"},
    {"OnStartCom", "ReconnectUnknown"},
    {"OnStartCom", "ReconnectCheck"},
    {"OnStartCom", "ReconnectOther"},
    {"OnStartCom", "ReconnectNotTerminal"},
    {"OnStartCom", "ReconnectSame"},
    {"OnStartCom", "NotConfirmed"},
    {"OnStartCom", "BadBaudRate"},
    {"OnStartCom", "ErrorPermission"},
    {"OnStartCom", "PermissionJoinGroup"},
    {"OnStartCom", "PermissionLogInAgain"},
    {"OnStartCom", "PermissionOwnerOnly"},
    {"OnStartCom", "ErrorBusy"},
    {"OnStartCom", "ErrorNoDevice"},
    {"OnStartCom", "ErrorOther"},
    {"OnStartCom", "ErrorHostNotFound"},
    {"OnStartCom", "ErrorRefused"},
    {"OnStartCom", "ErrorTimedOut"},
    {"OnStartCom", "ErrorServerClosed"},
    {"OnStartCom", "LineIsServers"},
    {"OnStartCom", "NoPort"},
    {"SendAtCommand", "NotInSettings"},
    {"SendAtCommand", "BadCharacter"},
    {"ConfigureError", "Title"},
    {"SwitchLanguage", "WriteError"},
    {"SwitchLanguage", "RestartError"},
    {"SwitchLanguage", "DropEdits"},
    {"Save", "LoadFirst"},
    {"Save", "NothingChanged"},
    {"RestoreFactory", "Confirm"},
    {"SetDeviceState", "szLoginOn"},
    {"SetDeviceState", "szLoginOff"},
    {"Notify", "IpNotice"},
    {"Notify", "ServerCount"},
    {"ModeTabItemChange", "ServerTitle1"},
    {"ModeTabItemChange", "Server's Label1"},
    {"ModeTabItemChange", "ServerTitle2"},
    {"ModeTabItemChange", "Server's Label2"},
    {"Protocolmodel", "Text"},
    {"DIO workmode", "Text1"},
    {"DIO workmode", "Text2"},
    {"DIO workmode", "Text3"},
    {"DIO workmode", "Text4"},
    {"DIO workmode", "Text5"},
    {"fillForm", "TerminalValue"},
    {"fillForm", "ActivationWorkMode"},
    {"onLoadFrommFile", "ReadError"},
    {"onLoadFrommFile", "NoListing"},
    {"SaveToFile", "NotWhole"},
    {"SaveToFile", "OpenError"},
    {"SaveToFile", "WriteError"},
    {"SaveToFile", "RefusedValue"},
    {"InitValue", "Text"},
};

// Walks the text one character at a time: the lead byte tells how many continuation bytes must
// follow, and the index then jumps past them. An empty text passes.
bool IsUtf8(const std::string& text) {
    constexpr std::size_t BAD = std::string::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t extra = c < 0x80             ? 0
                                  : (c & 0xE0) == 0xC0 ? 1
                                  : (c & 0xF0) == 0xE0 ? 2
                                  : (c & 0xF8) == 0xF0 ? 3
                                                       : BAD;
        // The loop condition keeps i below the size, so the subtraction cannot wrap. A text that
        // ends after the lead byte 0xC3 has size 1 and needs 1 more byte while 0 are left, so it
        // fails here and the loop below never reads past the end.
        if (extra == BAD || extra > text.size() - i - 1) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

class CatalogueFile : public testing::TestWithParam<const char*> {
protected:
    // GetParam() may be used in a member initialiser because GoogleTest sets the parameter before
    // it constructs the fixture.
    MessageCatalogue catalogue_{std::string(M3Q_SOURCE_DIR) + "/skin/lang/" + GetParam() +
                                "/Language.ini"};
};

TEST_P(CatalogueFile, HoldsEveryTextTheProgramLooksUp) {
    for (const Entry& e : REQUIRED) {
        const std::string text = catalogue_.LangText(e.section, e.key);
        // LangText is called without a suffix, so a missing section or key shows up as an empty
        // text.
        EXPECT_FALSE(text.empty()) << e.section << "/" << e.key;
        // Longer texts would be cut, possibly inside a character.
        EXPECT_LT(text.size(), 199u) << e.section << "/" << e.key;
        EXPECT_TRUE(IsUtf8(text)) << e.section << "/" << e.key;
    }
}

TEST_P(CatalogueFile, TellsTheWorkModesAndPortCaptionsApart) {
    // The form binding and the form rules recognise a work mode by its text alone.
    std::set<std::string> modes;
    for (const char* key : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
        modes.insert(catalogue_.LangText("DIO workmode", key));
    }
    // The set drops duplicates, so two modes with the same text would leave 4 entries.
    EXPECT_EQ(modes.size(), 5u);
    EXPECT_NE(catalogue_.LangText("OnStartCom", "Open"),
              catalogue_.LangText("OnStartCom", "Close"));
    EXPECT_NE(catalogue_.LangText("SetDeviceState", "szLoginOn"),
              catalogue_.LangText("SetDeviceState", "szLoginOff"));
}

// The generator turns the parameter into the test name's ending, so a failure names the language,
// as in "en", instead of an index.
INSTANTIATE_TEST_SUITE_P(Languages, CatalogueFile, testing::Values("en", "zh"),
                         [](const auto& param) { return std::string(param.param); });

TEST(CatalogueFiles, TheChineseCatalogueIsTranslated) {
    const MessageCatalogue en(std::string(M3Q_SOURCE_DIR) + "/skin/lang/en/Language.ini");
    const MessageCatalogue zh(std::string(M3Q_SOURCE_DIR) + "/skin/lang/zh/Language.ini");
    for (const Entry& e : REQUIRED) {
        // A text missing from both files compares equal as well, so it fails here too.
        EXPECT_NE(en.LangText(e.section, e.key), zh.LangText(e.section, e.key))
            << e.section << "/" << e.key;
    }
}

}  // namespace
