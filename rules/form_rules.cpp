#include "rules/form_rules.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "model/parameter_table.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "platform/dui/paint_manager.h"
#include "rules/group_table.h"
#include "text/byte_text.h"

namespace rules {

namespace {

// Page indexes for ShowTab, which uses them both to find the tab's name and to set the page flag,
// so they must match the numbering in context_.pages.
constexpr int SERVER_PAGE = 1;
constexpr int IO_PAGE = 3;
constexpr int WIRELESS_PAGE = 4;
constexpr int GLOBAL_PAGE = 5;
constexpr int EQUIPMENT_PAGE = 6;
// Every row of the skin is 25 px high, under the group box's title band.
constexpr int ROW_HEIGHT = 25;

// A cell of a rule's table: show, hide; '-' leaves the group alone and '*' leaves it to the
// rule's own steps after the table.
constexpr char SHOW = 'S';
constexpr char HIDE = 'H';

// One row applies the same cell to all its groups and tabs. The cells are indexed without a length
// check, so each string needs a character for every index its rule accepts: seven for the work
// mode, six for the activation method.
struct TableRow {
    std::vector<std::string> groups;
    std::vector<int> tabs;
    // One cell per index of the rule's list.
    const char* cells;
};

// Columns: 0 PROT, 1 DCUDP, 2 DCTCP, 3 TRNS, 4 SMSCLI, 5 SMSSER, 6 CUST.
const std::vector<TableRow>& WorkModeRows() {
    // A column read downwards is the layout of one mode. For index 2, ModeHorizontalLayout1 is
    // shown, 1.1 and 1.2 are hidden, and the server, I/O and wireless tabs are shown. A new mode
    // needs a further character in every row.
    static const std::vector<TableRow> ROWS = {
        {{"ModeHorizontalLayout1"}, {}, "SSSHHHH"},
        {{"ModeHorizontalLayout1.1"}, {}, "SHHHHHH"},
        {{"ModeHorizontalLayout1.2"}, {}, "SHHHHHH"},
        {{"ModeHorizontalLayout2"}, {}, "HHHHHHS"},
        {{"ModeHorizontalLayout3"}, {}, "HHHHHHS"},
        {{"ModeHorizontalLayout4", "ModeHorizontalLayout5", "ModeHorizontalLayout6",
          "ModeHorizontalLayout7", "ModeHorizontalLayout8"},
         {},
         "HHHHHH*"},
        {{"ModeLayout1.1"}, {}, "HHHHSHH"},
        {{"ModeLayout1.2"}, {}, "HHHHSSH"},
        {{}, {SERVER_PAGE, IO_PAGE, WIRELESS_PAGE}, "SSSHHHS"},
        {{}, {GLOBAL_PAGE, EQUIPMENT_PAGE}, "SSSHSSS"},
        {{"DtumanageGroupBox"}, {}, "SSSSHHS"},
        {{"bindingCenterGroupBox", "bindingCenterGroupBox2", "bindingCenterGroupBox3"},
         {},
         "SSSSHS*"},
        {{"ActivateGroupBox"}, {}, "SSSHHHS"},
        {{"ServiceGroupBox"}, {}, "SSSSSS*"},
    };
    return ROWS;
}
constexpr std::array<int, 6> MODE_HEIGHTS = {110, 85, 85, 60, 185, 85};
// The 85 at index 4 belongs to the one mode of these six whose column hides the binding centre
// groups; it is one 25 px row less than the 110 used where they are shown. Index 6 has no entry in
// either array, since its heights depend on further lists.
constexpr std::array<int, 6> SERIAL_HEIGHTS = {110, 110, 110, 110, 85, 110};
constexpr int CUSTOM = 6;

// Columns: 0 AUTO, 1 SMSD, 2 CTRL, 3 DATA, 4 MIXD, 5 DIO.
const std::vector<TableRow>& ActivationRows() {
    // The dashes for the I/O boxes matter: at index 4 boxes 1 and 2, and at index 5 all three, are
    // decided by the rules that ActivationMethod posts afterwards. A show or hide here would first
    // override what those rules had set.
    static const std::vector<TableRow> ROWS = {
        {{"ActivateHorizontalLayout1"}, {}, "HSSHSH"},
        {{"ActivateHorizontalLayout1.2"}, {}, "-----H"},
        {{"ActivateHorizontalLayout2"}, {}, "HHHSSH"},
        {{"ActivateHorizontalLayout3"}, {}, "HHHSSH"},
        {{"ActivateHorizontalLayout4"}, {}, "HHHHHS"},
        {{"ActivateHorizontalLayout5"}, {}, "HHHHH*"},
        {{"ActivateHorizontalLayout6"}, {}, "HHHHH*"},
        {{"ActivateHorizontalLayout6.1"}, {}, "HSHHS*"},
        {{"ActivateHorizontalLayout6.1.1"}, {}, "HHHHH*"},
        {{"ActivateHorizontalLayout6.1.2"}, {}, "HSHHS*"},
        {{"ActivateHorizontalLayout7"}, {}, "HHSHSH"},
        {{"ActivateHorizontalLayout8"}, {}, "HSHHSH"},
        {{"ActivateHorizontalLayout9"}, {}, "HHHHSH"},
        {{"IO1GroupBox", "IO2GroupBox"}, {}, "SSSS--"},
        {{"IO3GroupBox"}, {}, "SSSSS-"},
    };
    return ROWS;
}
// Covers indexes 0 to 4. Index 5 gets 110 or 135 in the rule itself, depending on how the I/O
// channels are chosen.
constexpr std::array<int, 5> ACTIVATION_HEIGHTS = {60, 110, 85, 110, 185};
constexpr int MIXED = 4;
constexpr int DIO_ACTIVATION = 5;

std::string Channel(int channel) {
    return std::to_string(channel);
}

std::string DataFormatKey(int channel) {
    // The key names both the control and the parameter row, so the uneven spelling must stay:
    // channel 1 gives "1The DIO1 data format", channel 2 "The DIO2 data format" and channel 3
    // "1The DIO3 data format".
    return channel == 2 ? "The DIO2 data format" : "1The DIO" + Channel(channel) + " data format";
}

}  // namespace

FormRules::FormRules(FormRulesContext context) : context_(std::move(context)) {}

dui::Control* FormRules::Find(std::string_view name) const {
    return context_.manager.FindControl(std::string(name));
}

dui::Combo* FormRules::FindCombo(std::string_view name) const {
    return context_.manager.FindAs<dui::Combo>(std::string(name));
}

void FormRules::PostLayout(int code, std::intptr_t arg) {
    // The callback is optional. Without one the follow-up code is dropped, and the dependent rule
    // runs only when HandleLayout is called for it in another way.
    if (context_.postLayout) {
        context_.postLayout(code, arg);
    }
}

void FormRules::ShowGroup(std::string_view name, bool shown) {
    // A group the form does not have returns before the parameter table is touched, so its rows
    // keep their active state. A control without a group entry is still shown or hidden, but
    // changes no rows and posts nothing.
    dui::Control* control = Find(name);
    if (control == nullptr) {
        return;
    }
    control->SetVisible(shown);
    // Showing and hiding use separate member lists. A key that is listed only among the hidden
    // members is switched off with the group but not switched on again with it; that is left to a
    // rule for an inner group.
    const GroupEntry* entry = FindGroup(name);
    if (entry == nullptr) {
        return;
    }
    // setActive skips keys without a row.
    for (const std::string& key : shown ? entry->shownMembers : entry->hiddenMembers) {
        context_.table.setActive(key, shown);
    }
    // Posted only on showing, because the rules for a box's contents have nothing to lay out while
    // it is hidden. A negative code means the group has no follow-up.
    if (shown && entry->postCode >= 0) {
        PostLayout(entry->postCode, 0);
    }
}

void FormRules::ShowTab(int page, bool shown) {
    ShowGroup(context_.pages.TabName(page), shown);
    // The page flag decides what is written, so it follows even without a tab button.
    context_.pages.SetPageEnabled(page, shown);
}

bool FormRules::SetGroupHeight(std::string_view name, int pixels) {
    dui::Control* control = Find(name);
    if (control == nullptr) {
        // The result reports a missing box, which ServerCount uses to leave its second box alone
        // when the first does not exist.
        return false;
    }
    control->SetAttribute("height", std::to_string(pixels));
    return true;
}

void FormRules::HandleLayout(std::uintptr_t code, std::intptr_t arg) {
    switch (code) {
        case WORK_MODE:
            WorkMode();
            break;
        case ACTIVATION_METHOD:
            ActivationMethod();
            break;
        case DEBUG_LEVEL:
            OptionRow("Debug Level", true, "DebugHorizontalLayout1", nullptr, 0, 0);
            break;
        case SERVER_COUNT:
            ServerCount();
            break;
        case LCP_ECHO:
            OptionRow("LCP ECHO", true, "GlobalHorizontalLayout1", "PPPGroupBox", 85, 60);
            break;
        case ICMP_CHECK:
            OptionRow("EXFUN", true, "GlobalHorizontalLayout2", "ICMPGroupBox", 110, 60);
            break;
        case MANAGEMENT_PLATFORM: {
            // Inside the hidden box the platform rows must stay out of writing; showing the
            // box runs this rule again.
            const dui::Control* box = Find("DtumanageGroupBox");
            if (box != nullptr && !box->IsVisible()) {
                break;
            }
            OptionRow("dtu is connect to dtu manage platform", true, "EquimentLayout1",
                      "DtumanageGroupBox", 135, 60);
            break;
        }
        case DIO1_WORK_MODE:
        case DIO2_WORK_MODE:
        case DIO3_WORK_MODE:
            // The subtraction turns the code into a channel number, so the three codes must stay
            // consecutive: 7, 8 and 9 give channels 1, 2 and 3.
            DioWorkMode(static_cast<int>(code) - 6);
            break;
        case IO_SELECTION:
            IoSelection();
            break;
        case IO1_CONTROL:
        case IO2_CONTROL:
        case IO3_CONTROL:
            // The same arithmetic with another offset: codes 11, 12 and 13 give channels 1, 2 and
            // 3. Renumbering the codes would address the wrong controls.
            IoControl(static_cast<int>(code) - 10);
            break;
        case SMS_CONFIGURATION:
            // The false makes this row appear for index 1 alone. The other option rows appear for
            // any index except 0.
            OptionRow("DTU SMS configure fun", false, "EquimentLayout2", "DtumanageGroupBox1", 135,
                      60);
            break;
        case DATA_FORMAT:
        case DATA_FORMAT_SELECTED:
            // The one rule that uses the argument, as its channel number.
            DataFormat(arg);
            break;
        case LORA_MODE:
            LoraMode();
            break;
        case IO2_MODE:
            // Channel 1 follows only if the channel 2 list exists and is visible; otherwise box 1
            // stays as it is. IO1_MODE handles channel 1 alone.
            if (IoMode(2)) {
                IoMode(1);
            }
            break;
        case IO1_MODE:
            IoMode(1);
            break;
        default:
            break;
    }
}

void FormRules::WorkMode() {
    dui::Combo* protocol = FindCombo("Protocolmodel");
    if (protocol == nullptr) {
        return;
    }
    // These heights stay in force when the selection is outside 0 to 6. In that case no group is
    // switched, but the boxes are still resized.
    int modeHeight = 60;
    int serialHeight = 110;
    const int index = protocol->GetCurSel();
    if (index >= 0 && index <= CUSTOM) {
        for (const TableRow& row : WorkModeRows()) {
            const char cell = row.cells[index];
            // Skips both '-' and '*'. For index 6 the starred groups are settled further down,
            // once the device model is known.
            if (cell != SHOW && cell != HIDE) {
                continue;
            }
            for (const std::string& group : row.groups) {
                ShowGroup(group, cell == SHOW);
            }
            for (const int page : row.tabs) {
                ShowTab(page, cell == SHOW);
            }
        }
    }
    if (index >= 0 && index < CUSTOM) {
        modeHeight = MODE_HEIGHTS[index];
        serialHeight = SERIAL_HEIGHTS[index];
    } else if (index == CUSTOM) {
        dui::Combo* deviceModel = FindCombo("DeviceModel");
        // By now the table has already switched its groups; only the starred groups and all the
        // box heights are left unchanged by this return.
        if (deviceModel == nullptr) {
            return;
        }
        // Index 0 is the client layout. Every other value, including no selection, takes the
        // second branch, which hides the binding centres and the service box and so needs only 85
        // px for the serial boxes.
        if (deviceModel->GetCurSel() == 0) {
            ShowGroup("ModeHorizontalLayout4", true);
            ShowGroup("ModeHorizontalLayout5", false);
            // A client binds its serial ports to centres as in the other client modes; the
            // serial boxes keep 110 px for them, also after a mode that hid them.
            for (const char* centre :
                 {"bindingCenterGroupBox", "bindingCenterGroupBox2", "bindingCenterGroupBox3"}) {
                ShowGroup(centre, true);
            }
            ShowGroup("ServiceGroupBox", true);
            dui::Combo* registration = FindCombo("RegistrationAndHeart");
            if (registration == nullptr) {
                return;
            }
            // Only index 1 opens groups 7 and 8 and needs 185 px. No selection is treated like the
            // remaining choices and gives 110.
            if (registration->GetCurSel() == 1) {
                ShowGroup("ModeHorizontalLayout6", false);
                ShowGroup("ModeHorizontalLayout7", true);
                ShowGroup("ModeHorizontalLayout8", true);
                modeHeight = 185;
            } else {
                ShowGroup("ModeHorizontalLayout6", false);
                ShowGroup("ModeHorizontalLayout7", false);
                ShowGroup("ModeHorizontalLayout8", false);
                modeHeight = 110;
            }
        } else {
            ShowGroup("ModeHorizontalLayout4", false);
            ShowGroup("ModeHorizontalLayout5", true);
            for (const char* group :
                 {"ModeHorizontalLayout6", "ModeHorizontalLayout7", "ModeHorizontalLayout8",
                  "bindingCenterGroupBox", "bindingCenterGroupBox2", "bindingCenterGroupBox3",
                  "ServiceGroupBox"}) {
                ShowGroup(group, false);
            }
            modeHeight = 110;
            serialHeight = 85;
        }
    }
    // Each box is sized on its own; a missing one does not stop the others.
    SetGroupHeight("ModeGroupBox", modeHeight);
    for (const char* box : {"serialGroupbox", "serial2Groupbox", "serial3Groupbox"}) {
        SetGroupHeight(box, serialHeight);
    }
}

void FormRules::ActivationMethod() {
    // A hidden activation box (transparent and SMS modes) keeps its rows out of writing and the
    // I/O tab as the work mode left it; showing the box runs this rule again.
    const dui::Control* box = Find("ActivateGroupBox");
    if (box != nullptr && !box->IsVisible()) {
        return;
    }
    dui::Combo* method = FindCombo("ActivateMethod");
    if (method == nullptr) {
        return;
    }
    int height = 60;
    const int index = method->GetCurSel();
    if (index >= 0 && index <= DIO_ACTIVATION) {
        for (const TableRow& row : ActivationRows()) {
            const char cell = row.cells[index];
            if (cell != SHOW && cell != HIDE) {
                continue;
            }
            for (const std::string& group : row.groups) {
                ShowGroup(group, cell == SHOW);
            }
        }
        // The mixed method brings its own lists into view, so their rules must run after the
        // table: LORA_MODE sizes its group box, and IO2_MODE decides I/O boxes 2 and 1, which the
        // table left alone.
        if (index == MIXED) {
            PostLayout(LORA_MODE, 0);
            PostLayout(IO2_MODE, 0);
        }
        if (index < DIO_ACTIVATION) {
            // The first five methods always bring the I/O tab back, as it may still be hidden from
            // index 5. For index 5 the posted rules set the tab instead.
            ShowTab(IO_PAGE, true);
            height = ACTIVATION_HEIGHTS[index];
        } else {
            dui::Combo* ioMethod = FindCombo("IOactivationmethods");
            if (ioMethod == nullptr) {
                return;
            }
            // Index 0 uses one list to name a single channel and needs 110 px. Any other value,
            // also no selection, gives each channel its own control list and needs 135 px. The
            // starred table cells are all filled in by these two branches.
            if (ioMethod->GetCurSel() == 0) {
                ShowGroup("ActivateHorizontalLayout5", true);
                ShowGroup("ActivateHorizontalLayout6", false);
                ShowGroup("ActivateHorizontalLayout6.1", false);
                ShowGroup("ActivateHorizontalLayout6.1.1", false);
                ShowGroup("ActivateHorizontalLayout6.1.2", false);
                PostLayout(IO_SELECTION, 0);
                height = 110;
            } else {
                ShowGroup("ActivateHorizontalLayout5", false);
                ShowGroup("ActivateHorizontalLayout6", true);
                ShowGroup("ActivateHorizontalLayout6.1", true);
                ShowGroup("ActivateHorizontalLayout6.1.1", true);
                ShowGroup("ActivateHorizontalLayout6.1.2", false);
                // Each control rule decides its own box and then recounts the taken channels, so
                // the I/O tab is right after the last of the three has run.
                PostLayout(IO1_CONTROL, 0);
                PostLayout(IO2_CONTROL, 0);
                PostLayout(IO3_CONTROL, 0);
                height = 135;
            }
        }
    }
    SetGroupHeight("ActivateGroupBox", height);
}

void FormRules::ServerCount() {
    // In server mode the box is hidden and its rows stay out of writing; showing the box runs
    // this rule again.
    const dui::Control* box = Find("ServiceGroupBox");
    if (box != nullptr && !box->IsVisible()) {
        return;
    }
    dui::Combo* count = FindCombo("ThePPPauthentication");
    dui::Control* title = Find("ServerTitle");
    dui::Control* label = Find("Server's Label");
    if (count == nullptr || title == nullptr || label == nullptr) {
        return;
    }
    struct CountRow {
        const char* text;
        const char* rows;  // ServiceHorizontalLayout0 to ServiceHorizontalLayout6
        int texts;
        int listHeight;
        int secondHeight;
    };
    static constexpr CountRow ROWS[] = {
        {"0", "HHHHHHS", 1, 60, 110}, {"1", "SSHHHHS", 1, 110, 110}, {"2", "SHSHHHH", 2, 110, 85},
        {"3", "SHSSHHH", 2, 135, 85}, {"4", "SHSSSHH", 2, 160, 85},  {"5", "SHSSSSH", 2, 185, 85},
    };
    const std::string text = count->GetText();
    const CountRow* row = nullptr;
    for (const CountRow& candidate : ROWS) {
        if (text == candidate.text) {
            row = &candidate;
        }
    }
    // A terminal with more servers than the form has (its count is shown as its own item)
    // shows all five server rows the form has.
    if (row == nullptr && LeadingNumber(text) > 5) {
        row = &ROWS[5];
    }
    // The terminal's own 0 on a model that needs a server: kept as it stands (no count nobody
    // chose is written), but with no server row shown the form says why, beside the count.
    bool zeroKept = false;
    if (row == &ROWS[0]) {
        const ParamSpec* type = context_.table.findRow("Device Type");
        const bool gpsModel = type != nullptr && type->value.find("M8q27") != std::string::npos;
        const bool terminals =
            context_.showsTerminalsServerCount && context_.showsTerminalsServerCount();
        if (!gpsModel && !terminals) {
            context_.dialogs.MessageBox(nullptr, context_.langText("Notify", "ServerCount"),
                                        "M3q27", dui::MessageIcon::NONE);
            // Reported as "itemselect", so this rule runs again for "1".
            count->SelectItem(1);
            return;
        }
        zeroKept = !gpsModel;
    }
    const std::string notice = context_.langText("Notify", "ServerCountZero");
    const bool noticeShown = title->GetText() == notice;
    int listHeight = 0;
    int secondHeight = 0;
    if (row != nullptr) {
        for (int i = 0; i <= 6; ++i) {
            ShowGroup("ServiceHorizontalLayout" + std::to_string(i), row->rows[i] == SHOW);
        }
        const std::string variant = std::to_string(row->texts);
        title->SetText(zeroKept ? notice
                                : context_.langText("ModeTabItemChange", "ServerTitle" + variant));
        // Once for each time the notice comes up, however often the rule runs meanwhile.
        if (zeroKept && !noticeShown && context_.appendLog) {
            context_.appendLog(notice + "\r\n");
        }
        label->SetText(context_.langText("ModeTabItemChange", "Server's Label" + variant));
        listHeight = row->listHeight;
        secondHeight = row->secondHeight;
    } else {
        // No count to lay out: the rows stay as they are and the boxes fit them. The list box
        // holds the count row and the six server rows, the second box two fixed rows and the
        // backup note.
        int listRows = 1;
        for (int i = 0; i <= 5; ++i) {
            const dui::Control* server = Find("ServiceHorizontalLayout" + std::to_string(i));
            listRows += server != nullptr && server->IsVisible() ? 1 : 0;
        }
        const dui::Control* note = Find("ServiceHorizontalLayout6");
        listHeight = dui::GroupBox::TITLE_HEIGHT + ROW_HEIGHT * listRows;
        secondHeight = dui::GroupBox::TITLE_HEIGHT +
                       ROW_HEIGHT * (note != nullptr && note->IsVisible() ? 3 : 2);
    }
    if (!SetGroupHeight("ServiceGroupBox", listHeight)) {
        return;
    }
    SetGroupHeight("ServiceGroupBox2", secondHeight);
}

void FormRules::OptionRow(const char* combo, bool showWhenNotZero, const char* row, const char* box,
                          int shownHeight, int hiddenHeight) {
    dui::Combo* list = FindCombo(combo);
    if (list == nullptr) {
        return;
    }
    const int index = list->GetCurSel();
    // No selection (-1) differs between the two forms: "not zero" shows the row, "exactly 1" hides
    // it. For LCP ECHO, index 2 shows the row and sets 85 px, while index 0 hides it and sets 60.
    // A null box switches the row without resizing anything.
    const bool shown = showWhenNotZero ? index != 0 : index == 1;
    ShowGroup(row, shown);
    if (box != nullptr) {
        SetGroupHeight(box, shown ? shownHeight : hiddenHeight);
    }
}

void FormRules::DioWorkMode(int channel) {
    const std::string n = Channel(channel);
    const std::string boxName = "IO" + n + "GroupBox";
    // A box handed to activation keeps its rows out of writing; showing it runs this again.
    const dui::Control* box = Find(boxName);
    if (box != nullptr && !box->IsVisible()) {
        return;
    }
    int height = 60;
    dui::Combo* workMode = FindCombo("DIO" + n + " workmode");
    if (workMode == nullptr) {
        return;
    }
    const std::string text = workMode->GetText();
    // The mode is found by its displayed text, not its position, so the list may hold its items in
    // any order. The texts must come from the same language entries, Text1 to Text5; the first
    // match ends the search, and no match leaves 0.
    int mode = 0;
    for (int k = 1; k <= 5 && mode == 0; ++k) {
        if (text == context_.langText("DIO workmode", "Text" + std::to_string(k))) {
            mode = k;
        }
    }
    const std::string prefix = "IOLayout" + n;
    const auto row = [&](const char* ending) { return prefix + ending; };
    // Sets all twelve rows on each call, so nothing remains from the previous mode. An ending that
    // is not in this list is ignored, and a new row has to be added here to be hidden with the
    // rest.
    const auto allHiddenExcept = [&](const std::vector<std::string>& shown) {
        for (const char* ending :
             {".1", ".2", ".2.1", ".3", ".3.1", ".3.2", ".4", ".4.1", ".4.2", ".5", ".6", ".7"}) {
            bool show = false;
            for (const std::string& s : shown) {
                show = show || s == ending;
            }
            ShowGroup(row(ending), show);
        }
    };
    dui::Combo* interfaceList = FindCombo("DIO" + n + " interface");
    dui::Combo* reportList = FindCombo("DIO" + n + " reported methods");
    dui::Combo* protocolList = FindCombo("DIO" + n + " protocol");
    // Called after row .2 is shown, so the choice for the nested row is applied last. Only
    // interface index 3 shows it; without the list it stays as it was.
    const auto interfaceRow = [&] {
        if (interfaceList != nullptr) {
            ShowGroup(row(".2.1"), interfaceList->GetCurSel() == 3);
        }
    };

    switch (mode) {
        case 0:
        case 1:
            // A mode the lists have no item for (the terminal's own value) shows none of the
            // rows, as "Disabled" does: rows left from another mode would not fit the box, and
            // would be written with a mode they do not belong to.
            allHiddenExcept({});
            height = 60;
            break;
        case 2:
            ShowGroup(row(".1"), true);
            ShowGroup(row(".2"), true);
            interfaceRow();
            // Channel 1 has no row .3 in this mode, which is why its box below is 85 px high and
            // those of channels 2 and 3 are 110. With protocol index 1 the height is 160 for every
            // channel.
            ShowGroup(row(".3"), channel != 1);
            if (reportList != nullptr) {
                // Method 1 shows .3.1 and method 0 shows .3.2. Any other value, such as no
                // selection, hides both.
                const int method = reportList->GetCurSel();
                ShowGroup(row(".3.1"), method == 1);
                ShowGroup(row(".3.2"), method == 0);
            }
            if (protocolList != nullptr) {
                if (protocolList->GetCurSel() == 1) {
                    ShowGroup(row(".4"), true);
                    ShowGroup(row(".4.1"), true);
                    ShowGroup(row(".4.2"), false);
                    ShowGroup(row(".5"), true);
                    height = 160;
                } else {
                    for (const char* ending : {".4", ".4.1", ".4.2", ".5"}) {
                        ShowGroup(row(ending), false);
                    }
                    height = channel == 1 ? 85 : 110;
                }
            }
            ShowGroup(row(".6"), false);
            ShowGroup(row(".7"), false);
            break;
        case 3:
            ShowGroup(row(".1"), true);
            ShowGroup(row(".2"), true);
            interfaceRow();
            for (const char* ending : {".3", ".3.1", ".3.2"}) {
                ShowGroup(row(ending), false);
            }
            // Protocol index 1 opens all the .4 and .5 rows at 135 px. Otherwise channel 1 hides
            // them at 110 px, while channels 2 and 3 keep .4 with .4.2, at 110 and 85 px. Without
            // the list these rows stay unchanged and the box gets the starting 60 px.
            if (protocolList != nullptr) {
                if (protocolList->GetCurSel() == 1) {
                    for (const char* ending : {".4", ".4.1", ".4.2", ".5"}) {
                        ShowGroup(row(ending), true);
                    }
                    height = 135;
                } else if (channel == 1) {
                    for (const char* ending : {".4", ".4.1", ".4.2", ".5"}) {
                        ShowGroup(row(ending), false);
                    }
                    height = 110;
                } else {
                    ShowGroup(row(".4"), true);
                    ShowGroup(row(".4.1"), false);
                    ShowGroup(row(".4.2"), true);
                    ShowGroup(row(".5"), false);
                    height = channel == 2 ? 110 : 85;
                }
            }
            ShowGroup(row(".6"), false);
            ShowGroup(row(".7"), false);
            break;
        case 4:
            allHiddenExcept({".6"});
            height = 85;
            break;
        case 5:
            // Channel 3 also needs row .2 here, one more 25 px row, so 110 instead of 85. Its
            // nested row .2.1 stays hidden whatever the interface list says.
            if (channel == 3) {
                allHiddenExcept({".2", ".7"});
                height = 110;
            } else {
                allHiddenExcept({".7"});
                height = 85;
            }
            break;
        default:
            break;
    }
    SetGroupHeight(boxName, height);
}

void FormRules::IoSelection() {
    dui::Combo* selection = FindCombo("I/O selection");
    if (selection == nullptr) {
        return;
    }
    const int index = selection->GetCurSel();
    // While the list is hidden its selection has no meaning, so no channel is held back and all
    // three boxes return. The I/O tab is not touched in that case.
    if (!selection->IsVisible()) {
        for (const char* box : {"IO1GroupBox", "IO2GroupBox", "IO3GroupBox"}) {
            ShowGroup(box, true);
        }
        return;
    }
    // The chosen channel goes to activation and loses its box: index 1 hides box 2 and shows 1 and
    // 3. No selection shows all three. At most one box is hidden, so the tab always has something
    // to show.
    ShowGroup("IO1GroupBox", index != 0);
    ShowGroup("IO2GroupBox", index != 1);
    ShowGroup("IO3GroupBox", index != 2);
    ShowTab(IO_PAGE, true);
}

void FormRules::IoControl(int channel) {
    const std::string n = Channel(channel);
    dui::Combo* control = FindCombo("I/O" + n + " control");
    if (control == nullptr) {
        return;
    }
    const std::string box = "IO" + n + "GroupBox";
    // A hidden control list claims no channel, so the box is given back and the count for the tab
    // is skipped.
    if (!control->IsVisible()) {
        ShowGroup(box, true);
        return;
    }
    const int index = control->GetCurSel();
    // Indexes 0 to 5 hide the box; -1 and anything from 6 up show it. UpdateIoTab tests the same
    // range, so the two must be changed together.
    ShowGroup(box, !(index >= 0 && index <= 5));
    UpdateIoTab();
}

void FormRules::UpdateIoTab() {
    int taken = 0;
    for (const char* name : {"I/O1 control", "I/O2 control", "I/O3 control"}) {
        dui::Combo* list = FindCombo(name);
        // With one list missing the count would be incomplete, so the tab keeps its present state.
        if (list == nullptr) {
            return;
        }
        // A channel is taken exactly when its control rule hides its box: a list without a
        // selection (or with the terminal's own extra item) leaves the channel free, like "None".
        const int index = list->GetCurSel();
        if (index >= 0 && index <= 5 && list->GetText() != "None") {
            ++taken;
        }
    }
    // With two channels taken the third box still needs the tab. With all three taken the tab
    // goes, and ShowTab also clears the page flag, which keeps the page out of writing.
    ShowTab(IO_PAGE, taken != 3);
}

bool FormRules::IoMode(int channel) {
    const std::string n = Channel(channel);
    dui::Combo* mode = FindCombo("I/O" + n + " Mode");
    if (mode == nullptr) {
        return false;
    }
    const std::string box = "IO" + n + "GroupBox";
    // The false result ends the chain in HandleLayout: after a hidden channel 2 list, channel 1 is
    // not examined.
    if (!mode->IsVisible()) {
        ShowGroup(box, true);
        return false;
    }
    // Index 0 and no selection leave the channel its own box; 1 and above hide it.
    ShowGroup(box, mode->GetCurSel() <= 0);
    return true;
}

void FormRules::DataFormat(std::intptr_t channel) {
    const std::string n = std::to_string(channel);
    // The form fill selects the terminal's own format after it has shown the terminal's texts;
    // that selection must not erase them, or the next save would write empty texts. Any other
    // format empties the texts, which belong to the format they were written in.
    bool terminalFormat = false;
    if (channel >= 1 && channel <= 3) {
        const std::string key = DataFormatKey(static_cast<int>(channel));
        const dui::Combo* list = FindCombo(key);
        const ParamSpec* stored = context_.table.findRow(key);
        // Compares the selected index with the number at the start of the stored value. A stored
        // "2" with item 2 selected brings the stored texts back; item 0 selected empties them. An
        // empty stored value never counts as a match.
        terminalFormat = list != nullptr && stored != nullptr && !stored->value.empty() &&
                         list->GetCurSel() == LeadingNumber(stored->value);
    }
    for (const char* field : {" query command", " output control result", " high level information",
                              " low level information"}) {
        const std::string key = "DIO" + n + field;
        dui::Control* control = Find(key);
        if (control == nullptr) {
            continue;
        }
        const ParamSpec* stored = context_.table.findRow(key);
        // A field without a parameter row is emptied even when the format matches, since there is
        // no stored text to show.
        control->SetText(terminalFormat && stored != nullptr ? stored->value : std::string());
    }
}

void FormRules::LoraMode() {
    const dui::Control* mode = Find("LORA Mode");
    if (mode == nullptr) {
        return;
    }
    // Compares the displayed text, so it does not depend on the item's position. The layout row
    // accounts for the 25 px between 185 and 210.
    const bool transparent = mode->GetText() == "TRNS";
    ShowGroup("LoraLayout", transparent);
    SetGroupHeight("LoraGroupBox", transparent ? 210 : 185);
}

}  // namespace rules
