#pragma once

#include <string>
#include <string_view>

// The user texts of the program, read by (section, key) from the catalogue file Language.ini
// of the language's skin folder.
//
// Thread contract: LangText() and path() may be called from any thread at the same time; the
// object holds only its path, which never changes.
class MessageCatalogue {
public:
    explicit MessageCatalogue(std::string cataloguePath);

    // The text stored under `key` in `section`, at most 199 bytes, followed by `suffix`. A
    // missing file, section or key gives the empty text (so just the suffix). Reads the file at
    // every call, so an edited catalogue shows at once.
    [[nodiscard]] std::string LangText(std::string_view section, std::string_view key,
                                       std::string_view suffix = {}) const;

    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};
