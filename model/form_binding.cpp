#include "model/form_binding.h"

#include <climits>
#include <cstdint>

#include "text/byte_text.h"

namespace {

// How a drop-down's selection and its value text correspond.
enum class Mapping {
    // The value is the item's index. This is also the default for a key that has no entry in
    // MAPPINGS.
    PLAIN_INDEX,
    ITEM_TEXT,
    // Filled by number but gathered by item text, so the text of item n has to be the number n +
    // 1.
    LORA_RATE,
    // Like the LoRa rate, but the first item stands for 11.
    ZIGBEE_CHANNEL,
    INDEX_PLUS_ONE,
    PROTOCOL,
    ACTIVATE_METHOD,
    DEVICE_MODEL,
    EXFUN,
    // Item 0 is 0 and the items after it start at 4: value 5 is item 2.
    NET_MODE,
    BINDING_CENTRE,
    WORK_MODE,
    WORK_MODE3,
    IO_MODE,
    // Has no value of its own: the selected item names the DIO row that is in work mode 4.
    IO_SELECTION,
    // Gathers as its index and also puts the matching DIO row into work mode 5, unless item 6 is
    // selected.
    IO_CONTROL,
};

// Keys have to match exactly, down to the two spaces in "Debugging  port"; a key spelled otherwise
// is treated as a plain index without notice. The map is built on the first call, and its views
// point at literals, so they stay valid.
Mapping MappingOf(std::string_view key) {
    static const std::map<std::string_view, Mapping, std::less<>> MAPPINGS = {
        {"DIO1 interface", Mapping::ITEM_TEXT},
        {"DIO2 interface", Mapping::ITEM_TEXT},
        {"DIO3 interface", Mapping::ITEM_TEXT},
        {"Transferprotocol", Mapping::ITEM_TEXT},
        {"Dtumanagetransferprotocol", Mapping::ITEM_TEXT},
        {"Serial Baudrate", Mapping::ITEM_TEXT},
        {"Serial 2 Baudrate", Mapping::ITEM_TEXT},
        {"RS485 Baudrate", Mapping::ITEM_TEXT},
        {"Serial port commu mode", Mapping::ITEM_TEXT},
        {"Serial 2 port commu mode", Mapping::ITEM_TEXT},
        {"RS485 port commu mode", Mapping::ITEM_TEXT},
        {"The PPP authentication", Mapping::ITEM_TEXT},
        {"LORA Mode", Mapping::ITEM_TEXT},
        {"LORA Rate", Mapping::LORA_RATE},
        {"ZigBee_RFchannel", Mapping::ZIGBEE_CHANNEL},
        {"ActivationInterface", Mapping::INDEX_PLUS_ONE},
        {"Debugging  port", Mapping::INDEX_PLUS_ONE},
        {"Protocolmodel", Mapping::PROTOCOL},
        {"ActivateMethod", Mapping::ACTIVATE_METHOD},
        {"DeviceModel", Mapping::DEVICE_MODEL},
        {"EXFUN", Mapping::EXFUN},
        {"net mode", Mapping::NET_MODE},
        {"A serial port binding center", Mapping::BINDING_CENTRE},
        {"A serial 2 port binding center", Mapping::BINDING_CENTRE},
        {"RS485 port binding center", Mapping::BINDING_CENTRE},
        {"DIO1 workmode", Mapping::WORK_MODE},
        {"DIO2 workmode", Mapping::WORK_MODE},
        {"DIO3 workmode", Mapping::WORK_MODE3},
        {"I/O1 Mode", Mapping::IO_MODE},
        {"I/O2 Mode", Mapping::IO_MODE},
        {"I/O selection", Mapping::IO_SELECTION},
        {"I/O1 control", Mapping::IO_CONTROL},
        {"I/O2 control", Mapping::IO_CONTROL},
        {"I/O3 control", Mapping::IO_CONTROL},
    };
    const auto found = MAPPINGS.find(key);
    return found == MAPPINGS.end() ? Mapping::PLAIN_INDEX : found->second;
}

// The position is the item's index. Only the fill uses these codes; the gather sends the item's
// text, so except for the custom item the texts in the list have to equal the codes.
constexpr std::array<std::string_view, 7> PROTOCOL_CODES = {"PROT",   "DCUDP",  "DCTCP", "TRNS",
                                                            "SMSCLI", "SMSSER", "CUST"};
// Used by position in both directions, so the order has to be that of the items in the list.
constexpr std::array<std::string_view, 6> ACTIVATE_CODES = {"AUTO", "SMSD", "CTRL",
                                                            "DATA", "MIXD", "DIO"};
// The position is the item's index. GatherValue computes the same numbers by shifting instead of
// reading them here, so a change to this list needs one there too.
constexpr std::array<int, 7> BINDING_CENTRES = {0, 1, 2, 4, 8, 16, 255};
constexpr std::array<std::string_view, 3> IO_SELECTION_ROWS = {"DIO1 workmode", "DIO2 workmode",
                                                               "DIO3 workmode"};

// What the fill does to a drop-down: leave the selection, or select an index (-1 clears).
struct FillAction {
    // False leaves the list alone, which differs from selecting -1, which clears it.
    bool select = false;
    int index = -1;
};
constexpr FillAction LEAVE{};
FillAction SelectItem(int index) {
    return {true, index};
}

// The match is exact and the first of equal items wins. Without a match the -1 clears the list,
// and FillCombo then sees that the value is not shown.
int FirstItemWithText(const FormView& view, std::string_view key, std::string_view text) {
    const int count = view.ComboCount(key);
    for (int i = 0; i < count; ++i) {
        if (view.ComboItemText(key, i) == text) {
            return i;
        }
    }
    return -1;
}

template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& codes, std::string_view value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (codes[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Item n of a list whose first item stands for `offset`, without overflowing near INT_MIN.
int Shifted(int number, int offset) {
    // The offset must not be negative, or the bound itself would overflow. Value 11 with offset 11
    // gives item 0, and INT_MIN stays INT_MIN.
    return number < INT_MIN + offset ? INT_MIN : number - offset;
}

// Only decides and changes nothing in the view. The index may lie outside the list; FillCombo
// checks what was really selected, and ItemTextOf checks the range.
FillAction ActionToFill(Mapping mapping, const ParameterTable& table, std::string_view key,
                        std::string_view value, const FormView& view) {
    const int number = LeadingNumber(value);
    switch (mapping) {
        case Mapping::PLAIN_INDEX:
        case Mapping::IO_CONTROL:
            return value.empty() ? LEAVE : SelectItem(number);
        case Mapping::ITEM_TEXT:
            return SelectItem(FirstItemWithText(view, key, value));
        case Mapping::LORA_RATE:
            return SelectItem(Shifted(number, 1));
        case Mapping::ZIGBEE_CHANNEL:
            return SelectItem(Shifted(number, 11));
        case Mapping::INDEX_PLUS_ONE:
            return SelectItem(Shifted(number, 1));
        case Mapping::PROTOCOL: {
            FillAction action = SelectItem(FirstItemWithText(view, key, value));
            // A code overrides the text match, so "CUST" selects item 6 in whatever language that
            // item is labelled.
            if (const int code = IndexOf(PROTOCOL_CODES, value); code >= 0) {
                action = SelectItem(code);
            } else if (value == "-1") {
                action = SelectItem(-1);
            }
            return action;
        }
        case Mapping::ACTIVATE_METHOD:
            if (const int code = IndexOf(ACTIVATE_CODES, value); code >= 0) {
                return SelectItem(code);
            }
            // An unknown value leaves the old selection standing for the moment; FillCombo then
            // finds that it does not gather back as the value and adds an item for it.
            return value == "-1" ? SelectItem(-1) : LEAVE;
        case Mapping::DEVICE_MODEL:
            if (value == "CLI") {
                return SelectItem(0);
            }
            if (value == "SVR") {
                return SelectItem(1);
            }
            return value == "-1" ? SelectItem(-1) : LEAVE;
        case Mapping::EXFUN:
            if (number == 0) {
                return SelectItem(0);
            }
            return number == 3 ? SelectItem(1) : LEAVE;
        case Mapping::NET_MODE:
            if (number == 0) {
                return SelectItem(0);
            }
            // The values 1 to 3 have no item; 4 is item 1 and 6 is item 3.
            return number > 3 ? SelectItem(number - 3) : LEAVE;
        case Mapping::BINDING_CENTRE:
            for (std::size_t i = 0; i < BINDING_CENTRES.size(); ++i) {
                if (BINDING_CENTRES[i] == number) {
                    return SelectItem(static_cast<int>(i));
                }
            }
            return LEAVE;
        case Mapping::WORK_MODE:
            // Both show as the first item, which gathers as "0". That mismatch is what makes
            // FillCombo add the terminal's own item instead.
            if (number == 4 || number == 5) {
                return SelectItem(0);
            }
            return SelectItem(number == 6 ? 4 : number);
        case Mapping::WORK_MODE3:
            // This list is given two items only, so mode 6 is item 1 here, where WORK_MODE has it
            // at item 4.
            return SelectItem(number == 6 ? 1 : 0);
        case Mapping::IO_MODE:
            if (number == 4) {
                return SelectItem(1);
            }
            return SelectItem(number == 5 ? 2 : 0);
        case Mapping::IO_SELECTION:
            for (std::size_t i = 0; i < IO_SELECTION_ROWS.size(); ++i) {
                // Reads the other rows from the table and not from the form, so it does not matter
                // in which order the rows are filled. The first row in mode 4 wins.
                const ParamSpec* mode = table.findRow(IO_SELECTION_ROWS[i]);
                if (mode != nullptr && mode->value == "4") {
                    return SelectItem(static_cast<int>(i));
                }
            }
            // Keeping an earlier selection would make the next gather set a work mode the
            // terminal does not have.
            return SelectItem(-1);
    }
    return LEAVE;
}

// Goes by text because the same mode sits at different positions in the WORK_MODE and WORK_MODE3
// lists. An unknown text counts as "0", so GatherCombo has to recognise the terminal's own item
// before it comes here.
std::string WorkModeValue(std::string_view text, const BindingTexts& texts) {
    static constexpr std::array<std::string_view, 5> VALUES = {"0", "1", "2", "3", "6"};
    if (text.empty()) {
        return "0";
    }
    for (std::size_t i = 0; i < VALUES.size(); ++i) {
        if (text == texts.workModes[i]) {
            return std::string(VALUES[i]);
        }
    }
    return "0";
}

// The value a drop-down gathers as by its mapping; nullopt where the mapping asks for no job.
// The derived work-mode writes are not part of it.
std::optional<std::string> GatherValue(Mapping mapping, std::string_view key, int selection,
                                       const FormView& view, const BindingTexts& texts) {
    // This is the text of the current selection, so `selection` has to be the index the list shows
    // now. For an item that is not selected, ItemTextOf works from that item's text instead.
    const std::string text = view.ComboText(key);
    switch (mapping) {
        case Mapping::PLAIN_INDEX:
        case Mapping::IO_CONTROL:
            if (selection < 0) {
                return std::nullopt;
            }
            return std::to_string(selection);
        case Mapping::ITEM_TEXT:
        case Mapping::LORA_RATE:
        case Mapping::ZIGBEE_CHANNEL:
            return text;
        case Mapping::INDEX_PLUS_ONE:
            if (selection < 0) {
                return std::nullopt;
            }
            // The sum is made in long long, so that the largest int does not overflow.
            return std::to_string(selection + 1LL);
        case Mapping::PROTOCOL:
            if (text == texts.customProtocol) {
                return "CUST";
            }
            return text;
        case Mapping::ACTIVATE_METHOD:
            if (selection >= 0 && selection < static_cast<int>(ACTIVATE_CODES.size())) {
                return std::string(ACTIVATE_CODES[selection]);
            }
            // No selection gathers as an empty value, which is written if the terminal holds
            // something else.
            return "";
        case Mapping::DEVICE_MODEL:
            if (selection == 0) {
                return "CLI";
            }
            // No selection gathers as "-1", the value for which the fill clears the list.
            return selection == 1 ? "SVR" : "-1";
        case Mapping::EXFUN:
            if (selection < 0) {
                return std::nullopt;
            }
            return selection == 1 ? "3" : std::to_string(selection);
        case Mapping::NET_MODE:
            if (selection < 0) {
                return std::nullopt;
            }
            return selection == 0 ? "0" : std::to_string(selection + 3LL);
        case Mapping::BINDING_CENTRE:
            if (selection < 0) {
                return std::nullopt;
            }
            if (selection == 0) {
                return "0";
            }
            if (selection == 6) {
                return "255";
            }
            // Only items 1 to 5 reach here in a skin with seven items.
            if (selection > 31) {
                return std::nullopt;
            }
            // Item 1 is 1, item 3 is 1 << 2 = 4 and item 5 is 16.
            return std::to_string(1ULL << (selection - 1));
        case Mapping::WORK_MODE:
        case Mapping::WORK_MODE3:
            return WorkModeValue(text, texts);
        case Mapping::IO_MODE:
            // The fill shows item 0 for each number other than 4 and 5, so item 0 cannot say which
            // value is meant and asks for no write.
            if (selection <= 0) {
                return std::nullopt;
            }
            return std::to_string(selection + 3LL);
        case Mapping::IO_SELECTION:
            return std::nullopt;
    }
    return std::nullopt;
}

// Whether the drop-down, as it stands, gathers back without writing anything but `value`.
bool ShowsValue(const std::optional<std::string>& gathered, int selection, std::string_view value) {
    // The comparison is by text, so the same number written another way, such as "07" against "7",
    // does not count as shown.
    if (gathered) {
        return *gathered == value;
    }
    // No job: fine while the list shows something or there is nothing to show.
    return selection >= 0 || value.empty();
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty match would never run out.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Rows of kind LINE with other keys are neither filled nor gathered. The keys here have to be
// those that ChannelToggles knows.
bool IsChannelRow(std::string_view key) {
    return key == "EL transmit channel" || key == "EL transmit channel_Z" ||
           key == "EL transmit channel_G";
}

// Bits 0, 1, 4 and 5, in the order of the names from ChannelToggles. With the carried bits they
// make up 0xFF, so a rebuilt mask lies between 0 and 255.
constexpr std::array<unsigned, 4> CHANNEL_BITS = {1U, 2U, 16U, 32U};
// Bits 2, 3, 6 and 7 have no toggle; they keep the terminal's setting.
constexpr std::uint64_t CARRIED_BITS = 0xCC;

}  // namespace

// Does not check the value: a line break in it would end the command early, which is why
// enqueueIfChanged refuses such values before they are queued.
std::string WriteCommandText(const WriteRequest& request) {
    std::string text = request.command;
    text += '=';
    text += request.value;
    text += "\r\n";
    return text;
}

// The state lives in the image's name. "disable" does not contain "enable", so one search tells
// the two apart.
bool IsToggleImageOn(std::string_view image) {
    return image.find("enable") != std::string_view::npos;
}

// A name with neither word comes back unchanged, and such a toggle reads as off.
std::string ToggleImage(std::string_view image, bool on) {
    return on ? ReplaceAll(std::string(image), "disable", "enable")
              : ReplaceAll(std::string(image), "enable", "disable");
}

// A toggle the form lacks also reads as off; callers that need the difference ask for the image
// first.
bool IsToggleOn(const FormView& view, std::string_view name) {
    const std::optional<std::string> image = view.BkImage(name);
    return image && IsToggleImageOn(*image);
}

void SetToggle(FormView& view, std::string_view name, bool on) {
    const std::optional<std::string> image = view.BkImage(name);
    if (!image) {
        return;
    }
    view.SetBkImage(name, ToggleImage(*image, on));
}

// Position i here belongs to bit i of CHANNEL_BITS and to slot i of the remembered fill, so the
// order must not change alone. An unknown key gives four empty names.
std::array<std::string_view, 4> ChannelToggles(std::string_view key) {
    if (key == "EL transmit channel") {
        return {"Lora2COM", "COM2Lora", "Lora2GPRS", "GPRS2Lora"};
    }
    if (key == "EL transmit channel_Z") {
        return {"Zigbee2COM", "COM2Zigbee", "Zigbee2GPRS", "GPRS2Zigbee"};
    }
    if (key == "EL transmit channel_G") {
        return {"GPS2COM", "COM2GPS", "GPS2GPRS", "GPRS2GPS"};
    }
    return {};
}

// With the mark "(device)", value "9" reads "9 (device)". In a work-mode list, value "4" also gets
// the activation text in front.
std::string TerminalValueItemText(const BindingTexts& texts, std::string_view key,
                                  std::string_view value) {
    std::string text;
    const Mapping mapping = MappingOf(key);
    const int number = LeadingNumber(value);
    // The lists have no item for the activation modes, and "Disabled", which the channel is for
    // I/O work, would be written as 0 and end the activation. The item says both, and gathers
    // back as the terminal's value.
    if ((mapping == Mapping::WORK_MODE || mapping == Mapping::WORK_MODE3) &&
        (number == 4 || number == 5) && !texts.activationWorkMode.empty()) {
        text = texts.activationWorkMode + " ";
    }
    text += value;
    if (!texts.terminalValueMark.empty()) {
        text += " " + texts.terminalValueMark;
    }
    return text;
}

std::string RefusedWriteLogLine(std::string_view key, std::string_view reason) {
    std::string line(key);
    line += ": ";
    line += reason;
    line += "\r\n";
    return line;
}

int ExtensionPageOf(std::string_view deviceType) {
    if (deviceType.find("-L") != std::string_view::npos) {
        return 7;
    }
    if (deviceType.find("-Z") != std::string_view::npos) {
        return 8;
    }
    if (deviceType.find("M8q27") != std::string_view::npos) {
        return 9;
    }
    return -1;
}

void FormBinding::fillForm(const ParameterTable& table, FormView& view, FormBindingHost& host) {
    for (const int page : {7, 8, 9}) {
        host.SetPageEnabled(page, false);
    }
    if (const ParamSpec* type = table.findRow("Device Type")) {
        if (const int page = ExtensionPageOf(type->value); page >= 0) {
            host.SetPageEnabled(page, true);
        }
    }
    host.LayoutTabStrip(0);

    for (const auto& [key, row] : table) {
        switch (row.kind) {
            case FieldKind::COMBOBOX:
                FillCombo(table, key, row, view);
                break;
            case FieldKind::EDIT:
                view.SetEditText(key, row.value);
                break;
            case FieldKind::LINE:
                if (IsChannelRow(key)) {
                    FillChannel(key, row, view);
                }
                break;
        }
    }
    filled_ = true;

    host.PostLayout(ACTIVATION_METHOD, 0);
    host.PostLayout(LORA_MODE, 0);
}

// Selects by the mapping, then tests the result by gathering it back. If that does not give the
// terminal's value, an item holding the value is added and selected, so showing a value the list
// does not know cannot turn into a write of something else.
void FormBinding::FillCombo(const ParameterTable& table, std::string_view key, const ParamSpec& row,
                            FormView& view) {
    if (!view.ComboSelection(key)) {
        return;
    }
    ComboFill& fill = combos_[std::string(key)];
    // The terminal's own item of the last fill goes first, so the lists keep the skin's items.
    if (fill.ownItem >= 0 && view.ComboItemText(key, fill.ownItem) == fill.ownItemText) {
        // The text is compared as well as the index, since the index alone could by now belong to
        // another item.
        view.RemoveComboItem(key, fill.ownItem);
    }
    // The record is reset after the removal, which still needed the old index and text.
    fill = ComboFill{};
    fill.value = row.value;

    const Mapping mapping = MappingOf(key);
    if (const FillAction action = ActionToFill(mapping, table, key, row.value, view);
        action.select) {
        view.SelectComboItem(key, action.index);
    }
    // Asked of the view again, because the index from the mapping may lie outside the list.
    const int selection = view.ComboSelection(key).value_or(-1);
    if (mapping == Mapping::IO_SELECTION ||
        ShowsValue(GatherValue(mapping, key, selection, view, texts_), selection, row.value)) {
        return;
    }
    // An empty value is best shown by no selection, where that gathers back as nothing else.
    if (row.value.empty() && view.SelectComboItem(key, -1) &&
        ShowsValue(GatherValue(mapping, key, -1, view, texts_), -1, row.value)) {
        return;
    }
    fill.ownItemText = TerminalValueItemText(texts_, key, row.value);
    fill.ownItem = view.AddComboItem(key, fill.ownItemText);
    // A negative index means that no item was added, and the gather then goes by the mapping.
    if (fill.ownItem >= 0) {
        view.SelectComboItem(key, fill.ownItem);
    }
}

void FormBinding::FillChannel(std::string_view key, const ParamSpec& row, FormView& view) {
    const auto toggles = ChannelToggles(key);
    const unsigned number = static_cast<unsigned>(LeadingNumber(row.value));
    const bool gps = key == "EL transmit channel_G";
    ChannelFill& fill = channels_[std::string(key)];
    fill = ChannelFill{};
    fill.value = row.value;
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        // The GPS row shows only its bits 0 and 4.
        fill.setByFill[i] = !gps || i == 0 || i == 2;
        // Value 18 is 2 + 16, which turns on the second and third toggles. In the GPS row the
        // third is set, while the second is left as it was.
        if (fill.setByFill[i]) {
            SetToggle(view, toggles[i], (number & CHANNEL_BITS[i]) != 0);
        }
        // Read back from the view instead of taken from the bits, so the gather compares like with
        // like. A toggle the form lacks stays empty, which is different from off.
        if (view.BkImage(toggles[i])) {
            fill.toggles[i] = IsToggleOn(view, toggles[i]);
        }
    }
}

namespace {

// Reports the writes a hidden row would ask for as skipped, and asks the real host the rest.
// Only the row's own write counts: the work-mode writes that follow a hidden list are not
// differences of the form.
class SkipRecorder final : public FormBindingHost {
public:
    SkipRecorder(FormBindingHost& host, std::string_view key, SkipReason reason)
        : host_(host), key_(key), reason_(reason) {}
    bool IsPageEnabled(int page) const override { return host_.IsPageEnabled(page); }
    void SetPageEnabled(int /*page*/, bool /*enabled*/) override {}
    void LayoutTabStrip(int /*mode*/) override {}
    void PostLayout(int /*ruleCode*/, int /*param*/) override {}
    // Nothing is queued for a skipped row; its difference is reported with the value the form
    // would have sent.
    void QueueWrite(const WriteRequest& request) override {
        if (request.key == key_) {
            host_.SkipWrite(SkippedWrite{request.key, request.value, reason_});
        }
    }
    void AppendLog(const std::string& /*line*/) override {}
    // The reason is replaced, so a value with a line break in a hidden row is reported as hidden
    // and not as unsendable.
    void SkipWrite(const SkippedWrite& skipped) override {
        if (skipped.key == key_) {
            host_.SkipWrite(SkippedWrite{skipped.key, skipped.value, reason_});
        }
    }

private:
    // The host and the key are borrowed, so a recorder must not outlive the GatherRow call it is
    // made for.
    FormBindingHost& host_;
    std::string_view key_;
    SkipReason reason_;
};

}  // namespace

// False means that no fill has finished yet; true does not say that something was written.
bool FormBinding::gatherChanges(const ParameterTable& table, const FormView& view,
                                FormBindingHost& host, const KeySet* onlyKeys) const {
    if (!filled_) {
        return false;
    }
    for (const auto& [key, row] : table) {
        if (onlyKeys != nullptr && !onlyKeys->contains(key)) {
            continue;
        }
        // The page is tested before the row, so a hidden row on a disabled page is reported with
        // the page as the reason.
        if (!host.IsPageEnabled(row.page)) {
            SkipRecorder skips(host, key, SkipReason::PAGE_NOT_USED);
            GatherRow(table, key, row, view, skips);
        } else if (!row.active) {
            SkipRecorder skips(host, key, SkipReason::HIDDEN_BY_WORK_MODE);
            GatherRow(table, key, row, view, skips);
        } else {
            GatherRow(table, key, row, view, host);
        }
    }
    return true;
}

void FormBinding::GatherRow(const ParameterTable& table, std::string_view key, const ParamSpec& row,
                            const FormView& view, FormBindingHost& host) const {
    switch (row.kind) {
        case FieldKind::COMBOBOX:
            GatherCombo(table, key, row, view, host);
            break;
        case FieldKind::EDIT:
            // A field the form lacks gives no text, which is not the same as an empty text: the
            // first is passed over, the second can be written.
            if (const std::optional<std::string> text = view.EditText(key)) {
                enqueueIfChanged(key, row, *text, host);
            }
            break;
        case FieldKind::LINE:
            if (IsChannelRow(key)) {
                GatherChannel(key, row, view, host);
            }
            break;
    }
}

void FormBinding::GatherCombo(const ParameterTable& table, std::string_view key,
                              const ParamSpec& row, const FormView& view,
                              FormBindingHost& host) const {
    const std::optional<int> selection = view.ComboSelection(key);
    if (!selection) {
        return;
    }
    const Mapping mapping = MappingOf(key);
    if (const auto fill = combos_.find(key);
        fill != combos_.end() && fill->second.ownItem >= 0 && *selection == fill->second.ownItem &&
        view.ComboItemText(key, *selection) == fill->second.ownItemText) {
        // The terminal's own value, as filled; no work mode follows from it.
        enqueueIfChanged(key, row, fill->second.value, host);
        return;
    }
    if (mapping == Mapping::IO_SELECTION) {
        if (*selection >= 0 && *selection < static_cast<int>(IO_SELECTION_ROWS.size())) {
            // Selecting the second item asks for work mode 4 in "DIO2 workmode".
            EnqueueDerived(table, view, key, IO_SELECTION_ROWS[*selection], "4", host);
        }
        return;
    }
    const std::optional<std::string> value = GatherValue(mapping, key, *selection, view, texts_);
    if (!value) {
        return;
    }
    enqueueIfChanged(key, row, *value, host);
    // The work mode is asked for even when the control's own value has not changed; EnqueueDerived
    // drops it if the terminal already has mode 5.
    if (mapping == Mapping::IO_CONTROL && *selection != 6) {
        // "I/O1 control" sets "DIO1 workmode", and so on.
        const std::string modeKey = std::string("DIO") + key[3] + " workmode";
        EnqueueDerived(table, view, key, modeKey, "5", host);
    }
}

void FormBinding::GatherChannel(std::string_view key, const ParamSpec& row, const FormView& view,
                                FormBindingHost& host) const {
    const auto toggles = ChannelToggles(key);
    std::array<std::optional<bool>, 4> now;
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        if (view.BkImage(toggles[i])) {
            now[i] = IsToggleOn(view, toggles[i]);
        }
    }
    const auto fill = channels_.find(key);
    // With no toggle touched, the filled text goes back as it was, so a value written in an
    // unusual way or with higher bits is not rewritten.
    if (fill != channels_.end() && fill->second.toggles == now) {
        enqueueIfChanged(key, row, fill->second.value, host);
        return;
    }
    // Bits that the form does not show (no toggle, or a toggle the fill left alone and the
    // technician has not touched) keep the filled value's setting.
    const std::string& base = fill != channels_.end() ? fill->second.value : row.value;
    const auto baseNumber =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(LeadingNumber(base)));
    // Value 5 with the third toggle switched on: bit 2 is carried as 4, the first toggle adds 1
    // and the third 16, which gives 21.
    std::uint64_t mask = baseNumber & CARRIED_BITS;
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        // A toggle counts if the fill set it or if it has changed since. Otherwise its picture
        // says nothing about the terminal, and the bit comes from the filled value.
        const bool shown = now[i] && (fill == channels_.end() || fill->second.setByFill[i] ||
                                      fill->second.toggles[i] != now[i]);
        const bool on = shown ? *now[i] : (baseNumber & CHANNEL_BITS[i]) != 0;
        if (on) {
            mask |= CHANNEL_BITS[i];
        }
    }
    enqueueIfChanged(key, row, std::to_string(mask), host);
}

