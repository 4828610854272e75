#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/process.h"
#include "text/byte_text.h"

namespace {
// The value is read as into a 20-byte buffer: at most 19 characters count.
constexpr std::size_t kLanguageBuffer = 20;

std::string programSettingsPath(const std::string& programFolder) {
    return programFolder + "config.ini";
}

bool fileExists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

struct Places {
    std::string programFile;
    std::string userFile;
    SettingsFacts facts;
};

Places placesFor(const std::string& programFolder) {
    Places places;
    places.programFile = programSettingsPath(programFolder);
    places.userFile = userSettingsPath();
    places.facts.programFileExists = fileExists(places.programFile);
    places.facts.userFileExists = fileExists(places.userFile);
    // The file is replaced through a new file beside it, so the folder must take new files.
    const std::string folder = programFolder.empty() ? std::string(".") : programFolder;
    struct stat st {};
    places.facts.programFolderReadOnly = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                         ::access(folder.c_str(), W_OK) != 0;
    places.facts.installed = isInstalledProgramFolder(programFolder);
    return places;
}

const std::string& pathOf(const Places& places, SettingsPlace place) {
    return place == SettingsPlace::ProgramFolder ? places.programFile : places.userFile;
}

}  // namespace

bool isInstalledProgramFolder(const std::string& programFolder) {
    for (const std::string_view prefix : {"/usr/", "/opt/"}) {
        if (programFolder.starts_with(prefix) && programFolder.size() > prefix.size()) {
            return true;
        }
    }
    return false;
}

SettingsPlace settingsPlaceForReading(const SettingsFacts& facts) {
    if (facts.installed) {
        // The user's own choice first; the program folder's file is the administrator's default.
        return facts.userFileExists ? SettingsPlace::UserFolder : SettingsPlace::ProgramFolder;
    }
    if (facts.programFileExists || !facts.userFileExists) {
        return SettingsPlace::ProgramFolder;
    }
    return SettingsPlace::UserFolder;
}

SettingsPlace settingsPlaceForWriting(const SettingsFacts& facts) {
    // A package's folder belongs to the package: a file written there (by root, say) would
    // bind every user and outlive the package's removal.
    if (facts.installed) {
        return SettingsPlace::UserFolder;
    }
    // A file beside the program is read first, so a write anywhere else would be lost on the
    // next start; when that file cannot be replaced the write fails and says where.
    if (facts.programFileExists || !facts.programFolderReadOnly) {
        return SettingsPlace::ProgramFolder;
    }
    return SettingsPlace::UserFolder;
}

std::string userSettingsPath() {
    std::string base;
    // XDG_CONFIG_HOME must be an absolute path; desktop programs ignore a relative one.
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return {};
        }
        base = home + "/.config";
    }
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/m3q27-config/config.ini";
}

std::string settingsReadPathFor(const std::string& programFolder) {
    const Places places = placesFor(programFolder);
    return pathOf(places, settingsPlaceForReading(places.facts));
}

std::string settingsPathFor(const std::string& programFolder) {
    const Places places = placesFor(programFolder);
    return pathOf(places, settingsPlaceForWriting(places.facts));
}

int readLanguage(const std::string& programFolder) {
    return LeadingNumber(readProfileString(settingsReadPathFor(programFolder), "Set", "Language",
                                           "", kLanguageBuffer));
}

namespace {

// The file to write for this program folder, with the user's folders made when that is
// where it goes; empty when there is no place.
std::string preparedWritePath(const std::string& programFolder) {
    const Places places = placesFor(programFolder);
    const SettingsPlace place = settingsPlaceForWriting(places.facts);
    const std::string& path = pathOf(places, place);
    if (path.empty()) {
        return {};
    }
    if (place == SettingsPlace::UserFolder) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            return {};
        }
    }
    return path;
}

constexpr const char* kPortSection = "Port";
// A device path is at most PATH_MAX; anything longer is not one the window wrote.
constexpr std::size_t kPortBuffer = 4097;
constexpr std::size_t kLineValueBuffer = 20;

bool validBaudRate(const std::string& text) {
    return !text.empty() && text.size() <= 9 && text.front() != '0' &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

bool validFormat(const std::string& text) {
    return text.size() == 3 && text[0] >= '5' && text[0] <= '8' &&
           std::string("NEOMSneoms").find(text[1]) != std::string::npos &&
           (text[2] == '1' || text[2] == '2');
}

}  // namespace

bool writeLanguage(const std::string& programFolder, int index) {
    const std::string path = preparedWritePath(programFolder);
    return !path.empty() && writeProfileString(path, "Set", "Language", std::to_string(index));
}

LineChoice readLineChoice(const std::string& programFolder) {
    const std::string path = settingsReadPathFor(programFolder);
    LineChoice choice;
    choice.port = readProfileString(path, kPortSection, "Port", "", kPortBuffer);
    if (choice.port.size() >= kPortBuffer - 1) {
        choice.port.clear();
    }
    choice.baudRate = readProfileString(path, kPortSection, "BaudRate", "", kLineValueBuffer);
    if (!validBaudRate(choice.baudRate)) {
        choice.baudRate.clear();
    }
    choice.format = readProfileString(path, kPortSection, "Format", "", kLineValueBuffer);
    if (!validFormat(choice.format)) {
        choice.format.clear();
    }
    return choice;
}

bool readReconnect(const std::string& programFolder) {
    const std::string value = readProfileString(settingsReadPathFor(programFolder), kPortSection,
                                                "Reconnect", "1", kLineValueBuffer);
    return value != "0";
}

bool writeLineChoice(const std::string& programFolder, const LineChoice& choice) {
    if (!IsSingleLine(choice.port) || !IsSingleLine(choice.baudRate) ||
        !IsSingleLine(choice.format)) {
        return false;
    }
    const std::string path = preparedWritePath(programFolder);
    return !path.empty() && writeProfileString(path, kPortSection, "Port", choice.port) &&
           writeProfileString(path, kPortSection, "BaudRate", choice.baudRate) &&
           writeProfileString(path, kPortSection, "Format", choice.format);
}

std::string skinFolderFor(const std::string& programFolder, int language) {
    return programFolder + (language == 0 ? "skin/M3Q27conifgENRes" : "skin/M3Q27conifgRes");
}

std::string cataloguePathFor(const std::string& skinFolder) {
    return skinFolder + "/Language.ini";
}

int readSettingNumber(const std::string& programFolder, const std::string& section,
                      const std::string& key, int fallback) {
    const std::string text =
        readProfileString(settingsReadPathFor(programFolder), section, key, "", kLanguageBuffer);
    const bool number = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 ||
                                          (text[0] == '-' && text.size() > 1));
    return number ? LeadingNumber(text) : fallback;
}

bool writeSettingNumber(const std::string& programFolder, const std::string& section,
                        const std::string& key, int value) {
    const std::string path = preparedWritePath(programFolder);
    return !path.empty() && writeProfileString(path, section, key, std::to_string(value));
}
