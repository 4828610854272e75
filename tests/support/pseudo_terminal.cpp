#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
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

}  // namespace m3qtest
