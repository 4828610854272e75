// The skin contract: every parameter's field, the controls the program looks up by name, the
// item lists the form binding and the rules rely on, the channel switches and the texts.

#include "model/parameter_table.h"
#include "tests/skin/skin_loader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace skintest {
namespace {

class SkinContract : public ::testing::TestWithParam<std::string> {
protected:
    // Qualified because the member would otherwise hide the function of the same name in the
    // namespace.
    LoadedSkin& Skin() { return skintest::Skin(GetParam()); }
    dui::Control* Find(const std::string& name) { return Skin().Find(name); }
};

// Binary mode keeps line endings as they are, so two files can be compared byte for byte. A file
// that cannot be opened gives an empty string rather than an error; callers therefore check for
// emptiness.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// In UTF-8 each byte of a character beyond ASCII has its top bit set, so a single such byte proves
// non-English text. The mask works whether char is signed or not.
bool HasNonAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

TEST_P(SkinContract, EveryParameterHasAControlOfItsKindOnThePageOfItsRow) {
    ASSERT_NE(Skin().Pages(), nullptr);
    const ParameterTable table = MakeTerminalParameterTable();
    // Pins the size of the table, so the loop below cannot pass on an empty or shortened one.
    // Adding or removing a parameter means changing this number too.
    ASSERT_EQ(table.Size(), 163u);
    for (const auto& [key, row] : table) {
        if (row.kind == FieldKind::LINE) {
            continue;  // the channel switch groups and the device type have no field
        }
        dui::Control* control = Find(key);
        ASSERT_NE(control, nullptr) << key;
        // After LINE is skipped there are two outcomes: EDIT needs an edit field, and whatever
        // else remains needs a drop-down.
        EXPECT_EQ(control->GetClass(), row.kind == FieldKind::EDIT ? "EditUI" : "ComboUI") << key;
        // Compares the page the control was found on with the page index stored in the parameter's
        // row.
        EXPECT_EQ(Skin().PageOf(control), row.page) << key;
    }
}

TEST_P(SkinContract, NoControlNameIsUsedTwice) {
    // Names are the lookup keys of the program, so a second control with the same name would make
    // a lookup ambiguous. Unnamed controls cannot be looked up and are left out of the count.
    std::map<std::string, int> uses;
    for (dui::Control* control : Tree(Skin().Manager().GetRoot())) {
        if (!control->GetName().empty()) {
            ++uses[control->GetName()];
        }
    }
    for (const auto& [name, count] : uses) {
        EXPECT_EQ(count, 1) << name;
    }
}

TEST_P(SkinContract, PasswordFieldsAreMaskedAndCanBeRevealed) {
    for (const char* key : {"Password", "DTU SMS configure password", "Sms Daemon Password",
                            "On-line data", "Offline data"}) {
        dui::Control* control = Find(key);
        ASSERT_NE(control, nullptr) << key;
        ASSERT_NE(control->AsEdit(), nullptr) << key;
        EXPECT_TRUE(control->AsEdit()->IsPasswordMode()) << key;
    }
    // The counter-example: a mask applied to edit fields in general would satisfy the loop above
    // but fail here.
    EXPECT_FALSE(Find("User Id")->AsEdit()->IsPasswordMode());
}

TEST_P(SkinContract, ControlsTheProgramLooksUpHaveTheirClass) {
    const std::vector<std::pair<std::string, std::string>> contract = {
        {"closebtn", "ButtonUI"},
        {"minbtn", "ButtonUI"},
        {"maxbtn", "ButtonUI"},
        {"restorebtn", "ButtonUI"},
        {"richedit", "RichEditUI"},
        {"Clear", "ButtonUI"},
        {"SerialPort", "ComboUI"},
        {"BaudRate1", "ComboUI"},
        {"Checkcode", "ComboUI"},
        {"Open", "ButtonUI"},
        {"Load", "ButtonUI"},
        {"Save", "ButtonUI"},
        {"RestoreFactory", "ButtonUI"},
        {"Login", "ButtonUI"},
        {"SaveToFile", "ButtonUI"},
        {"LoadFromFile", "ButtonUI"},
        {"SetTime", "ButtonUI"},
        {"READFILELOG", "ButtonUI"},
        {"CPIN", "ButtonUI"},
        {"CSQ", "ButtonUI"},
        {"GetVer", "ButtonUI"},
        {"quit", "ButtonUI"},
        {"FINDNETMODE", "EditUI"},
        {"switch", "TabLayoutUI"},
        {"TabLeft", "ButtonUI"},
        {"TabRight", "ButtonUI"},
        {"Language", "ComboUI"},
        {"HelpRichEdit", "RichEditUI"},
        {"Ver", "LabelUI"},
        {"VerDown", "LabelUI"},
        {"DeviceState", "LabelUI"},
        {"helpGroupBox", "GroupBoxUI"},
        {"ServerTitle", "LabelUI"},
        {"Server's Label", "LabelUI"},
    };
    // The class is compared as an exact string, so a derived or similar control under another
    // class name does not pass.
    for (const auto& [name, cls] : contract) {
        dui::Control* control = Find(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->GetClass(), cls) << name;
    }
    EXPECT_TRUE(IsDescendant(Find("HelpRichEdit"), Find("helpGroupBox")));
    // Hiding the help pane on login must leave the log in view.
    EXPECT_FALSE(IsDescendant(Find("richedit"), Find("helpGroupBox")));
    // At start the window is not maximized, so of the two buttons that share this role the
    // maximize one is on view and the restore one is hidden.
    EXPECT_FALSE(Find("restorebtn")->IsVisible());
    EXPECT_TRUE(Find("maxbtn")->IsVisible());
    // The label and the address field must share a parent, so that they stay together in one row.
    EXPECT_EQ(Find("Server's Label")->GetParent(), Find("Server's Ip")->GetParent());

    int atButtons = 0;
    for (dui::Control* control : Tree(Skin().Manager().GetRoot())) {
        // Matches "AT+" anywhere in the name, not just at its start. The count afterwards keeps
        // the loop from passing when no such button exists.
        if (control->GetName().find("AT+") != std::string::npos) {
            EXPECT_EQ(control->GetClass(), "ButtonUI") << control->GetName();
            ++atButtons;
        }
    }
    EXPECT_GE(atButtons, 3);
}

TEST_P(SkinContract, TheTabStripHoldsElevenHeadersWithTheirOptionsInPageOrder) {
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"WorkModeTab", "WorkMode"},  {"ServerTab", "Server"},
        {"SerialTab", "Serial"},      {"IOTab", "IO"},
        {"WirelessTab", "Wireless"},  {"GlobalTab", "Global"},
        {"EquimentTab", "Equiment"},  {"LoraTab", "Lora"},
        {"ZigbeeTab", "Zigbee"},      {"GPSTab", "GPS"},
        {"OperationTab", "Operation"}};
    dui::Control* strip = Find("HorizontalLayoutUI6");
    ASSERT_NE(strip, nullptr);
    // The sum of the header widths is compared with this value at the end, which has meaning only
    // if the strip has a fixed width.
    ASSERT_GT(strip->GetFixedWidth(), 0);
    int width = 0;
    std::string group;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const auto& [headerName, optionName] = headers[i];
        dui::Control* header = Find(headerName);
        dui::Control* option = Find(optionName);
        ASSERT_NE(header, nullptr) << headerName;
        ASSERT_NE(option, nullptr) << optionName;
        EXPECT_GT(header->GetFixedWidth(), 0) << headerName;
        // The nesting is strip, then header, then option: the header is what takes up width, and
        // the option inside it is what gets selected.
        EXPECT_TRUE(IsDescendant(header, strip)) << headerName;
        EXPECT_TRUE(IsDescendant(option, header)) << optionName;
        ASSERT_NE(option->AsOption(), nullptr) << optionName;
        // Exactly the first option starts selected, so i == 0 must be true for WorkMode and false
        // for the ten others.
        EXPECT_EQ(option->AsOption()->IsSelected(), i == 0) << optionName;
        if (i == 0) {
            // The first option supplies the reference group. It must not be empty, because equal
            // empty groups would otherwise pass as one shared group.
            group = option->AsOption()->GetGroup();
            EXPECT_FALSE(group.empty());
        }
        EXPECT_EQ(option->AsOption()->GetGroup(), group) << optionName;
        // Adds up the fixed widths: eleven headers of 80 pixels, for example, would need a strip
        // of at least 880.
        width += header->GetFixedWidth();
    }
    // At start all eleven pages are enabled: all headers fit, so nothing is clipped.
    EXPECT_LE(width, strip->GetFixedWidth());
}

