#include "model/form_binding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "memory_form.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"

// GoogleTest finds this function through the namespace of WriteRequest, so it has to stay outside
// the unnamed namespace below. It makes a failed comparison of writes readable.
void PrintTo(const WriteRequest& write, std::ostream* out) {
    *out << "{" << write.key << ", " << write.command << ", '" << write.value << "'}";
}

namespace {

// It differs from -1, which means that nothing is selected, and from every item index.
constexpr int OWN = -2;  // the extra item that shows the terminal's own value

// Binary mode keeps line ends and non-text bytes as they are in the file. A file that cannot be
// opened is reported as a failure and read as an empty string.
std::string ReadTestFile(const std::string& name) {
    std::ifstream in(std::string(M3Q_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FormBindingTest : public ::testing::Test {
protected:
    // Writes straight into the row without going through the parser, so a test can store text that
    // no listing would give. The assertion leaves only this helper; the calling test runs on.
    void SetValue(const std::string& key, const std::string& value) {
        ParamSpec* row = table_.findRow(key);
        ASSERT_NE(row, nullptr) << key;
        row->value = value;
    }
    void Fill() { binding_.fillForm(table_, form_, host_); }
    // Empties the recorded writes first, so each result belongs to one gather. The host's log is
    // not emptied here. The expectation also requires an earlier fill, as the gather returns false
    // without one.
    std::vector<WriteRequest> Gather() {
        host_.writes.clear();
        EXPECT_TRUE(binding_.gatherChanges(table_, form_, host_));
        return host_.writes;
    }
    // Keeps the writes for one key, in order, because controls other than the one under test may
    // give writes in the same gather.
    std::vector<WriteRequest> WritesFor(const std::string& key) {
        std::vector<WriteRequest> found;
        for (const WriteRequest& write : Gather()) {
            if (write.key == key) {
                found.push_back(write);
            }
        }
        return found;
    }
    // The fallback -9 marks a missing list, so that it is not mistaken for -1, an empty selection.
    int Selection(const std::string& key) const { return form_.ComboSelection(key).value_or(-9); }
    // Returns OWN only if the selected item has the text built for the row's present value and is
    // also the last one; otherwise the plain index is returned. The list and the row must both
    // exist, as neither pointer is checked.
    int ShownSelection(const std::string& key) const {
        const MemoryForm::Combo* combo = form_.FindCombo(key);
        const std::string own = TerminalValueItemText(texts_, key, table_.findRow(key)->value);
        // The test for a negative selection comes first because -1 must not be used as an index.
        if (combo->selection >= 0 && combo->items[combo->selection] == own &&
            combo->selection == static_cast<int>(combo->items.size()) - 1) {
            return OWN;
        }
        return combo->selection;
    }

    // Members are built in the order of declaration, and both the form and the binding take these
    // texts, so this one has to stay ahead of them.
    BindingTexts texts_ = TestTexts();
    ParameterTable table_ = MakeTerminalParameterTable();
    MemoryForm form_ = MakeTerminalForm(texts_);
    RecordingHost host_;
    FormBinding binding_{texts_};
};

TEST_F(FormBindingTest, DeviceTypeEnablesAtMostOneExtensionPage) {
    struct Case {
        const char* type;
        std::optional<int> page;
    };
    // The cases fix an order of precedence: "M8q27-Z-L" gives page 7, so -L wins over the other
    // two, and "X-Z M8q27" gives page 8, so -Z wins over M8q27. Letter case counts, as "m8Q27-l"
    // enables none.
    for (const Case& c : std::vector<Case>{{"M3Q27-L", 7},
                                           {"M3Q27-Z", 8},
                                           {"M8q27", 9},
                                           {"M8q27-Z-L", 7},
                                           {"X-Z M8q27", 8},
                                           {"", std::nullopt},
                                           {"M3Q27", std::nullopt},
                                           {"m8Q27-l", std::nullopt}}) {
        SCOPED_TRACE(c.type);
        // All pages start enabled, so the fill has to switch off the ones that do not fit; pages
        // left on by the previous case cannot hide a mistake.
        host_.pages.fill(true);
        SetValue("Device Type", c.type);
        Fill();
        for (const int page : {7, 8, 9}) {
            // An empty optional equals no page number, so those cases expect all three pages to be
            // off.
            EXPECT_EQ(host_.pages[page], c.page == page) << page;
        }
        EXPECT_TRUE(host_.pages[0] && host_.pages[6] && host_.pages[10]);
    }
}

TEST_F(FormBindingTest, FillLaysOutTheTabStripThenPostsLayoutCodesOneAndSeventeen) {
    Fill();
    // The whole list is compared, so a further event or a different order fails as well.
    EXPECT_EQ(host_.events, (std::vector<std::string>{"tabstrip 0", "layout 1 0", "layout 17 0"}));
}

TEST_F(FormBindingTest, FillSetsEditTextsAlsoWhenEmpty) {
    // The old text has to go even though the row is empty. If it stayed, the next gather would
    // take it for an edit and write it.
    form_.SetEditText("Server's Ip", "old");
    SetValue("Server's Port", "5001");
    Fill();
    EXPECT_EQ(form_.EditText("Server's Ip"), "");
    EXPECT_EQ(form_.EditText("Server's Port"), "5001");
}

TEST_F(FormBindingTest, FillMapsEachDropDownValueToItsSelection) {
    struct Case {
        const char* key;
        const char* value;
        int before;  // the selection before the fill
        int shown;   // an item index, -1 for none, OWN for the terminal's own item
    };
    // Items map to values by list, not always by number. LORA Rate "3" is item 2, and ZigBee
    // channel 26 is item 15 because the list starts at 11. DIO1 has items for 0, 2 and 6 but none
    // for 4, which therefore gets the terminal's own item. Text must match exactly: " 1" is not 1.
    // DeviceModel "-1" shows no selection because that is how an empty selection is gathered, and
    // I/O1 Mode falls back to item 0, which gathers as no job.
    const std::vector<Case> cases = {
        {"GPS work mode", "2", -1, 2},
        {"GPS work mode", "", 1, -1},  // keeping item 1 would write "1"
        {"GPS work mode", "9", -1, OWN},
        {"GPS work mode", "abc", -1, OWN},
        {"GPS work mode", " 1", -1, OWN},
        {"Serial Baudrate", "115200", -1, 7},
        {"Serial Baudrate", "115201", 3, OWN},
        {"Serial Baudrate", "", 3, -1},
        {"The PPP authentication", "CHAP", -1, 1},
        {"LORA Rate", "3", -1, 2},
        {"LORA Rate", "0", 4, OWN},
        {"LORA Rate", "11", -1, OWN},
        {"LORA Rate", "", 4, -1},
        {"ZigBee_RFchannel", "26", -1, 15},
        {"ZigBee_RFchannel", "11", -1, 0},
        {"ZigBee_RFchannel", "10", -1, OWN},
        {"ActivationInterface", "1", -1, 0},
        {"Debugging  port", "3", -1, 2},
        {"ActivationInterface", "0", 1, OWN},
        {"Protocolmodel", "CUST", -1, 6},
        {"Protocolmodel", "TRNS", -1, 3},
        {"Protocolmodel", "PROT", 5, 0},
        {"Protocolmodel", "-1", 2, OWN},
        {"Protocolmodel", "自定义", -1, OWN},  // the item text would gather as "CUST"
        {"ActivateMethod", "AUTO", -1, 0},
        {"ActivateMethod", "DIO", -1, 5},
        {"ActivateMethod", "", -1, -1},
        {"ActivateMethod", "-1", 3, OWN},
        {"ActivateMethod", "XXXX", 3, OWN},
        {"DeviceModel", "CLI", -1, 0},
        {"DeviceModel", "SVR", -1, 1},
        {"DeviceModel", "-1", 1, -1},
        {"DeviceModel", "X", -1, OWN},
        {"EXFUN", "0", -1, 0},
        {"EXFUN", "3", -1, 1},
        {"EXFUN", "7", -1, OWN},
        {"EXFUN", "7", 1, OWN},
        {"EXFUN", "", 1, -1},
        {"net mode", "0", -1, 0},
        {"net mode", "4", -1, 1},
        {"net mode", "6", -1, 3},
        {"net mode", "2", 1, OWN},
        {"net mode", "7", -1, OWN},
        {"A serial port binding center", "0", -1, 0},
        {"A serial port binding center", "16", -1, 5},
        {"A serial 2 port binding center", "255", -1, 6},
        {"RS485 port binding center", "4", -1, 3},
        {"A serial port binding center", "3", 2, OWN},
        {"DIO1 workmode", "0", -1, 0},
        {"DIO1 workmode", "2", -1, 2},
        {"DIO2 workmode", "6", -1, 4},
        {"DIO1 workmode", "4", -1, OWN},
        {"DIO2 workmode", "5", -1, OWN},
        {"DIO3 workmode", "6", -1, 1},
        {"DIO3 workmode", "0", 1, 0},
        {"DIO3 workmode", "3", -1, OWN},
        {"I/O1 Mode", "4", -1, 1},
        {"I/O2 Mode", "5", -1, 2},
        {"I/O1 Mode", "0", 2, 0},
        {"I/O1 Mode", "abc", 2, 0},
        {"I/O1 control", "2", -1, 2},
        {"I/O3 control", "6", -1, 6},
        {"LCP ECHO", "1", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.value + "'");
        // A selection left from before the fill shows whether the fill really replaces or clears
        // it.
        form_.SelectComboItem(c.key, c.before);
        SetValue(c.key, c.value);
        Fill();
        EXPECT_EQ(ShownSelection(c.key), c.shown);
        // Whatever the list shows after the fill, gathering it untouched must ask for no write.
        EXPECT_TRUE(WritesFor(c.key).empty());
    }
}

TEST_F(FormBindingTest, GatherMapsEachSelectionToItsValue) {
    struct Case {
        const char* key;
        int selection;
        std::optional<std::string> value;  // nullopt: no job
    };
    // An empty selection has no common meaning: Serial Baudrate, Protocolmodel and ActivateMethod
    // give empty text, DeviceModel gives "-1", a DIO work mode gives "0", and the other lists
    // tried here give no job. The same index can also differ between channels: item 1 is "1" for
    // DIO1 but "6" for DIO3.
    const std::vector<Case> cases = {
        {"GPS work mode", -1, std::nullopt},
        {"GPS work mode", 2, "2"},
        {"Serial Baudrate", 7, "115200"},
        {"Serial Baudrate", -1, ""},
        {"RS485 port commu mode", 5, "8N2"},
        {"LORA Rate", 2, "3"},
        {"ZigBee_RFchannel", 0, "11"},
        {"ActivationInterface", -1, std::nullopt},
        {"ActivationInterface", 0, "1"},
        {"Debugging  port", 2, "3"},
        {"Protocolmodel", 6, "CUST"},
        {"Protocolmodel", 3, "TRNS"},
        {"Protocolmodel", -1, ""},
        {"ActivateMethod", 5, "DIO"},
        {"ActivateMethod", 0, "AUTO"},
        {"ActivateMethod", -1, ""},
        {"DeviceModel", 0, "CLI"},
        {"DeviceModel", 1, "SVR"},
        {"DeviceModel", -1, "-1"},
        {"EXFUN", -1, std::nullopt},
        {"EXFUN", 0, "0"},
        {"EXFUN", 1, "3"},
        {"net mode", -1, std::nullopt},
        {"net mode", 0, "0"},
        {"net mode", 1, "4"},
        {"net mode", 3, "6"},
        {"A serial port binding center", -1, std::nullopt},
        {"A serial port binding center", 0, "0"},
        {"A serial port binding center", 1, "1"},
        {"A serial 2 port binding center", 3, "4"},
        {"RS485 port binding center", 5, "16"},
        {"A serial port binding center", 6, "255"},
        {"DIO1 workmode", -1, "0"},
        {"DIO1 workmode", 0, "0"},
        {"DIO1 workmode", 1, "1"},
        {"DIO2 workmode", 2, "2"},
        {"DIO2 workmode", 3, "3"},
        {"DIO1 workmode", 4, "6"},
        {"DIO3 workmode", 0, "0"},
        {"DIO3 workmode", 1, "6"},
        {"I/O1 Mode", -1, std::nullopt},
        {"I/O1 Mode", 0, std::nullopt},
        {"I/O1 Mode", 1, "4"},
        {"I/O2 Mode", 2, "5"},
        {"LCP ECHO", 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " item " + std::to_string(c.selection));
        // No expected value equals "stored", so each value gathered from the list counts as a
        // change, including the empty one.
        SetValue(c.key, "stored");
        Fill();
        // This has to follow the fill, which switches off the extension pages when no device type
        // is set. Lists on a disabled page would give no write.
        host_.pages.fill(true);
        ASSERT_TRUE(form_.SelectComboItem(c.key, c.selection));
        const std::vector<WriteRequest> writes = WritesFor(c.key);
        if (c.value) {
            // Stops here on any other count, because the next lines read the first element.
            ASSERT_EQ(writes.size(), 1U);
            EXPECT_EQ(writes[0].value, *c.value);
            EXPECT_EQ(writes[0].command, table_.findRow(c.key)->command);
        } else {
            EXPECT_TRUE(writes.empty());
        }
    }
}

TEST_F(FormBindingTest, GatherOfAnUnchangedValueAsksForNothing) {
    SetValue("Serial Baudrate", "9600");
    SetValue("A serial port binding center", "16");
    Fill();
    // The stored 16 is shown as item 5, and item 5 gathers back as 16, so the comparison with the
    // table finds no change.
    EXPECT_EQ(Selection("A serial port binding center"), 5);
    EXPECT_TRUE(Gather().empty());
}

TEST_F(FormBindingTest, IoControlWritesItsIndexThenTheWorkModeOfItsChannel) {
    SetValue("I/O1 control", "0");
    SetValue("DIO1 workmode", "0");
    Fill();
    form_.SelectComboItem("I/O1 control", 2);
    // Item 2 brings a second write that puts the same channel into mode 5. The control's own write
    // comes before it.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"I/O1 control", "AT+DIOMAPC1", "2"},
                                                   {"DIO1 workmode", "AT+DIOWORKMODE1", "5"}}));
    // Item 6 writes its index but no work mode. The comparison is still with the stored "0", since
    // the first gather left the table alone.
    form_.SelectComboItem("I/O1 control", 6);
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"I/O1 control", "AT+DIOMAPC1", "6"}}));
}

