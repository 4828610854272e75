/*
 * Holds the master of a non-blocking pseudo-terminal and writes nothing to it, so a program on the
 * device waits in vain, while draining returns at once with what has come.
 */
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
    return ReadAll(master_);
}

}  // namespace m3qtest