TEST_P(SkinContract, SwitchHoldsElevenNonEmptyPagesInPageListOrder) {
    dui::TabLayout* pages = Skin().Pages();
    ASSERT_NE(pages, nullptr);
    // Stops here if the count differs, because the loop below reads items 0 to 10 without a
    // further check.
    ASSERT_EQ(pages->GetCount(), 11);
    for (int i = 0; i < 11; ++i) {
        dui::Container* page = pages->GetItemAt(i)->AsContainer();
        ASSERT_NE(page, nullptr) << i;
        // A loaded page file contributes one child to its page, so a count of 0 points to a file
        // that did not load.
        EXPECT_EQ(page->GetCount(), 1) << "page " << i << " did not load its file";
    }
    // Controls that are not parameters but belong to a page.
    const std::vector<std::pair<std::string, int>> anchors = {
        {"ModeGroupBox", 0}, {"ServiceGroupBox", 1},   {"serialGroupbox", 2}, {"IO1GroupBox", 3},
        {"PPPGroupBox", 5},  {"DtumanageGroupBox", 6}, {"LoraGroupBox", 7},   {"Lora2COM", 7},
        {"Zigbee2COM", 8},   {"GPS2COM", 9},           {"AT+CGSN", 10}};
    for (const auto& [name, page] : anchors) {
        ASSERT_NE(Find(name), nullptr) << name;
        EXPECT_EQ(Skin().PageOf(Find(name)), page) << name;
    }
}