TEST_F(FormBindingTest, IoControlWorkModeWriteFollowsTheChangeTest) {
    SetValue("I/O3 control", "1");
    SetValue("DIO3 workmode", "5");
    Fill();
    EXPECT_TRUE(Gather().empty());
    form_.SelectComboItem("I/O3 control", 4);
    // The work mode that would follow is 5, which channel 3 already has, so only the changed index
    // is written.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"I/O3 control", "AT+DIOMAPC3", "4"}}));
}

TEST_F(FormBindingTest, WorkModesFollowOnlyFromShownListsForAnEnabledIoPage) {
    SetValue("I/O1 control", "0");
    SetValue("DIO1 workmode", "0");
    Fill();
    form_.SelectComboItem("I/O1 control", 2);
    form_.SelectComboItem("I/O selection", 0);
    const WriteRequest control{"I/O1 control", "AT+DIOMAPC1", "2"};
    const WriteRequest byControl{"DIO1 workmode", "AT+DIOWORKMODE1", "5"};
    const WriteRequest bySelection{"DIO1 workmode", "AT+DIOWORKMODE1", "4"};
    // Two lists now want different modes for channel 1. Both writes are kept, and the one from the
    // control list comes last, after the control's own index.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{bySelection, control, byControl}));

    form_.SetShown("I/O1 control", false);
    // Hiding a control list drops only the work mode derived from it; its own index is still
    // written.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{bySelection, control}));
    form_.SetShown("I/O selection", false);
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{control}));

    // Both lists are shown again so that the disabled page is the only reason left for the derived
    // modes to be missing.
    form_.SetShown("I/O1 control", true);
    form_.SetShown("I/O selection", true);
    host_.SetPageEnabled(3, false);
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{control}));
}

