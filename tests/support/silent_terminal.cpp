#include "tests/support/silent_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/pseudo_terminal.h"

namespace m3qtest {

SilentTerminal::SilentTerminal() {
    master_ = OpenPseudoTerminal(O_NONBLOCK, device_);
}

SilentTerminal::~SilentTerminal() {
    if (master_ >= 0) {
        ::close(master_);
    }
}

std::string SilentTerminal::Drain() const {
    std::string bytes;
    char buffer[256];
    for (ssize_t n = 0; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace m3qtest
