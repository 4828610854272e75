#pragma once

#include <cstddef>
#include <string>

class MessageCatalogue;
namespace dui {
class PaintManager;
}

// The help pane, the version label and the footer, filled once shortly after start-up.
// Window thread only.

inline constexpr const char* PROGRAM_VERSION = "1.4.5";
inline constexpr std::size_t HELP_FILE_LIMIT = 9999;
inline constexpr std::size_t HELP_FALLBACK_LIMIT = 99;

// "M3Q27ConfigureToolV 1.4.5", or the Chinese title when `language` is non-zero.
[[nodiscard]] std::string VersionText(int language);
// The release footer: "Corvane 2017/05/25 1.4.5", or the Chinese date form.
[[nodiscard]] std::string FooterText(int language);

// Appends the first 9999 bytes of "Help.txt" in `currentDirectory` (up to a NUL) to
// "HelpRichEdit"; when the working directory has none (the program started from a shell or a
// file manager elsewhere), the one in `programFolder` (ending with '/', empty for none); when
// neither can be read, the catalogue's "InitValue"/"Text" line. A help file whose pages are
// split by a form feed shows its first page in English (`language` 0) and its second in
// Chinese; one without a form feed is shown whole. Sets "Ver" and "VerDown".
// Controls the skin lacks are skipped. Returns 0.
int LoadStaticTexts(dui::PaintManager& manager, const MessageCatalogue& catalogue, int language,
                    const std::string& currentDirectory, const std::string& programFolder = {});