TEST_F(FormBindingTest, IoSelectionWritesOnlyTheWorkModeOfTheChosenChannel) {
    SetValue("DIO2 workmode", "4");
    Fill();
    // The fill looks for the channel in mode 4 and selects it; items count from 0, so channel 2 is
    // item 1.
    EXPECT_EQ(Selection("I/O selection"), 1);
    EXPECT_TRUE(Gather().empty());
    form_.SelectComboItem("I/O selection", 2);
    // Channel 3 gets mode 4, and channel 2 keeps the mode it has, as no write resets it.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"DIO3 workmode", "AT+DIOWORKMODE3", "4"}}));
}

TEST_F(FormBindingTest, IoSelectionIsClearedWhenNoChannelIsInThatMode) {
    // If the fill left this selection in place, the gather would put channel 2 into mode 4 without
    // any edit.
    form_.SelectComboItem("I/O selection", 1);
    SetValue("DIO2 workmode", "0");
    Fill();
    EXPECT_EQ(Selection("I/O selection"), -1);
    EXPECT_TRUE(Gather().empty());
}

TEST_F(FormBindingTest, ChannelTogglesFollowTheBitsOfTheMask) {
    SetValue("Device Type", "M3Q27-L");
    // 51 is 1 + 2 + 16 + 32, so bits 0, 1, 4 and 5 are set, one for each toggle in the loop.
    SetValue("EL transmit channel", "51");
    Fill();
    for (const char* toggle : {"Lora2COM", "COM2Lora", "Lora2GPRS", "GPRS2Lora"}) {
        EXPECT_TRUE(IsToggleOn(form_, toggle)) << toggle;
        EXPECT_EQ(form_.BkImage(toggle), "ch_enable.png");
    }
    EXPECT_TRUE(Gather().empty());

    // 17 is 1 + 16, which leaves bits 1 and 5 clear and so switches COM2Lora and GPRS2Lora off
    // again.
    SetValue("EL transmit channel", "17");
    Fill();
    EXPECT_TRUE(IsToggleOn(form_, "Lora2COM"));
    EXPECT_FALSE(IsToggleOn(form_, "COM2Lora"));
    EXPECT_TRUE(IsToggleOn(form_, "Lora2GPRS"));
    EXPECT_FALSE(IsToggleOn(form_, "GPRS2Lora"));
    // Switching on bit 5 adds 32 to the mask: 17 + 32 = 49.
    form_.Flip("GPRS2Lora");
    EXPECT_EQ(WritesFor("EL transmit channel"),
              (std::vector<WriteRequest>{{"EL transmit channel", "AT+ZDATCHAN", "49"}}));
}