namespace {

// Hands the writes of a derived row to the host as derived.
class DerivedMarker final : public FormBindingHost {
public:
    // Everything but QueueWrite is passed on unchanged, so a refused value is logged and skipped
    // as for an ordinary row.
    explicit DerivedMarker(FormBindingHost& host) : host_(host) {}
    bool IsPageEnabled(int page) const override { return host_.IsPageEnabled(page); }
    void SetPageEnabled(int page, bool enabled) override { host_.SetPageEnabled(page, enabled); }
    void LayoutTabStrip(int mode) override { host_.LayoutTabStrip(mode); }
    void PostLayout(int ruleCode, int param) override { host_.PostLayout(ruleCode, param); }
    void QueueWrite(const WriteRequest& request) override { host_.QueueDerivedWrite(request); }
    void AppendLog(const std::string& line) override { host_.AppendLog(line); }
    void SkipWrite(const SkippedWrite& skipped) override { host_.SkipWrite(skipped); }

private:
    FormBindingHost& host_;
};

}  // namespace

// `source` is the list that implies the work mode, and `key` is the work-mode row to be written.
void FormBinding::EnqueueDerived(const ParameterTable& table, const FormView& view,
                                 std::string_view source, std::string_view key,
                                 std::string_view value, FormBindingHost& host) const {
    // A list the rules left hidden still holds the terminal's value, which says nothing about
    // the work mode; and a work mode on a disabled I/O page is not written, like every other
    // parameter there.
    if (!view.IsShown(source)) {
        return;
    }
    if (const ParamSpec* row = table.findRow(key);
        row != nullptr && host.IsPageEnabled(row->page)) {
        DerivedMarker marker(host);
        // The comparison is with the table's value, so a terminal already in that work mode gets
        // no write.
        enqueueIfChanged(key, *row, value, marker);
    }
}

