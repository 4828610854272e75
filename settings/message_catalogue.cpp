#include "settings/message_catalogue.h"

#include "platform/ini_file.h"

#include <utility>

namespace {
// A text is read as into a 200-byte buffer: at most 199 bytes are shown.
constexpr std::size_t TEXT_BUFFER = 200;
}  // namespace

MessageCatalogue::MessageCatalogue(std::string cataloguePath) : path_(std::move(cataloguePath)) {}

std::string MessageCatalogue::LangText(std::string_view section, std::string_view key,
                                       std::string_view suffix) const {
    std::string text = ReadProfileString(path_, section, key, "", TEXT_BUFFER);
    text += suffix;
    return text;
}