TEST_P(SkinContract, CaptionButtonsAreClickableAndTheTitleDragsTheWindow) {
    // The caption rectangle is the strip at the top by which the window is dragged; its height
    // must be positive for the centre checks below to mean anything.
    const dui::Rect caption = Skin().Manager().GetCaptionRect();
    EXPECT_GT(caption.bottom, caption.top);
    for (const char* name : {"closebtn", "minbtn", "maxbtn", "restorebtn"}) {
        dui::Control* button = Find(name);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->IsBkImageShown()) << name << " " << button->GetBkImage();
    }
    // The window is shown before positions are read, since widget geometry is settled by the
    // layout only then.
    Skin().Show();
    auto* close = static_cast<QWidget*>(Find("closebtn")->GetWidget());
    auto* title = static_cast<QWidget*>(Find("title")->GetWidget());
    auto* root = static_cast<QWidget*>(Skin().Manager().GetRoot()->GetWidget());
    // Both centres are mapped to the root widget, so that they are in one coordinate system for
    // the caption rectangle and for FindControl.
    const QPoint closeCentre = close->mapTo(root, close->rect().center());
    const QPoint titleCentre = title->mapTo(root, title->rect().center());
    EXPECT_LT(closeCentre.y(), caption.bottom);
    // Hit-testing must return the button itself; another control lying over it would take the
    // clicks.
    EXPECT_EQ(Skin().Manager().FindControl(closeCentre.x(), closeCentre.y()), Find("closebtn"));
    // At the centre of the title the control hit must be a plain label. A button there would take
    // the press that should drag the window.
    EXPECT_EQ(Skin().Manager().FindControl(titleCentre.x(), titleCentre.y())->GetClass(),
              "LabelUI");
    EXPECT_LT(titleCentre.y(), caption.bottom);
}

