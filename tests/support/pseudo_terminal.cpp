/*
 * Makes pseudo-terminals for tests and reads what arrives at the master end. The raw variant
 * builds on the plain one, then opens the device briefly to change its line settings. A failure on
 * the way closes the master and leaves the device name empty, so a caller owns a descriptor only
 * when the result is not -1.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace m3qtest {

int OpenPseudoTerminal(int flags, std::string& device) {
    device.clear();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | flags);
    char name[128];
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
        ::ptsname_r(master, name, sizeof name) == 0) {
        device = name;
        return master;
    }
    if (master >= 0) {
        ::close(master);
    }
    return -1;
}

int OpenRawPseudoTerminal(std::string& device) {
    const int master = OpenPseudoTerminal(0, device);
    if (master < 0) {
        return -1;
    }
    // The settings stay with the pseudo-terminal while its master is open.
    const int other = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    // The comma operator lets cfmakeraw, which returns nothing, run between reading and writing
    // the settings.
    const bool made = other >= 0 && ::tcgetattr(other, &raw) == 0 &&
                      (::cfmakeraw(&raw), ::tcsetattr(other, TCSANOW, &raw) == 0);
    if (other >= 0) {
        ::close(other);
    }
    if (!made) {
        ::close(master);
        device.clear();
        return -1;
    }
    return master;
}

std::string ReadAll(int master) {
    std::string text;
    char buffer[512];
    // End of file and a read error, such as EAGAIN on a non-blocking master, end the loop alike.
    for (ssize_t n = 0; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace m3qtest
