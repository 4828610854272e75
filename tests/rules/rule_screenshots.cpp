// rule-screenshots: the real skins with the form rules applied for a few typical
// configurations, grabbed to PNG files, so that the rows and heights the rules give can be
// looked at. Run under a display (scripts/rule-screenshots uses Xvfb).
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

const std::vector<Shot>& Shots() {
    static const std::vector<Shot> shots = {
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
    return shots;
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
    std::printf("%s\n", file.c_str());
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
