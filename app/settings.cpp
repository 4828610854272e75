/*
 * Finds the right config.ini and reads or writes single values in it. Each access probes the file
 * system anew through placesFor, hands the facts to one of two pure functions that choose the
 * place, and turns the choice into a path with pathOf. Nothing is cached, so a file that appears
 * or a folder that becomes writable counts from the next call on. Reading and writing have
 * separate rules and may name different files.
 */
#include "app/settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/ini_file.h"

namespace {
// The value is read as into a 20-byte buffer: at most 19 characters count.
constexpr std::size_t kLanguageBuffer = 20;

// Nothing is put between the two parts, so the folder has to bring its '/'. An empty folder gives
// "config.ini" in the working directory.
std::string programSettingsPath(const std::string& programFolder) {
    return programFolder + "config.ini";
}

// F_OK only asks whether the path resolves: a folder or an unreadable file of that name counts as
// existing too.
bool fileExists(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    // A program started without HOME (from a service, say) still has an account.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the account has no entry, so both are checked.
    // pw_dir points into `buffer`; the returned string is a copy that outlives it.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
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
    // access() fails for a missing folder as well, so stat() must first confirm that a folder is
    // there; otherwise a missing one would pass for read-only and send writes to the user's
    // folder.
    places.facts.programFolderReadOnly = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                                         ::access(folder.c_str(), W_OK) != 0;
    return places;
}

const std::string& pathOf(const Places& places, SettingsPlace place) {
    return place == SettingsPlace::ProgramFolder ? places.programFile : places.userFile;
}

}  // namespace

// With neither file present the answer is the program folder; the user's file is read only when it
// is the sole one.
SettingsPlace settingsPlaceForReading(const SettingsFacts& facts) {
    if (facts.programFileExists || !facts.userFileExists) {
        return SettingsPlace::ProgramFolder;
    }
    return SettingsPlace::UserFolder;
}

// For a read-only program folder and no file anywhere this gives UserFolder while
// settingsPlaceForReading gives ProgramFolder. The two agree again after the write, because the
// user's file then exists.
SettingsPlace settingsPlaceForWriting(const SettingsFacts& facts) {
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
        const std::string home = homeFolder();
        if (home.empty()) {
            return {};
        }
        base = home + "/.config";
    }
    // "/home/a/cfg//" becomes "/home/a/cfg", and "/" becomes empty, which gives
    // "/m3q27-config/config.ini" without a doubled slash.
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
    return atoiLike(readProfileString(settingsReadPathFor(programFolder), "Set", "Language", "",
                                      kLanguageBuffer));
}

bool writeLanguage(const std::string& programFolder, int index) {
    return writeSettingNumber(programFolder, "Set", "Language", index);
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
    // Only the start of the text is tested: "50 days" goes on to atoiLike, while an empty text,
    // "+5" or a lone "-" gives the fallback. The cast is needed because isdigit is undefined for
    // negative char values.
    const bool number = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) != 0 ||
                                          (text[0] == '-' && text.size() > 1));
    return number ? atoiLike(text) : fallback;
}

bool writeSettingNumber(const std::string& programFolder, const std::string& section,
                        const std::string& key, int value) {
    const Places places = placesFor(programFolder);
    const SettingsPlace place = settingsPlaceForWriting(places.facts);
    const std::string& path = pathOf(places, place);
    // Happens only for the user's place when no home folder is known; the program's path has at
    // least the file name.
    if (path.empty()) {
        return false;
    }
    if (place == SettingsPlace::UserFolder) {
        std::error_code error;
        // Folders that exist already are no error here, and the error_code overload reports
        // failures without throwing.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            return false;
        }
    }
    return writeProfileString(path, section, key, std::to_string(value));
}