// A toggle's state is read from its image name, so swapping the word in the name is what switches
// it. The rest of the text, such as the source rectangle in the third case, must survive
// unchanged.
TEST(ToggleImageTest, SwapsEnableAndDisableInTheImageName) {
    struct Case {
        const char* image;
        bool on;
        const char* whenOn;
        const char* whenOff;
    };
    for (const Case& c : std::vector<Case>{
             {"ch_enable.png", true, "ch_enable.png", "ch_disable.png"},
             {"ch_disable.png", false, "ch_enable.png", "ch_disable.png"},
             {"file='ch_disable.png' source='0,0,40,20'", false,
              "file='ch_enable.png' source='0,0,40,20'",
              "file='ch_disable.png' source='0,0,40,20'"},
             // An image that names neither state reads as off and stays as it is.
             {"switch.png", false, "switch.png", "switch.png"},
             {"", false, "", ""},
         }) {
        SCOPED_TRACE(c.image);
        EXPECT_EQ(IsToggleImageOn(c.image), c.on);
        EXPECT_EQ(ToggleImage(c.image, true), c.whenOn);
        EXPECT_EQ(ToggleImage(c.image, false), c.whenOff);
    }
}

TEST_F(FormBindingTest, ChannelBitsWithoutToggleAreCarriedOver) {
    SetValue("Device Type", "M3Q27-L");
    // 204 is 4 + 8 + 64 + 128, which are bits 2, 3, 6 and 7. No toggle stands for them, so they
    // must come from the stored value.
    SetValue("EL transmit channel", "204");
    Fill();
    EXPECT_FALSE(IsToggleOn(form_, "Lora2COM"));
    EXPECT_TRUE(Gather().empty());
    form_.Flip("Lora2COM");
    // Only bit 0 is added, 204 + 1 = 205; a mask built from the toggles alone would lose the other
    // bits.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"EL transmit channel", "AT+ZDATCHAN", "205"}}));
}

