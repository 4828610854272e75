// rule-screenshots: the real skins with the form rules applied, grabbed to PNG files, so that
// the rows and heights the rules give can be looked at: the work-mode page for each protocol
// model, the I/O page for each DIO work mode and a few further configurations. Run under a
// display (scripts/rule-screenshots uses Xvfb). Each file name is printed with the heights the
// rules gave to the group boxes of its page.
//   rule_screenshots <output folder>

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

struct Shot {
    const char* name;
    int page;
    std::function<void(Form&)> setUp;
};

void Mode(Form& form, int channel, int mode) {
    const std::string name = "DIO" + std::to_string(channel) + " workmode";
    form.SelectText(name, form.Lang("DIO workmode", "Text" + std::to_string(mode)));
}

// The work-mode page for one protocol model; for CUST also the device model and, for CLI, the
// registration choice that shows the registration and heartbeat rows.
Shot WorkMode(const char* name, int model, int device = 0) {
    return {name, 0, [model, device](Form& form) {
                form.Select("Protocolmodel", model);
                if (model == 6) {
                    form.Select("DeviceModel", device);
                    form.Select("RegistrationAndHeart", 1);
                }
                form.Run(0);
            }};
}

// Whether the channel's work-mode list has an item with the text of the mode.
bool Offers(Form& form, int channel, int mode) {
    dui::Control* control = form.Find("DIO" + std::to_string(channel) + " workmode");
    dui::Combo* list = control != nullptr ? control->AsCombo() : nullptr;
    const std::string text = form.Lang("DIO workmode", "Text" + std::to_string(mode));
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        if (list->GetItemText(i) == text) {
            return true;
        }
    }
    return false;
}

// The I/O page with one work mode on each channel whose list offers it (DIO3 has only the first
// and the last mode; it is left disabled otherwise), with the choices that show the most rows:
// the custom-text protocol, the SMS interface (its number row) and active reporting.
Shot IoMode(const char* name, int mode) {
    return {name, 3, [mode](Form& form) {
                form.Select("Protocolmodel", 0);
                form.Select("ActivateMethod", 0);
                for (int channel = 1; channel <= 3; ++channel) {
                    const std::string dio = "DIO" + std::to_string(channel);
                    Mode(form, channel, Offers(form, channel, mode) ? mode : 1);
                    form.Select(dio + " protocol", 1);
                    form.Select(dio + " interface", 3);
                    form.Select(dio + " reported methods", 1);
                }
                form.Run(0);
            }};
}