// The same keys in both languages, so colleagues can tell each other the key whatever skin
// each of them uses.
TEST_P(SkinContract, TheMainCommandsHaveKeysThatTheirTooltipsName) {
    const struct {
        const char* name;
        const char* keys;
    } commands[] = {
        {"Open", "Ctrl+O"},
        {"Load", "Ctrl+L"},
        {"Save", "Ctrl+S"},
        {"SaveToFile", "Ctrl+Shift+S"},
        {"LoadFromFile", "Ctrl+Shift+L"},
    };
    for (const auto& c : commands) {
        // The shortcut belongs to the Button class, so the control is cast to it; a null result
        // covers both a missing control and one of another type.
        auto* button = dynamic_cast<dui::Button*>(Find(c.name));
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->GetShortcut(), c.keys) << c.name;
        // Reads the tip from the widget, as the user sees it, while GetToolTip below gives the
        // control's own text. For Open the shown tip must end in " (Ctrl+O)".
        const QString tip = static_cast<QWidget*>(button->GetWidget())->toolTip();
        // The control's own text has to say something, or the tip would consist of the key alone.
        EXPECT_FALSE(button->GetToolTip().empty()) << c.name;
        EXPECT_TRUE(tip.endsWith(QString(" (%1)").arg(c.keys)))
            << c.name << ": " << tip.toStdString();
    }
}

TEST_P(SkinContract, ChannelSwitchImagesDifferOnlyInEnableAgainstDisable) {
    const std::string folder = Skin().SkinLanguage().Path() + "/";
    for (const char* name :
         {"COM2Zigbee", "Zigbee2COM", "COM2GPS", "GPS2COM", "Zigbee2GPRS", "GPRS2Zigbee",
          "COM2Lora", "Lora2COM", "Lora2GPRS", "GPRS2Lora", "GPS2GPRS", "GPRS2GPS"}) {
        dui::Control* button = Find(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->GetClass(), "ButtonUI") << name;
        const std::string off = button->GetBkImage();
        ASSERT_NE(off.find("disable"), std::string::npos) << name << " starts off: " << off;
        std::string on = off;
        for (auto at = on.find("disable"); at != std::string::npos; at = on.find("disable", at)) {
            on.replace(at, 7, "enable");
        }
        EXPECT_TRUE(button->IsBkImageShown()) << off;
        const QImage offImage(QString::fromStdString(folder + off));
        const QImage onImage(QString::fromStdString(folder + on));
        ASSERT_FALSE(offImage.isNull()) << off;
        ASSERT_FALSE(onImage.isNull()) << on;
        EXPECT_EQ(offImage.size(), onImage.size());
        EXPECT_NE(offImage, onImage) << "on and off must look different";
        button->SetBkImage(on);
        EXPECT_TRUE(button->IsBkImageShown()) << on;
        button->SetBkImage(off);
    }
}