TEST_F(FormBindingTest, ChannelValueTheTogglesCannotShowGathersBackUnchanged) {
    SetValue("Device Type", "M3Q27-Z");
    // None of these texts could be rebuilt from the toggles: 257 needs a ninth bit, "051" would
    // lose its zero, and the others are no plain number. While no toggle is touched, the stored
    // text itself counts as the value.
    for (const char* value : {"257", "051", "abc", "-1", " 3", ""}) {
        SCOPED_TRACE(value);
        SetValue("EL transmit channel_Z", value);
        Fill();
        EXPECT_TRUE(Gather().empty());
    }
    SetValue("EL transmit channel_Z", "259");  // bits 0, 1 and 8
    Fill();
    // The low eight bits of 259 are 3, and this toggle adds bit 4: 3 + 16 = 19.
    form_.Flip("Zigbee2GPRS");
    // Changed by the technician: bits 8 and up are dropped.
    EXPECT_EQ(WritesFor("EL transmit channel_Z"),
              (std::vector<WriteRequest>{{"EL transmit channel_Z", "AT+ZDATCHAN", "19"}}));
}

TEST_F(FormBindingTest, GpsFillSetsOnlyItsBitZeroAndBitFourToggles) {
    SetValue("Device Type", "M8q27");
    SetValue("EL transmit channel_G", "51");
    // The fill does not set this toggle, so its image is set to off here. It then disagrees with
    // bit 1 of 51, which is the situation under test.
    form_.SetBkImage("COM2GPS", "ch_disable.png");
    Fill();
    EXPECT_TRUE(IsToggleOn(form_, "GPS2COM"));
    EXPECT_FALSE(IsToggleOn(form_, "COM2GPS"));
    EXPECT_TRUE(IsToggleOn(form_, "GPS2GPRS"));
    // Bits 1 and 5 are not shown, so nothing the technician did not touch changes.
    EXPECT_TRUE(Gather().empty());
    // Clearing bit 0 gives 51 - 1 = 50. Bit 1 is still in that number although COM2GPS shows off,
    // because that toggle was not touched.
    form_.Flip("GPS2COM");
    EXPECT_EQ(Gather(),
              (std::vector<WriteRequest>{{"EL transmit channel_G", "AT+ZDATCHAN", "50"}}));
    form_.Flip("GPS2COM");
    form_.Flip("COM2GPS");  // on, as bit 1 already is
    EXPECT_TRUE(Gather().empty());
    // Clearing bit 4 gives 51 - 16 = 35. Both COM2GPS, now on, and the stored mask have bit 1 set.
    form_.Flip("GPS2GPRS");
    EXPECT_EQ(Gather(),
              (std::vector<WriteRequest>{{"EL transmit channel_G", "AT+ZDATCHAN", "35"}}));
    // Back to what the fill showed: the terminal's bit 1 stays, whatever COM2GPS showed.
    form_.Flip("GPS2GPRS");
    form_.Flip("COM2GPS");
    EXPECT_TRUE(Gather().empty());
}