const std::vector<Shot>& Shots() {
    static const std::vector<Shot> SHOTS = {
        WorkMode("workmode-prot", 0),
        WorkMode("workmode-dcudp", 1),
        WorkMode("workmode-dctcp", 2),
        WorkMode("workmode-trns", 3),
        WorkMode("workmode-smscli", 4),
        WorkMode("workmode-smsser", 5),
        WorkMode("workmode-cust-cli", 6, 0),
        WorkMode("workmode-cust-svr", 6, 1),
        IoMode("io-mode1", 1),
        IoMode("io-mode2", 2),
        IoMode("io-mode3", 3),
        IoMode("io-mode4", 4),
        IoMode("io-mode5", 5),
        {"workmode-prot-smsd", 0,
         [](Form& form) {
             form.Select("Protocolmodel", 0);
             form.Select("ActivateMethod", 1);
             form.Select("Debug Level", 1);
             form.Run(0);
             form.Run(2);
         }},
        {"workmode-cust-client", 0,
         [](Form& form) {
             form.Select("Protocolmodel", 6);
             form.Select("DeviceModel", 0);
             form.Select("RegistrationAndHeart", 1);
             form.Select("ActivateMethod", 4);
             form.Run(0);
         }},
        {"workmode-dio-activation", 0,
         [](Form& form) {
             form.Select("Protocolmodel", 0);
             form.Select("ActivateMethod", 5);
             form.Select("IOactivationmethods", 1);
             form.Select("I/O1 control", 1);
             form.Select("I/O2 control", 6);
             form.Select("I/O3 control", 6);
             form.Run(0);
         }},
        {"server-count-3", 1,
         [](Form& form) {
             form.Select("Protocolmodel", 0);
             form.SelectText("ThePPPauthentication", "3");
             form.Run(0);
         }},
        // The terminal's own count 0 on a model that needs a server, after five servers.
        {"server-count-terminal-0", 1,
         [](Form& form) {
             form.table.findRow("Device Type")->value = "M3Q27-L";
             form.Select("Protocolmodel", 0);
             form.SelectText("ThePPPauthentication", "5");
             form.Run(0);
             form.showsTerminalsServerCount = true;
             form.SelectText("ThePPPauthentication", "0");
             form.Run(3);
         }},
        // A terminal with more servers than the form has, its count shown as its own item.
        {"server-count-terminal-7", 1,
         [](Form& form) {
             form.Select("Protocolmodel", 0);
             dui::Combo* count = form.Find("ThePPPauthentication")->AsCombo();
             form.Select("ThePPPauthentication",
                         count->AddItem("7 " + form.Lang("fillForm", "TerminalValue")));
             form.Run(0);
         }},
        // A custom-protocol client after the server role: the binding centres are back.
        {"serial-cust-cli-after-svr", 2,
         [](Form& form) {
             form.Select("Protocolmodel", 6);
             form.Select("DeviceModel", 1);
             form.Run(0);
             form.Select("DeviceModel", 0);
             form.Run(0);
         }},
        // DIO1 and DIO2 in the terminal's activation modes 4 and 5, which the lists show as
        // their own items.
        {"io-activation-modes", 3,
         [](Form& form) {
             form.Select("Protocolmodel", 0);
             form.Select("ActivateMethod", 0);
             for (const char* value : {"4", "5"}) {
                 const std::string list =
                     std::string("DIO") + (value[0] == '4' ? "1" : "2") + " workmode";
                 dui::Combo* mode = form.Find(list)->AsCombo();
                 form.Select(
                     list, mode->AddItem(form.Lang("fillForm", "ActivationWorkMode") + " " + value +
                                         " " + form.Lang("fillForm", "TerminalValue")));
             }
             Mode(form, 3, 5);
             form.Run(0);
         }},
        {"io-channels", 3,
         [](Form& form) {
             form.Select("Protocolmodel", 0);
             form.Select("ActivateMethod", 0);
             Mode(form, 1, 2);
             form.Select("DIO1 protocol", 1);
             form.Select("DIO1 reported methods", 1);
             Mode(form, 2, 3);
             form.Select("DIO2 protocol", 0);
             Mode(form, 3, 5);
             form.Run(0);
         }},
    };
    return SHOTS;
}

bool Grab(const std::string& language, const Shot& shot, const std::string& folder) {
    Form form(language);
    shot.setUp(form);
    if (dui::Control* pages = form.Find("switch"); pages != nullptr && pages->AsTabLayout()) {
        pages->AsTabLayout()->SelectItem(shot.page);
    }
    const std::string header =
        form.pages[shot.page].name.substr(0, form.pages[shot.page].name.size() - 3);
    if (dui::Control* option = form.Find(header); option != nullptr && option->AsOption()) {
        option->AsOption()->Selected(true);
    }
    dui::HostWindow window(form.manager);
    window.Show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    auto* widget = static_cast<QWidget*>(window.GetWidget());
    const std::string file = folder + "/rules-" + language + "-" + shot.name + ".png";
    if (!widget->grab().save(QString::fromStdString(file), "PNG")) {
        std::fprintf(stderr, "rule-screenshots: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s", file.c_str());
    const std::vector<const char*> boxes =
        shot.page == 3   ? std::vector<const char*>{"IO1GroupBox", "IO2GroupBox", "IO3GroupBox"}
        : shot.page == 0 ? std::vector<const char*>{"ModeGroupBox", "ActivateGroupBox"}
        : shot.page == 1 ? std::vector<const char*>{"ServiceGroupBox", "ServiceGroupBox2"}
        : shot.page == 2 ? std::vector<const char*>{"serialGroupbox", "serial2Groupbox"}
                         : std::vector<const char*>{};
    for (const char* box : boxes) {
        if (form.Find(box) != nullptr && form.Visible(box)) {
            std::printf(" %s=%d", box, form.Height(box));
        }
    }
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rule_screenshots <output folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    dui::ApplyDefaultFont();
    bool ok = true;
    for (const char* language : {"en", "zh"}) {
        for (const Shot& shot : Shots()) {
            ok = Grab(language, shot, argv[1]) && ok;
        }
    }
    return ok ? 0 : 1;
}