// Answers for a value that need not be the one shown, and leaves the selection as it is.
std::optional<std::string> FormBinding::ItemTextOf(const ParameterTable& table,
                                                   std::string_view key, std::string_view value,
                                                   const FormView& view) const {
    const ParamSpec* row = table.findRow(key);
    if (row == nullptr || row->kind != FieldKind::COMBOBOX || !view.ComboSelection(key)) {
        return std::nullopt;
    }
    const Mapping mapping = MappingOf(key);
    if (mapping == Mapping::IO_SELECTION) {
        return std::nullopt;
    }
    const FillAction action = ActionToFill(mapping, table, key, value, view);
    if (!action.select || action.index < 0 || action.index >= view.ComboCount(key)) {
        return std::nullopt;
    }
    // Only an item that gathers back as the value stands for it (work mode 4 shows as the
    // first item, which is work mode 0).
    std::string text = view.ComboItemText(key, action.index);
    std::optional<std::string> gathered;
    // The mappings that gather by text are worked out from this item's text, since GatherValue
    // would read the text of the selected item. The others go by index and can use it.
    switch (mapping) {
        case Mapping::ITEM_TEXT:
        case Mapping::LORA_RATE:
        case Mapping::ZIGBEE_CHANNEL:
            gathered = text;
            break;
        case Mapping::PROTOCOL:
            gathered = text == texts_.customProtocol ? std::string("CUST") : text;
            break;
        case Mapping::WORK_MODE:
        case Mapping::WORK_MODE3:
            gathered = WorkModeValue(text, texts_);
            break;
        default:
            gathered = GatherValue(mapping, key, action.index, view, texts_);
            break;
    }
    // An I/O mode of "0" leads to item 0, which gathers nothing, so no item text stands for it.
    if (!gathered || *gathered != value) {
        return std::nullopt;
    }
    return text;
}

void FormBinding::enqueueIfChanged(std::string_view key, const ParamSpec& row,
                                   std::string_view value, FormBindingHost& host) const {
    // This comes before the line check, so a terminal's own value that holds a line break is not
    // reported while it is unchanged. A row without a command cannot be written and is passed over
    // silently.
    if (value == row.value || row.command.empty()) {
        return;
    }
    if (!IsSingleLine(value)) {
        host.AppendLog(RefusedWriteLogLine(key, texts_.refusedValue));
        host.SkipWrite(
            SkippedWrite{std::string(key), std::string(value), SkipReason::UNSENDABLE_VALUE});
        return;
    }
    host.QueueWrite(WriteRequest{std::string(key), row.command, std::string(value)});
}
