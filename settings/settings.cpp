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
constexpr std::size_t LANGUAGE_BUFFER = 20;

std::string ProgramSettingsPath(const std::string& programFolder) {
    return programFolder + "config.ini";
}

bool FileExists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

struct Places {
    std::string programFile;
    std::string userFile;
    SettingsFacts facts;
};

Places PlacesFor(const std::string& programFolder) {
    Places places;
    places.programFile = ProgramSettingsPath(programFolder);
    places.userFile = UserSettingsPath();
    places.facts.programFileExists = FileExists(places.programFile);
    places.facts.userFileExists = FileExists(places.userFile);
    // The file is replaced through a new file beside it, so the folder must take new files.
    const std::string folder = programFolder.empty() ? std::string(".") : programFolder;
    struct stat st {};
    places.facts.programFolderReadOnly = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                         ::access(folder.c_str(), W_OK) != 0;
    places.facts.installed = IsInstalledProgramFolder(programFolder);
    return places;
}

const std::string& PathOf(const Places& places, SettingsPlace place) {
    return place == SettingsPlace::PROGRAM_FOLDER ? places.programFile : places.userFile;
}

}  // namespace

bool IsInstalledProgramFolder(const std::string& programFolder) {
    for (const std::string_view prefix : {"/usr/", "/opt/"}) {
        if (programFolder.starts_with(prefix) && programFolder.size() > prefix.size()) {
            return true;
        }
    }
    return false;
}

SettingsPlace SettingsPlaceForReading(const SettingsFacts& facts) {
    if (facts.installed) {
        // The user's own choice first; the program folder's file is the administrator's default.
        return facts.userFileExists ? SettingsPlace::USER_FOLDER : SettingsPlace::PROGRAM_FOLDER;
    }
    if (facts.programFileExists || !facts.userFileExists) {
        return SettingsPlace::PROGRAM_FOLDER;
    }
    return SettingsPlace::USER_FOLDER;
}

SettingsPlace SettingsPlaceForWriting(const SettingsFacts& facts) {
    // A package's folder belongs to the package: a file written there (by root, say) would
    // bind every user and outlive the package's removal.
    if (facts.installed) {
        return SettingsPlace::USER_FOLDER;
    }
    // A file beside the program is read first, so a write anywhere else would be lost on the
    // next start; when that file cannot be replaced the write fails and says where.
    if (facts.programFileExists || !facts.programFolderReadOnly) {
        return SettingsPlace::PROGRAM_FOLDER;
    }
    return SettingsPlace::USER_FOLDER;
}

std::string UserSettingsPath() {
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

std::string SettingsReadPathFor(const std::string& programFolder) {
    const Places places = PlacesFor(programFolder);
    return PathOf(places, SettingsPlaceForReading(places.facts));
}

std::string SettingsPathFor(const std::string& programFolder) {
    const Places places = PlacesFor(programFolder);
    return PathOf(places, SettingsPlaceForWriting(places.facts));
}

int ReadLanguage(const std::string& programFolder) {
    return LeadingNumber(ReadProfileString(SettingsReadPathFor(programFolder), "Set", "Language",
                                           "", LANGUAGE_BUFFER));
}

namespace {

// The file to write for this program folder, with the user's folders made when that is
// where it goes; empty when there is no place.
std::string PreparedWritePath(const std::string& programFolder) {
    const Places places = PlacesFor(programFolder);
    const SettingsPlace place = SettingsPlaceForWriting(places.facts);
    const std::string& path = PathOf(places, place);
    if (path.empty()) {
        return {};
    }
    if (place == SettingsPlace::USER_FOLDER) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            return {};
        }
    }
    return path;
}

constexpr const char* PORT_SECTION = "Port";
// A device path is at most PATH_MAX; anything longer is not one the window wrote.
constexpr std::size_t PORT_BUFFER = 4097;
constexpr std::size_t LINE_VALUE_BUFFER = 20;

bool ValidBaudRate(const std::string& text) {
    return !text.empty() && text.size() <= 9 && text.front() != '0' &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

bool ValidFormat(const std::string& text) {
    return text.size() == 3 && text[0] >= '5' && text[0] <= '8' &&
           std::string("NEOMSneoms").find(text[1]) != std::string::npos &&
           (text[2] == '1' || text[2] == '2');
}

}  // namespace

bool WriteLanguage(const std::string& programFolder, int index) {
    const std::string path = PreparedWritePath(programFolder);
    return !path.empty() && WriteProfileString(path, "Set", "Language", std::to_string(index));
}

LineChoice ReadLineChoice(const std::string& programFolder) {
    const std::string path = SettingsReadPathFor(programFolder);
    LineChoice choice;
    choice.port = ReadProfileString(path, PORT_SECTION, "Port", "", PORT_BUFFER);
    if (choice.port.size() >= PORT_BUFFER - 1) {
        choice.port.clear();
    }
    choice.baudRate = ReadProfileString(path, PORT_SECTION, "BaudRate", "", LINE_VALUE_BUFFER);
    if (!ValidBaudRate(choice.baudRate)) {
        choice.baudRate.clear();
    }
    choice.format = ReadProfileString(path, PORT_SECTION, "Format", "", LINE_VALUE_BUFFER);
    if (!ValidFormat(choice.format)) {
        choice.format.clear();
    }
    return choice;
}

bool ReadReconnect(const std::string& programFolder) {
    const std::string value = ReadProfileString(SettingsReadPathFor(programFolder), PORT_SECTION,
                                                "Reconnect", "1", LINE_VALUE_BUFFER);
    return value != "0";
}

bool WriteLineChoice(const std::string& programFolder, const LineChoice& choice) {
    if (!IsSingleLine(choice.port) || !IsSingleLine(choice.baudRate) ||
        !IsSingleLine(choice.format)) {
        return false;
    }
    const std::string path = PreparedWritePath(programFolder);
    return !path.empty() && WriteProfileString(path, PORT_SECTION, "Port", choice.port) &&
           WriteProfileString(path, PORT_SECTION, "BaudRate", choice.baudRate) &&
           WriteProfileString(path, PORT_SECTION, "Format", choice.format);
}

std::string SkinFolderFor(const std::string& programFolder, int language) {
    return programFolder + (language == 0 ? "skin/M3Q27conifgENRes" : "skin/M3Q27conifgRes");
}

std::string CataloguePathFor(const std::string& skinFolder) {
    return skinFolder + "/Language.ini";
}

int ReadSettingNumber(const std::string& programFolder, const std::string& section,
                      const std::string& key, int fallback) {
    const std::string text =
        ReadProfileString(SettingsReadPathFor(programFolder), section, key, "", LANGUAGE_BUFFER);
    const bool number = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 ||
                                          (text[0] == '-' && text.size() > 1));
    return number ? LeadingNumber(text) : fallback;
}

bool WriteSettingNumber(const std::string& programFolder, const std::string& section,
                        const std::string& key, int value) {
    const std::string path = PreparedWritePath(programFolder);
    return !path.empty() && WriteProfileString(path, section, key, std::to_string(value));
}