// Item texts that the form binding gathers or the rules compare, exactly.
TEST_P(SkinContract, DropDownsThatMapByTextOrIndexHaveTheirItemsInOrder) {
    const Language& lang = Skin().SkinLanguage();
    // Translated items are read from the catalogue of the skin under test, so one expected list
    // serves both languages.
    const std::string text1 = CatalogueText(lang, "DIO workmode", "Text1");
    const std::string text5 = CatalogueText(lang, "DIO workmode", "Text5");
    std::vector<std::string> workModes;
    for (const char* key : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
        workModes.push_back(CatalogueText(lang, "DIO workmode", key));
        // An empty text would point to a missing catalogue entry, and the comparison below could
        // then match blank against blank.
        ASSERT_FALSE(workModes.back().empty()) << key;
    }
    std::vector<std::string> zigbeeChannels;
    // Both ends count: channels 11 to 26 give sixteen items.
    for (int channel = 11; channel <= 26; ++channel) {
        zigbeeChannels.push_back(std::to_string(channel));
    }
    // These lists must match completely: same number, same order, same spelling. Where the program
    // maps an item by its index, a mere swap of two items would change what is stored.
    const std::map<std::string, std::vector<std::string>> exact = {
        {"Protocolmodel",
         {"PROT", "DCUDP", "DCTCP", "TRNS", "SMSCLI", "SMSSER",
          CatalogueText(lang, "Protocolmodel", "Text")}},
        {"DIO1 workmode", workModes},
        {"DIO2 workmode", workModes},
        {"DIO3 workmode", {text1, text5}},
        {"ThePPPauthentication", {"0", "1", "2", "3", "4", "5"}},
        {"I/O selection", {"DIO1", "DIO2", "DIO3"}},
        {"ZigBee_RFchannel", zigbeeChannels},
        {"Checkcode", {"8N1", "8E1", "8O1", "7E1", "7O1", "8N2"}},
        {"Language", {"English", "中文"}},
        {"Transferprotocol", {"TCP", "UDP"}},
        {"Dtumanagetransferprotocol", {"TCP", "UDP"}},
    };
    for (const auto& [key, items] : exact) {
        ASSERT_NE(Find(key), nullptr) << key;
        EXPECT_EQ(Items(Find(key)), items) << key;
    }

    // Here the wording may be translated, but the code in brackets must stay at its position.
    const std::vector<std::pair<std::string, std::vector<std::string>>> codes = {
        {"ActivateMethod", {"AUTO", "SMSD", "CTRL", "DATA", "MIXD", "DIO"}},
        {"DeviceModel", {"CLI", "SVR"}},
    };
    for (const auto& [key, expected] : codes) {
        const auto items = Items(Find(key));
        // The sizes are compared first because the loop uses one index for both lists.
        ASSERT_EQ(items.size(), expected.size()) << key;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Accepts ASCII brackets and the full-width ones of Chinese text. Item 2 of
            // ActivateMethod, counted from 0, must contain CTRL in either kind.
            const bool named = items[i].find("(" + expected[i] + ")") != std::string::npos ||
                               items[i].find("（" + expected[i] + "）") != std::string::npos;
            EXPECT_TRUE(named) << key << " item " << i << ": " << items[i];
        }
    }

    // Items numbered by the value they stand for.
    const std::vector<std::string> centres = {"0", "1", "2", "4", "8", "16", "255"};
    for (const char* key : {"A serial port binding center", "A serial 2 port binding center",
                            "RS485 port binding center"}) {
        const auto items = Items(Find(key));
        ASSERT_EQ(items.size(), centres.size()) << key;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // rfind with position 0 can match only at the start, so this asks whether the item
            // begins with the number.
            EXPECT_EQ(items[i].rfind(centres[i], 0), 0u) << key << ": " << items[i];
            // The character after the number must not be a digit, or "16" would pass for centre 1.
            // An item that is just "1" is fine: reading at the string's length gives the
            // terminating null.
            EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(items[i][centres[i].size()])))
                << key << ": " << items[i];
        }
    }

    // A free I/O channel reads "None" in every language: the I/O tab rule compares that text.
    for (const char* key :
         {"I/O1 control", "I/O2 control", "I/O3 control", "DIO1 and mapping center",
          "DIO2 and mapping center", "DIO3 and mapping center"}) {
        const auto items = Items(Find(key));
        // Seven items make index 6 the last one, and the check must come before that index is
        // used.
        ASSERT_EQ(items.size(), 7u) << key;
        EXPECT_EQ(items[6], "None") << key;
        // A second "None" would make the text comparison hold for two different indices.
        EXPECT_EQ(std::count(items.begin(), items.end(), "None"), 1) << key;
    }

    const auto loraModes = Items(Find("LORA Mode"));
    EXPECT_NE(std::find(loraModes.begin(), loraModes.end(), "TRNS"), loraModes.end());
    // The gather sends the item text: numbers from 1 in steps of one.
    const auto loraRates = Items(Find("LORA Rate"));
    ASSERT_FALSE(loraRates.empty());
    for (std::size_t i = 0; i < loraRates.size(); ++i) {
        // Item i reads i + 1, so index 0 is "1" and index 4 is "5"; a leading zero or a unit after
        // the number would fail.
        EXPECT_EQ(loraRates[i], std::to_string(i + 1));
    }

    // For these lists just the number of items is pinned, since their texts are not compared here.
    const std::map<std::string, std::size_t> counts = {{"EXFUN", 2},
                                                       {"I/O1 Mode", 3},
                                                       {"I/O2 Mode", 3},
                                                       {"IOactivationmethods", 2},
                                                       {"Debug Level", 4},
                                                       {"RegistrationAndHeart", 2},
                                                       {"DTU SMS configure fun", 2},
                                                       {"dtu is connect to dtu manage platform", 2},
                                                       {"LCP ECHO", 2}};
    for (const auto& [key, count] : counts) {
        EXPECT_EQ(Items(Find(key)).size(), count) << key;
    }
    EXPECT_GE(Items(Find("net mode")).size(), 2u);
    // Item 3 of each DIO interface is SMS: it shows the SMS number row.
    for (const char* key : {"DIO1 interface", "DIO2 interface", "DIO3 interface"}) {
        const auto items = Items(Find(key));
        // More than three items are needed before index 3, the fourth item, can be read.
        ASSERT_GT(items.size(), 3u) << key;
        EXPECT_EQ(items[3], "SMS") << key;
    }
}

