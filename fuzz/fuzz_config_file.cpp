#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/config_file.h"

// A .cfg file may hold any bytes. Reading it gives its decoded text, which never passes the
// limit, never grows, and is saved back as bytes that read back as the same text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = DecodeConfigurationText(bytes);
    if (text.size() > CONFIG_READ_MAX || text.size() > bytes.size()) {
        __builtin_trap();
    }
    if (DecodeConfigurationText(EncodeConfigurationText(text), text.size()) != text) {
        __builtin_trap();
    }

    const int fd = ::memfd_create("cfg", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        const std::optional<std::string> read =
            ReadConfigurationFile("/proc/self/fd/" + std::to_string(fd));
        if (read != text) {
            __builtin_trap();
        }
    }
    ::close(fd);
    return 0;
}
