#pragma once

#include <string>

// The settings file config.ini: section "Set", key "Language" (0 English, any other value
// Chinese). `programFolder` ends with '/', as programFolder() gives it.
//
// The file lives beside the executable when it can. An installed copy sits in a folder that
// the user cannot write, so it keeps its file in the user's configuration folder instead
// ($XDG_CONFIG_HOME or ~/.config, then m3q27-config/config.ini). A file beside the executable
// always wins: it is read first, and once it exists writes go there too, so that what the
// language switch stores is what the restarted program reads.
//
// Thread contract: plain functions on files and the environment; any thread, though the
// program uses them on the window thread only.

enum class SettingsPlace { ProgramFolder, UserFolder };

// What the choice of a place depends on, gathered from the file system or given by a test.
struct SettingsFacts {
    bool programFileExists = false;
    bool userFileExists = false;
    // The program folder is there but takes no new file (an installed copy). A folder that
    // is not there at all is no reason to write elsewhere: the write fails and says where.
    bool programFolderReadOnly = false;
};

[[nodiscard]] SettingsPlace settingsPlaceForReading(const SettingsFacts& facts);
[[nodiscard]] SettingsPlace settingsPlaceForWriting(const SettingsFacts& facts);

// The user's settings file from the environment: $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config (the home folder of the account when HOME is unset), then
// "/m3q27-config/config.ini". Empty when no home folder is known.
[[nodiscard]] std::string userSettingsPath();

// The file that readLanguage() reads for this program folder.
[[nodiscard]] std::string settingsReadPathFor(const std::string& programFolder);

// The file that writeLanguage() writes for this program folder: programFolder + "config.ini"
// unless the program folder is read-only and holds no such file, else userSettingsPath().
[[nodiscard]] std::string settingsPathFor(const std::string& programFolder);

// The stored language; 0 (English) for a missing file, section or key and for a value that is
// not a number. Only the first 19 characters of the value count.
[[nodiscard]] int readLanguage(const std::string& programFolder);

// Stores the language as decimal text in settingsPathFor(programFolder), creating the file,
// the section and, in the user's folder, the folders when missing.
[[nodiscard]] bool writeLanguage(const std::string& programFolder, int index);

// The skin folder of a language: "skin/M3Q27conifgENRes" for 0, "skin/M3Q27conifgRes" for any
// other value, inside the program folder (no trailing '/').
[[nodiscard]] std::string skinFolderFor(const std::string& programFolder, int language);

// The message catalogue of a skin folder: skinFolder + "/Language.ini".
[[nodiscard]] std::string cataloguePathFor(const std::string& skinFolder);

// Whole-number settings beside the language, in the same file and read and written the same
// way: section and key, and the value to take when the file, the key or a number is missing.
[[nodiscard]] int readSettingNumber(const std::string& programFolder, const std::string& section,
                                    const std::string& key, int fallback);
[[nodiscard]] bool writeSettingNumber(const std::string& programFolder, const std::string& section,
                                      const std::string& key, int value);

// "Review"/"BeforeWriting": 1 (the default) shows the writes for confirmation before a save
// or a file load sends them, 0 sends them at once.
inline constexpr const char* kReviewSection = "Review";
inline constexpr const char* kReviewBeforeWritingKey = "BeforeWriting";
// "History"/"MaxAgeDays" and "History"/"MaxPerTerminal": how long and how many readouts of
// one terminal the history keeps.
inline constexpr const char* kHistorySection = "History";
inline constexpr const char* kHistoryMaxAgeKey = "MaxAgeDays";
inline constexpr const char* kHistoryMaxCountKey = "MaxPerTerminal";
inline constexpr int kHistoryDefaultMaxAgeDays = 365;
inline constexpr int kHistoryDefaultMaxCount = 50;