TEST_P(SkinContract, TextMappedDropDownsCarryTheTerminalsTexts) {
    // The empty string is refused explicitly, because all_of is true for an empty range. The cast
    // is needed because isdigit is undefined for negative char values, which UTF-8 bytes can be.
    const auto isNumber = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
    };
    for (const char* key : {"Serial Baudrate", "Serial 2 Baudrate", "RS485 Baudrate"}) {
        const auto items = Items(Find(key));
        ASSERT_GE(items.size(), 8u) << key;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_TRUE(isNumber(items[i])) << key << ": " << items[i];
            if (i > 0) {
                // Compares as numbers: 9600 comes before 115200, while as text "115200" would sort
                // first. Strict order also rules out duplicates.
                EXPECT_LT(std::stol(items[i - 1]), std::stol(items[i])) << key;
            }
        }
        EXPECT_NE(std::find(items.begin(), items.end(), "9600"), items.end()) << key;
        EXPECT_NE(std::find(items.begin(), items.end(), "115200"), items.end()) << key;
    }
    for (const char* key :
         {"Serial port commu mode", "Serial 2 port commu mode", "RS485 port commu mode"}) {
        for (const std::string& item : Items(Find(key))) {
            // The length is asserted before the three characters are read one by one. "8N1" passes
            // as data bits 8, parity N and stop bits 1.
            ASSERT_EQ(item.size(), 3u) << key << ": " << item;
            EXPECT_TRUE(item[0] == '7' || item[0] == '8') << item;
            EXPECT_NE(std::string("NEO").find(item[1]), std::string::npos) << item;
            EXPECT_TRUE(item[2] == '1' || item[2] == '2') << item;
        }
    }
    const auto auth = Items(Find("The PPP authentication"));
    EXPECT_NE(std::find(auth.begin(), auth.end(), "PAP"), auth.end());
    EXPECT_NE(std::find(auth.begin(), auth.end(), "CHAP"), auth.end());

    dui::Combo* baud = Find("BaudRate1")->AsCombo();
    ASSERT_NE(baud, nullptr);
    EXPECT_TRUE(baud->IsEditable()) << "a technician may type an unusual rate";
    const auto rates = Items(Find("BaudRate1"));
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.front(), "1200");
    EXPECT_EQ(rates.back(), "921600");
    // The selection at start, before the user picks anything: 115200 baud with 8N1.
    EXPECT_EQ(baud->GetText(), "115200");
    EXPECT_EQ(Find("Checkcode")->GetText(), "8N1");
}

TEST_P(SkinContract, LanguageListShowsTheSkinsOwnLanguage) {
    dui::Combo* language = Find("Language")->AsCombo();
    ASSERT_NE(language, nullptr);
    // The position counts, not the text: index 0 is English and index 1 is Chinese, the order the
    // item list test fixes.
    EXPECT_EQ(language->GetCurSel(), GetParam() == "en" ? 0 : 1);
}