// Bit 5, network to GPS, has its own switch; like COM2GPS it is not set by the fill, so the
// terminal's bit stays until the technician flips the switch.
TEST_F(FormBindingTest, TheNetworkToGpsSwitchSetsAndClearsBitFiveOnlyWhenFlipped) {
    SetValue("Device Type", "M8q27");
    SetValue("EL transmit channel_G", "1");
    Fill();
    EXPECT_FALSE(IsToggleOn(form_, "GPRS2GPS"));
    EXPECT_TRUE(Gather().empty());
    form_.Flip("GPRS2GPS");
    EXPECT_EQ(Gather(),
              (std::vector<WriteRequest>{{"EL transmit channel_G", "AT+ZDATCHAN", "33"}}));
    // A terminal that has bit 5 keeps it whatever the switch the fill left alone shows: on, as
    // the bit already is, or back off as the fill showed it.
    SetValue("EL transmit channel_G", "33");
    form_.SetBkImage("GPRS2GPS", "ch_disable.png");
    Fill();
    EXPECT_TRUE(Gather().empty());
    form_.Flip("GPRS2GPS");
    EXPECT_TRUE(Gather().empty());
    form_.Flip("GPRS2GPS");
    EXPECT_TRUE(Gather().empty());
}

TEST_F(FormBindingTest, ToggleImagesSwapEveryEnableAndDisable) {
    form_.AddToggle("T", "a_disable_b_disable.png");
    SetToggle(form_, "T", true);
    EXPECT_EQ(form_.BkImage("T"), "a_enable_b_enable.png");
    // Setting a state that is already shown leaves the image as it is.
    SetToggle(form_, "T", true);
    EXPECT_EQ(form_.BkImage("T"), "a_enable_b_enable.png");
    SetToggle(form_, "T", false);
    EXPECT_EQ(form_.BkImage("T"), "a_disable_b_disable.png");
    // A missing control reads as off, and setting it does nothing; in particular, no control is
    // created.
    EXPECT_FALSE(IsToggleOn(form_, "missing"));
    SetToggle(form_, "missing", true);
    EXPECT_FALSE(form_.HasControl("missing"));
}

