#pragma once

#include <string>

namespace m3qtest {

// Opens the master end of a new pseudo-terminal (read and write, no controlling terminal,
// plus `flags` such as O_CLOEXEC or O_NONBLOCK) and unlocks its other end, whose device goes
// to `device`. Returns the master, or -1 with `device` empty when none can be made.
[[nodiscard]] int OpenPseudoTerminal(int flags, std::string& device);

}  // namespace m3qtest