TEST_P(SkinContract, EveryShownTextAndItemIsNonEmpty) {
    for (dui::Control* control : Tree(Skin().Manager().GetRoot())) {
        const std::string cls = control->GetClass();
        const std::string& name = control->GetName();
        // A button needs a text unless it has an image; labels, group boxes and options need one
        // in any case.
        if (cls == "LabelUI" || cls == "GroupBoxUI" || cls == "OptionUI" ||
            (cls == "ButtonUI" && control->GetBkImage().empty())) {
            EXPECT_FALSE(control->GetText().empty()) << cls << " " << name;
        }
        // SerialPort is exempt, so its list may be empty in the skin; other drop-downs must come
        // with items.
        if (cls == "ComboUI" && name != "SerialPort") {
            const auto items = Items(control);
            EXPECT_FALSE(items.empty()) << name;
            for (const std::string& item : items) {
                EXPECT_FALSE(item.empty()) << name;
            }
        }
        // A control that names an image must also display it, which catches a misspelled or absent
        // picture.
        if (control->GetBkImage().size() > 0) {
            EXPECT_TRUE(control->IsBkImageShown()) << name << " " << control->GetBkImage();
        }
    }
}

// A drop-down shows its selected item in the space its field leaves beside the label.
TEST_P(SkinContract, DropDownItemsFitTheirField) {
    // Room for the arrow and the frame of the drop-down.
    constexpr int CHROME = 30;
    for (int page = 0; page < 11; ++page) {
        for (dui::Control* control : Tree(Skin().Pages()->GetItemAt(page))) {
            dui::Container* field = control->GetParent();
            // Applies to drop-downs that sit behind a label in a field of fixed width. The null
            // test stands before the calls on the parent; fields without a fixed width give no
            // number to measure against.
            if (control->GetClass() != "ComboUI" || field == nullptr ||
                field->GetFixedWidth() == 0 || field->GetItemAt(0)->GetClass() != "LabelUI") {
                continue;
            }
            // What the label leaves over, less 4 pixels. A field of 300 with a label of 120 leaves
            // 176, and with 30 for the arrow and frame an item may be 146 pixels wide.
            const int room = field->GetFixedWidth() - field->GetItemAt(0)->GetFixedWidth() - 4;
            // Measures with the widget's own font, because the same text has another width in
            // another font.
            const QFontMetrics metrics(static_cast<QWidget*>(control->GetWidget())->font());
            for (const std::string& item : Items(control)) {
                EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(item)) + CHROME, room)
                    << control->GetName() << ": " << item;
            }
        }
    }
}

// The labels of the form are set at fixed widths: their text must fit, Chinese too.
TEST_P(SkinContract, FieldLabelsFitTheirWidth) {
    for (int page = 0; page < 11; ++page) {
        for (dui::Control* control : Tree(Skin().Pages()->GetItemAt(page))) {
            // A fixed width of 0 means the label has none set, so there is no limit to test
            // against.
            if (control->GetClass() != "LabelUI" || control->GetFixedWidth() == 0) {
                continue;
            }
            auto* label = static_cast<QLabel*>(control->GetWidget());
            const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
            // Keeps 2 pixels spare: a label fixed at 100 may hold text up to 98 wide.
            EXPECT_LE(needed, control->GetFixedWidth() - 2)
                << "page " << page << ": " << control->GetText();
        }
    }
}

TEST_P(SkinContract, TheCatalogueBesideTheSkinIsTheSourceCatalogue) {
    const std::string source =
        std::string(M3Q_SOURCE_DIR) + "/skin/lang/" + GetParam() + "/Language.ini";
    const std::string copy = ReadFile(Skin().SkinLanguage().Catalogue());
    // Needed because ReadFile returns an empty string for an unreadable file, and two unreadable
    // files would compare as equal.
    EXPECT_FALSE(copy.empty());
    EXPECT_EQ(copy, ReadFile(source));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Skin().SkinLanguage().Path() + "/icon.png")));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SkinContract, ::testing::Values("en", "zh"),
                         [](const auto& p) { return p.param; });