TEST_F(FormBindingTest, EditWithAnAddedBlankWritesTheBlank) {
    SetValue("Server's Port", "5001");
    Fill();
    EXPECT_TRUE(Gather().empty());
    // The edit is compared and sent without trimming, so a single added blank is a change and
    // appears in the command before the line end.
    form_.SetEditText("Server's Port", "5001 ");
    const std::vector<WriteRequest> writes = Gather();
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(WriteCommandText(writes[0]), "AT+PORT=5001 \r\n");
}

TEST_F(FormBindingTest, DisabledPagesAndInactiveRowsWriteNothing) {
    Fill();
    form_.SetEditText("Server's Port", "6000");
    form_.SetEditText("Access Point Name", "internet");
    // The edits stay in the form; the gather leaves out controls on a disabled page. That is why
    // the port is written once the page is enabled again, without a new edit.
    host_.pages[1] = false;
    // The inactive row is a separate reason to skip, and it still holds after the page is back.
    table_.setActive("Access Point Name", false);
    EXPECT_TRUE(Gather().empty());
    host_.pages[1] = true;
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"Server's Port", "AT+PORT", "6000"}}));
}

TEST_F(FormBindingTest, WritesFollowTheKeyOrder) {
    SetValue("Device Type", "M3Q27-L");
    Fill();
    // The edits are made in a different order from the expected writes, so the result must be
    // ordered by key and not by time of editing.
    form_.SelectComboItem("LORA Rate", 4);
    form_.SetEditText("LORA ID", "12");
    form_.SetEditText("Server's Port", "1");
    form_.SetEditText("Access Point Name", "cmnet");
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"Access Point Name", "AT+APN", "cmnet"},
                                                   {"LORA ID", "AT+LID", "12"},
                                                   {"LORA Rate", "AT+RSPD", "5"},
                                                   {"Server's Port", "AT+PORT", "1"}}));
}

TEST_F(FormBindingTest, ValueWithALineBreakIsRefusedAndTheOtherWritesGoOn) {
    Fill();
    // A line end inside the value would cut the command short, and in the first sample the rest
    // would be a command of its own. The explicit length of 3 keeps the NUL and the letter after
    // it.
    for (const std::string& bad :
         std::vector<std::string>{"1.2.3.4\rAT+FACTORY", "a\nb", std::string("a\0b", 3)}) {
        // Gather empties the writes but not the log, so lines from the previous sample would
        // otherwise add up.
        host_.log.clear();
        form_.SetEditText("Server's Ip", bad);
        form_.SetEditText("Server's Port", "5001");
        form_.SetEditText("Access Point Name", "cmnet");
        EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"Access Point Name", "AT+APN", "cmnet"},
                                                       {"Server's Port", "AT+PORT", "5001"}}));
        // Each refusal leaves one log line that names the key, while the writes before and after
        // it in key order are still made.
        EXPECT_EQ(host_.log,
                  std::vector<std::string>{"Server's Ip: " + texts_.refusedValue + "\r\n"});
    }
}

TEST_F(FormBindingTest, TerminalsOwnDropDownValueGathersBackUnchanged) {
    SetValue("Serial Baudrate", "14400");
    Fill();
    const MemoryForm::Combo* combo = form_.FindCombo("Serial Baudrate");
    // The list has nine items of its own, so the added one is at index 9. The count is asserted
    // first because back() needs an item.
    ASSERT_EQ(combo->items.size(), 10U);
    EXPECT_EQ(combo->items.back(), "14400 (terminal)");
    EXPECT_EQ(combo->selection, 9);
    EXPECT_TRUE(Gather().empty());

    // Leaving the added item is an edit, and item 3 is 9600. Going back to the added item restores
    // the stored 14400, so nothing is left to write.
    form_.SelectComboItem("Serial Baudrate", 3);
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"Serial Baudrate", "AT+IPR", "9600"}}));
    form_.SelectComboItem("Serial Baudrate", 9);
    EXPECT_TRUE(Gather().empty());

    // A new fill replaces the extra item rather than adding another.
    SetValue("Serial Baudrate", "9600");
    Fill();
    // The pointer taken after the first fill is used again here, so the fill has to change the
    // same list object and not replace it.
    EXPECT_EQ(combo->items.size(), 9U);
    EXPECT_EQ(combo->selection, 3);
}

