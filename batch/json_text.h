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

// The identity object of a terminal: {"Device Type": …, "Modem'sID number": …, …}, the keys
// that are both in `values` and the identity (Device Type and the unit's own parameters), in
// key order. One shape for a one-terminal summary and a station's object.
template <typename Values>
[[nodiscard]] std::string JsonIdentity(const Values& values,
                                       bool (*isIdentityKey)(std::string_view)) {
    std::string json = "{";
    const char* separator = "";
    for (const auto& [key, value] : values) {
        if (key == "Device Type" || isIdentityKey(key)) {
            json += separator + JsonTextField(key, value);
            separator = ", ";
        }
    }
    return json + "}";
}

// Lower-case hex of every byte.
[[nodiscard]] std::string HexBytes(std::string_view bytes);