// One structure for both: the trees differ in their texts and nothing else that matters.
TEST(SkinLanguages, BothSkinsHaveTheSameControlsInTheSameStructure) {
    // Both trees are listed by the same function, so equal structures give lists in which entry i
    // of one corresponds to entry i of the other.
    const auto en = Tree(Skin("en").Manager().GetRoot());
    const auto zh = Tree(Skin("zh").Manager().GetRoot());
    // Equal sizes are a precondition for indexing both lists with i.
    ASSERT_EQ(en.size(), zh.size());
    int differentTexts = 0;
    for (std::size_t i = 0; i < en.size(); ++i) {
        // Class and name stop the test at the first mismatch, since from there on the pairs would
        // be out of step and later messages misleading. The properties below merely report and go
        // on.
        ASSERT_EQ(en[i]->GetClass(), zh[i]->GetClass()) << i;
        ASSERT_EQ(en[i]->GetName(), zh[i]->GetName()) << i;
        EXPECT_EQ(en[i]->IsVisible(), zh[i]->IsVisible()) << en[i]->GetName();
        EXPECT_EQ(en[i]->GetFixedHeight(), zh[i]->GetFixedHeight()) << en[i]->GetName();
        EXPECT_EQ(en[i]->GetBkImage(), zh[i]->GetBkImage()) << en[i]->GetName();
        // Items are compared by number, not by text, because their wording may be translated.
        EXPECT_EQ(Items(en[i]).size(), Items(zh[i]).size()) << en[i]->GetName();
        if (en[i]->GetText() != zh[i]->GetText()) {
            ++differentTexts;
        }
    }
    // A lower limit on differing texts, so the test fails if the Chinese skin was built with
    // mostly English wording.
    EXPECT_GT(differentTexts, 200);
}

TEST(SkinLanguages, ChineseLabelsAndCommandsAreTranslated) {
    LoadedSkin& zh = Skin("zh");
    const auto find = [&](const std::string& name) { return zh.Find(name); };
    const ParameterTable table = MakeTerminalParameterTable();
    for (const auto& [key, row] : table) {
        dui::Control* control = find(key);
        // Keys without a control, such as those of LINE rows, have no label to check.
        if (control == nullptr) {
            continue;
        }
        // The field's label sits beside it in the same field container.
        dui::Container* field = control->GetParent();
        ASSERT_NE(field, nullptr);
        // The label is read as the first child of the container, so a field layout with something
        // else in front would break this.
        const std::string label = field->GetItemAt(0)->GetText();
        EXPECT_TRUE(HasNonAscii(label)) << key << ": " << label;
    }
    // The IO, Lora, Zigbee and GPS tabs are not listed, so their captions may stay in Latin
    // letters.
    for (const char* name :
         {"Open",         "Load",     "Save",        "RestoreFactory", "Login",  "SaveToFile",
          "LoadFromFile", "SetTime",  "READFILELOG", "CPIN",           "CSQ",    "GetVer",
          "quit",         "Clear",    "WorkMode",    "Server",         "Serial", "Wireless",
          "Global",       "Equiment", "Operation"}) {
        EXPECT_TRUE(HasNonAscii(find(name)->GetText())) << name << ": " << find(name)->GetText();
    }
}

TEST(SkinHelp, HelpFileHasAnEnglishAndAChinesePageAndFitsThePane) {
    const std::string help = ReadFile(std::string(M3Q_PROGRAM_DIR) + "/Help.txt");
    ASSERT_FALSE(help.empty());
    // The program shows the first 9999 bytes; both languages must be within them.
    EXPECT_LE(help.size(), 9999u);
    // English, a form feed, then Chinese: each window shows its own page.
    const auto pageBreak = help.find('\f');
    // The split relies on this: without a form feed, pageBreak + 1 would wrap round to 0 and both
    // parts would be the whole text.
    ASSERT_NE(pageBreak, std::string::npos);
    const std::string english = help.substr(0, pageBreak);
    const std::string chinese = help.substr(pageBreak + 1);
    EXPECT_NE(english.find("Load"), std::string::npos);
    EXPECT_NE(chinese.find("读取参数"), std::string::npos);
    // A second form feed would end up inside the Chinese part, since the split is made at the
    // first one.
    EXPECT_EQ(chinese.find('\f'), std::string::npos) << "two pages only";
    // No CJK on the English page: its first glyph would load much of the CJK font.
    const std::string cjk = "\xe4\xe5\xe6\xe7\xe8\xe9";
    EXPECT_EQ(english.find_first_of(cjk), std::string::npos) << "CJK on the English page";
}

}  // namespace
}  // namespace skintest
