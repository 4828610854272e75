#pragma once

#include <string>

// The settings file config.ini: section "Set", key "Language" (0 English, any other value
// Chinese). `programFolder` ends with '/', as programFolder() gives it.
//
// Where the file lives depends on the program folder. An installed copy (a program folder
// under /usr/ or /opt/, see IsInstalledProgramFolder) never writes its program folder, not
// even when root runs it: each user's choice goes to the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config, then m3q27-config/config.ini), and a config.ini that an
// administrator put into the program folder is only the default for users without their own.
// A copy anywhere else (the build tree, an unpacked folder) keeps its file beside the
// executable when it can: that file is read first, and once it exists writes go there too, so
// that what the language switch stores is what the restarted program reads; only a read-only
// folder without the file sends the settings to the user's folder.
//
// Thread contract: plain functions on files and the environment; any thread, though the
// program uses them on the window thread only.

enum class SettingsPlace { PROGRAM_FOLDER, USER_FOLDER };

// What the choice of a place depends on, gathered from the file system or given by a test.
struct SettingsFacts {
    bool programFileExists = false;
    bool userFileExists = false;
    // The program folder is there but takes no new file (an installed copy). A folder that
    // is not there at all is no reason to write elsewhere: the write fails and says where.
    bool programFolderReadOnly = false;
    // The program folder is an installed copy's (IsInstalledProgramFolder).
    bool installed = false;
};

// Whether a program folder (an absolute path, as programFolder() gives it) belongs to an
// installed copy: it lies under /usr/ (which takes in /usr/local/) or /opt/, the prefixes where
// packages and administrators put programs.
[[nodiscard]] bool IsInstalledProgramFolder(const std::string& programFolder);

[[nodiscard]] SettingsPlace SettingsPlaceForReading(const SettingsFacts& facts);
[[nodiscard]] SettingsPlace SettingsPlaceForWriting(const SettingsFacts& facts);

// The user's settings file from the environment: $XDG_CONFIG_HOME when it is an absolute path,
// else $HOME/.config (the home folder of the account when HOME is unset), then
// "/m3q27-config/config.ini". Empty when no home folder is known.
[[nodiscard]] std::string UserSettingsPath();

// The file that ReadLanguage() reads for this program folder.
[[nodiscard]] std::string SettingsReadPathFor(const std::string& programFolder);

// The file that WriteLanguage() writes for this program folder: UserSettingsPath() for an
// installed copy and for a read-only program folder that holds no config.ini, else
// programFolder + "config.ini".
[[nodiscard]] std::string SettingsPathFor(const std::string& programFolder);

// The stored language; 0 (English) for a missing file, section or key and for a value that is
// not a number. Only the first 19 characters of the value count.
[[nodiscard]] int ReadLanguage(const std::string& programFolder);

// Stores the language as decimal text in SettingsPathFor(programFolder), creating the file,
// the section and, in the user's folder, the folders when missing.
[[nodiscard]] bool WriteLanguage(const std::string& programFolder, int index);

// The line settings of the last port that opened, preselected at the next start. Stored in
// the same file as the language, section "Port": "Port" (the port's stable name: its
// /dev/serial/by-id link or the path named with --port, else its device path), "BaudRate"
// and "Format" (as "8N1"), each as the window shows it.
struct LineChoice {
    std::string port;
    std::string baudRate;
    std::string format;
    bool operator==(const LineChoice&) const = default;
};

// The stored choice. A value that the window could not have written (a baud rate that is not
// a positive number, a format other than data bits 5 to 8, parity N E O M S, stop bits 1 or
// 2) reads as empty, and so does a missing file or key.
[[nodiscard]] LineChoice ReadLineChoice(const std::string& programFolder);

// Stores the choice where WriteLanguage() stores the language. A value holding a line break
// or a NUL, which the file cannot hold, is not written and makes the call return false; so
// does a file that cannot be written.
[[nodiscard]] bool WriteLineChoice(const std::string& programFolder, const LineChoice& choice);

// Whether the window opens the port again when its adapter vanished and comes back: key
// "Reconnect" in section "Port", on unless its value is 0. Only the file says so; the window
// never writes it.
[[nodiscard]] bool ReadReconnect(const std::string& programFolder);

// The skin folder of a language: "skin/M3Q27conifgENRes" for 0, "skin/M3Q27conifgRes" for any
// other value, inside the program folder (no trailing '/').
[[nodiscard]] std::string SkinFolderFor(const std::string& programFolder, int language);

// The message catalogue of a skin folder: skinFolder + "/Language.ini".
[[nodiscard]] std::string CataloguePathFor(const std::string& skinFolder);

// Whole-number settings beside the language, in the same file and read and written the same
// way: section and key, and the value to take when the file, the key or a number is missing.
[[nodiscard]] int ReadSettingNumber(const std::string& programFolder, const std::string& section,
                                    const std::string& key, int fallback);
[[nodiscard]] bool WriteSettingNumber(const std::string& programFolder, const std::string& section,
                                      const std::string& key, int value);

// "Review"/"BeforeWriting": 1 (the default) shows the writes for confirmation before a save
// or a file load sends them, 0 sends them at once.
inline constexpr const char* REVIEW_SECTION = "Review";
inline constexpr const char* REVIEW_BEFORE_WRITING_KEY = "BeforeWriting";
// "History"/"MaxAgeDays" and "History"/"MaxPerTerminal": how long and how many readouts of
// one terminal the history keeps.
inline constexpr const char* HISTORY_SECTION = "History";
inline constexpr const char* HISTORY_MAX_AGE_KEY = "MaxAgeDays";
inline constexpr const char* HISTORY_MAX_COUNT_KEY = "MaxPerTerminal";
inline constexpr int HISTORY_DEFAULT_MAX_AGE_DAYS = 365;
inline constexpr int HISTORY_DEFAULT_MAX_COUNT = 50;
