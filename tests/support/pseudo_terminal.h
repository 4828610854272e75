#pragma once

#include <string>

namespace m3qtest {

// Opens the master end of a new pseudo-terminal (read and write, no controlling terminal,
// plus `flags` such as O_CLOEXEC or O_NONBLOCK) and unlocks its other end, whose device goes
// to `device`. Returns the master, or -1 with `device` empty when none can be made.
[[nodiscard]] int OpenPseudoTerminal(int flags, std::string& device);

// A pseudo-terminal to give a program as its standard output: its other end, `device`, is in
// raw mode, so that what the program writes comes back at the master byte for byte. Returns
// the master, or -1 with `device` empty.
[[nodiscard]] int OpenRawPseudoTerminal(std::string& device);
// What the master gives until a read gives nothing more: on a blocking master, all that comes
// until every holder of the other end has closed it; on a non-blocking one, what has come.
[[nodiscard]] std::string ReadAll(int master);

}  // namespace m3qtest
