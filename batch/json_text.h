#pragma once

// The little JSON that the batch commands write. Texts inside the program are bytes; JSON
// strings are Unicode, so a text that is not valid UTF-8 is written with U+FFFD in place of
// each bad byte and, beside it, its exact bytes in hex under the field name plus "_hex".
//
// Threads: plain functions; any thread.

#include <string>
#include <string_view>

[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string JsonString(std::string_view text);

// "name": "text" and, for bytes that are not UTF-8, , "name_hex": "…"; no separators around.
[[nodiscard]] std::string JsonTextField(std::string_view name, std::string_view text);

// Lower-case hex of every byte.
[[nodiscard]] std::string HexBytes(std::string_view bytes);
