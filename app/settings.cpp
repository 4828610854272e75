#include "app/settings.h"

#include "platform/ini_file.h"

namespace {
// The value is read as into a 20-byte buffer: at most 19 characters count.
constexpr std::size_t kLanguageBuffer = 20;
}  // namespace

std::string settingsPathFor(const std::string& programFolder) {
    return programFolder + "config.ini";
}

int readLanguage(const std::string& programFolder) {
    return atoiLike(
        readProfileString(settingsPathFor(programFolder), "Set", "Language", "", kLanguageBuffer));
}

bool writeLanguage(const std::string& programFolder, int index) {
    return writeProfileString(settingsPathFor(programFolder), "Set", "Language",
                              std::to_string(index));
}

std::string skinFolderFor(const std::string& programFolder, int language) {
    return programFolder + (language == 0 ? "skin/M3Q27conifgENRes" : "skin/M3Q27conifgRes");
}

std::string cataloguePathFor(const std::string& skinFolder) {
    return skinFolder + "/Language.ini";
}
