#pragma once

#include <string>

// The settings file config.ini beside the executable: section "Set", key "Language" (0 English,
// any other value Chinese). `programFolder` ends with '/', as programFolder() gives it.
//
// Thread contract: plain functions on files; any thread, though the program uses them on the
// window thread only.

[[nodiscard]] std::string settingsPathFor(const std::string& programFolder);

// The stored language; 0 (English) for a missing file, section or key and for a value that is
// not a number. Only the first 19 characters of the value count.
[[nodiscard]] int readLanguage(const std::string& programFolder);

// Stores the language as decimal text, creating the file and the section when missing.
[[nodiscard]] bool writeLanguage(const std::string& programFolder, int index);

// The skin folder of a language: "skin/M3Q27conifgENRes" for 0, "skin/M3Q27conifgRes" for any
// other value, inside the program folder (no trailing '/').
[[nodiscard]] std::string skinFolderFor(const std::string& programFolder, int language);

// The message catalogue of a skin folder: skinFolder + "/Language.ini".
[[nodiscard]] std::string cataloguePathFor(const std::string& skinFolder);
