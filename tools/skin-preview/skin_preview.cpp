// skin-preview: shows a generated skin folder the way the program builds it, or grabs every
// page of the tab layout "switch" into PNG files.
//
//   skin-preview --skin DIR [--help FILE] [--shots DIR --prefix en] [--expanded]
//                [--pages 0,1] [--scale 1.25]
//
// --pages limits the shots to the pages given by index; --scale shows the window at that
// scaling (as QT_SCALE_FACTOR does), so that the shots show what a 125 % or 150 % desktop shows.
//
// --expanded shows every row and sizes each group box to hold all of them, and selects the
// longest item of every drop-down, so that a screenshot shows the widest texts of each page.

#include "platform/dui/dui.h"
#include "tools/skin-preview/skin_pages.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The header option of each page, to show the page's tab as selected in the shot.
const char* kOptions[] = {"WorkMode", "Server", "Serial", "IO",  "Wireless", "Global",
                          "Equiment", "Lora",   "Zigbee", "GPS", "Operation"};

const char* kPageNames[] = {"workmode",  "server", "serial", "io",  "wireless", "global",
                            "equipment", "lora",   "zigbee", "gps", "operation"};

int Expand(dui::Control* control) {
    if (control->GetName() != "restorebtn") {
        control->SetVisible(true);
    }
    if (dui::Combo* combo = control->AsCombo(); combo != nullptr && !combo->IsEditable()) {
        int longest = -1;
        for (int i = 0; i < combo->GetCount(); ++i) {
            if (longest < 0 || combo->GetItemText(i).size() > combo->GetItemText(longest).size()) {
                longest = i;
            }
        }
        combo->SelectItem(longest);
    }
    dui::Container* container = control->AsContainer();
    if (container == nullptr || container->AsTabLayout() != nullptr) {
        if (container != nullptr) {
            for (int i = 0; i < container->GetCount(); ++i) {
                Expand(container->GetItemAt(i));
            }
        }
        return control->GetFixedHeight();
    }
    int rows = 0;
    bool allFixed = true;
    for (int i = 0; i < container->GetCount(); ++i) {
        const int height = Expand(container->GetItemAt(i));
        rows += height;
        allFixed = allFixed && height > 0;
    }
    // Only stacks of fixed rows grow; anything else keeps the size the skin gives it.
    if (allFixed && control->GetClass() == "GroupBoxUI") {
        control->SetFixedHeight(dui::GroupBox::TITLE_HEIGHT + rows);
    } else if (allFixed && control->GetClass() == "VerticalLayoutUI" &&
               control->GetFixedHeight() > 0) {
        control->SetFixedHeight(rows);
    }
    return control->GetFixedHeight();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    // The scale has to be known before the application object exists.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--scale") {
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
        }
    }
    QApplication app(argc, argv);
    std::set<int> pages;
    std::string skin;
    std::string help;
    std::string shots;
    std::string prefix = "skin";
    bool expanded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--expanded") {
            expanded = true;
        } else if (i + 1 < argc && arg == "--skin") {
            skin = argv[++i];
        } else if (i + 1 < argc && arg == "--help") {
            help = argv[++i];
        } else if (i + 1 < argc && arg == "--shots") {
            shots = argv[++i];
        } else if (i + 1 < argc && arg == "--prefix") {
            prefix = argv[++i];
        } else if (i + 1 < argc && arg == "--scale") {
            ++i;
        } else if (i + 1 < argc && arg == "--pages") {
            std::stringstream list(argv[++i]);
            std::string page;
            while (std::getline(list, page, ',')) {
                pages.insert(std::atoi(page.c_str()));
            }
        } else {
            std::fprintf(stderr,
                         "usage: skin-preview --skin DIR [--help FILE] [--shots DIR --prefix P] "
                         "[--expanded] [--pages 0,1] [--scale F]\n");
            return 2;
        }
    }
    dui::PaintManager manager;
    dui::Control* root = skinpages::BuildSkin(skin, manager);
    if (root == nullptr) {
        std::fprintf(stderr, "skin-preview: %s/skin.xml does not build\n", skin.c_str());
        return 1;
    }
    manager.AttachDialog(root);
    dui::HostWindow window(manager);
    window.SetIcon("icon.png");

    // What the program puts into the window once it runs.
    if (auto* port = manager.FindAs<dui::Combo>("SerialPort")) {
        port->AddItem("COM1  /dev/ttyUSB0");
        port->SelectItem(0);
    }
    if (auto* pane = manager.FindAs<dui::RichEdit>("HelpRichEdit"); pane && !help.empty()) {
        pane->AppendText(ReadFile(help).substr(0, 9999));
    }
    if (auto* log = manager.FindAs<dui::RichEdit>("richedit")) {
        log->AppendText("send:\r\nAT+SHOW\r\n");
    }
    // The version texts as the program sets them.
    const bool chinese = skin.find("M3Q27conifgRes") != std::string::npos;
    if (auto* ver = manager.FindControl("Ver")) {
        ver->SetText(chinese ? "M3Q27配置工具 1.4.5" : "M3Q27ConfigureToolV 1.4.5");
    }
    if (auto* footer = manager.FindControl("VerDown")) {
        footer->SetText(chinese ? "Corvane 2017年05月25日 1.4.5" : "Corvane 2017/05/25 1.4.5");
    }
    if (expanded) {
        for (int i = 0; i < 11; ++i) {
            if (auto* tabs = manager.FindAs<dui::Container>("switch")) {
                Expand(tabs->GetItemAt(i));
            }
        }
        // DIO1's short row has more slots than any mode fills: show it as "Text2" does.
        for (const char* slot : {"IOLayout1.3.2", "IOLayout1.4.2"}) {
            if (auto* group = manager.FindControl(slot)) {
                group->SetVisible(false);
            }
        }
    }
    window.Show();
    if (expanded) {
        // Every row at once is taller than any state of the form: give the pages room.
        window.Resize(1400, 1000);
    }
    if (shots.empty()) {
        return app.exec();
    }
    auto* tabs = manager.FindAs<dui::TabLayout>("switch");
    if (tabs == nullptr) {
        std::fprintf(stderr, "skin-preview: no tab layout \"switch\"\n");
        return 1;
    }
    auto* widget = static_cast<QWidget*>(window.GetWidget());
    for (int i = 0; i < 11; ++i) {
        if (!pages.empty() && pages.count(i) == 0) {
            continue;
        }
        tabs->SelectItem(i);
        if (auto* option = manager.FindAs<dui::Option>(kOptions[i])) {
            option->Selected(true);
        }
        dui::DeliverPendingNotifications();
        QApplication::processEvents();
        char name[256];
        std::snprintf(name, sizeof name, "%s/%s-%02d-%s.png", shots.c_str(), prefix.c_str(), i,
                      kPageNames[i]);
        // Screenshots are kept in the repository: the strongest PNG compression.
        if (!widget->grab().save(QString::fromUtf8(name), "PNG", 0)) {
            std::fprintf(stderr, "skin-preview: cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
