#include "ui/static_texts.h"

#include <cstdio>
#include <fstream>

#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "settings/message_catalogue.h"

namespace {

constexpr int RELEASE_YEAR = 2017;
constexpr int RELEASE_MONTH = 5;
constexpr int RELEASE_DAY = 25;

std::string ReadHelpFile(const std::string& path, bool& found) {
    std::ifstream file(path, std::ios::binary);
    found = file.is_open();
    if (!found) {
        return {};
    }
    std::string text(HELP_FILE_LIMIT, '\0');
    file.read(text.data(), static_cast<std::streamsize>(HELP_FILE_LIMIT));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

// A help file may hold a page per language, English first, split by a form feed (the page
// break of plain text) on a line of its own: each window then shows its own language's page,
// so that the English window never lays out Chinese (whose glyphs alone would cost it more
// memory than the rest of its texts). A file without one is shown whole in both; an empty
// Chinese page shows the English one rather than nothing.
std::string PageForLanguage(const std::string& help, int language) {
    const auto pageBreak = help.find('\f');
    if (pageBreak == std::string::npos) {
        return help;
    }
    std::string english = help.substr(0, pageBreak);
    if (language == 0) {
        return english;
    }
    std::size_t start = pageBreak + 1;
    if (help.compare(start, 2, "\r\n") == 0) {
        start += 2;
    } else if (start < help.size() && (help[start] == '\n' || help[start] == '\r')) {
        ++start;
    }
    const auto nextBreak = help.find('\f', start);
    std::string chinese =
        help.substr(start, nextBreak == std::string::npos ? std::string::npos : nextBreak - start);
    return chinese.empty() ? english : chinese;
}

}  // namespace

std::string VersionText(int language) {
    return std::string(language != 0 ? "M3Q27配置工具 " : "M3Q27ConfigureToolV ") + PROGRAM_VERSION;
}

std::string FooterText(int language) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer,
                  language != 0 ? "Corvane %04d年%02d月%02d日 %s" : "Corvane %04d/%02d/%02d %s",
                  RELEASE_YEAR, RELEASE_MONTH, RELEASE_DAY, PROGRAM_VERSION);
    return buffer;
}

int LoadStaticTexts(dui::PaintManager& manager, const MessageCatalogue& catalogue, int language,
                    const std::string& currentDirectory, const std::string& programFolder) {
    if (auto* help = manager.FindAs<dui::RichEdit>("HelpRichEdit"); help != nullptr) {
        bool found = false;
        std::string text = ReadHelpFile(currentDirectory + "//Help.txt", found);
        if (!found && !programFolder.empty()) {
            text = ReadHelpFile(programFolder + "Help.txt", found);
        }
        if (found) {
            text = PageForLanguage(text, language);
        } else {
            text = catalogue.LangText("InitValue", "Text", "\r\n").substr(0, HELP_FALLBACK_LIMIT);
        }
        help->AppendText(text);
    }
    if (dui::Control* ver = manager.FindControl("Ver"); ver != nullptr) {
        ver->SetText(VersionText(language));
    }
    if (dui::Control* footer = manager.FindControl("VerDown"); footer != nullptr) {
        footer->SetText(FooterText(language));
    }
    return 0;
}