TEST_F(FormBindingTest, TerminalsOwnIoControlValueSetsNoWorkMode) {
    // 9 is not among the list's values, so the fill adds an item for it. The index of that item
    // must not be read as a choice that brings mode 5 with it.
    SetValue("I/O2 control", "9");
    SetValue("DIO2 workmode", "0");
    Fill();
    EXPECT_EQ(ShownSelection("I/O2 control"), OWN);
    EXPECT_TRUE(Gather().empty());
}

TEST_F(FormBindingTest, NoSelectionStillWritesForActivateMethodAndDeviceModel) {
    SetValue("ActivateMethod", "AUTO");
    SetValue("DeviceModel", "CLI");
    Fill();
    form_.SelectComboItem("ActivateMethod", -1);
    form_.SelectComboItem("DeviceModel", -1);
    form_.SelectComboItem("GPS work mode", -1);
    // For these two lists an empty selection has a value, "" and "-1", and it differs from the
    // stored one. GPS work mode has none and is skipped.
    EXPECT_EQ(Gather(), (std::vector<WriteRequest>{{"ActivateMethod", "AT+ACTI", ""},
                                                   {"DeviceModel", "AT+DEVMODE", "-1"}}));
}

TEST_F(FormBindingTest, GatherBeforeAnyFillWritesNothing) {
    // The text differs from the empty table row, so it would be written if the gather did not
    // insist on an earlier fill.
    form_.SetEditText("Server's Port", "5001");
    EXPECT_FALSE(binding_.gatherChanges(table_, form_, host_));
    EXPECT_TRUE(host_.writes.empty());
}

TEST_F(FormBindingTest, MissingControlsAreSkipped) {
    // The helpers work on the fixture's full form, so the binding is called directly with this
    // empty one.
    MemoryForm empty;
    SetValue("Server's Port", "5001");
    binding_.fillForm(table_, empty, host_);
    // The result is still true: it tells that a fill took place, not that any control was found.
    EXPECT_TRUE(binding_.gatherChanges(table_, empty, host_));
    EXPECT_TRUE(host_.writes.empty());
}

// The only writes a fill and a gather without edits may give are the work modes that follow
// the I/O selection ("4") and the I/O control lists ("5").
void ExpectOnlyDerivedWorkModes(const std::vector<WriteRequest>& writes) {
    // An empty list passes as well, since derived writes are allowed but not required.
    for (const WriteRequest& write : writes) {
        const bool workMode = write.key == "DIO1 workmode" || write.key == "DIO2 workmode" ||
                              write.key == "DIO3 workmode";
        EXPECT_TRUE(workMode && (write.value == "4" || write.value == "5"))
            << write.key << " = " << write.value;
    }
}

TEST_F(FormBindingTest, LoadThenSaveWithoutEditsSendsNothingForTheListing) {
    parseReadout(table_, ReadTestFile("settings_listing.txt"));
    Fill();
    const std::vector<WriteRequest> writes = Gather();
    ExpectOnlyDerivedWorkModes(writes);
    // An empty log shows that no value of the listing was refused on its way back.
    EXPECT_TRUE(host_.log.empty());
}

TEST_F(FormBindingTest, LoadThenSaveWithoutEditsSendsNothingWhateverTheValues) {
    // Each sample is put into every row, whether or not it suits the list there. It may be a valid
    // item in one list and unknown in another, or hold bytes that an edited value may not contain.
    // Untouched, it must be neither sent nor refused.
    const std::vector<std::string> samples = {
        "",
        "\xc4\xe3\xba\xc3",  // GBK
        "\xff\xfe\x80",
        "-1",
        "  7 ",
        "abc\rdef",
        "4",
        "5",
        "6",
        "255",
        "CUST",
        std::string("x\0y", 3),
    };
    for (const char* type : {"M3Q27-L", "M3Q27-Z", "M8q27", ""}) {
        for (const std::string& sample : samples) {
            SCOPED_TRACE(std::string(type) + " / " + sample);
            // The fill for the previous device type switched pages off, so they are all enabled
            // again before the next one.
            host_.pages.fill(true);
            for (auto& [key, row] : table_) {
                row.value = sample;
            }
            // This must come after the loop, which also overwrites the device type, and before the
            // fill, which picks the extension page from it.
            SetValue("Device Type", type);
            Fill();
            ExpectOnlyDerivedWorkModes(Gather());
            EXPECT_TRUE(host_.log.empty());
        }
    }
}

}  // namespace
