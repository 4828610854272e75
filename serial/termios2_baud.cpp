#include "serial/termios2_baud.h"

#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

int setCustomBaudRate(int fd, int baudRate) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return errno;
    }
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baudRate);
    settings.c_ospeed = static_cast<speed_t>(baudRate);
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        return errno;
    }
    return 0;
}

int readBaudRates(int fd, int* inputRate, int* outputRate) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return errno;
    }
    *inputRate = static_cast<int>(settings.c_ispeed);
    *outputRate = static_cast<int>(settings.c_ospeed);
    return 0;
}
