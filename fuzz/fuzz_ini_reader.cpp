// Feeds arbitrary bytes to the INI reader and editor as a file's contents.
#include "platform/ini_file.h"
#include "text/byte_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t bufferSize = data[0];
    const std::string_view contents(reinterpret_cast<const char*>(data + 1), size - 1);

    constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"Set", "Language"}, {"OnStartCom", "Open"}, {"DIO workmode", "Text1"}};
    for (const auto& [section, key] : kNames) {
        const std::string value = ini_detail::LookUp(contents, section, key, "dflt", bufferSize);
        if (bufferSize == 0 ? !value.empty() : value.size() >= bufferSize) {
            std::abort();  // more than the buffer would hold
        }
        // An edit must be readable back, whatever the file held before, and must leave the
        // values of the other sections as they were.
        const std::string edited = ini_detail::WithValue(contents, section, key, "12345");
        if (ini_detail::LookUp(edited, section, key, "", 200) != "12345") {
            std::abort();
        }
        for (const auto& [otherSection, otherKey] : kNames) {
            if (otherSection != section &&
                ini_detail::LookUp(edited, otherSection, otherKey, "dflt", 200) !=
                    ini_detail::LookUp(contents, otherSection, otherKey, "dflt", 200)) {
                std::abort();
            }
        }
    }
    (void)LeadingNumber(contents);
    return 0;
}
