/*
 * Each function fetches the terminal's termios2 block first; the setter changes only its speed
 * bits and fields before writing it back.
 */
#include "serial/termios2_baud.h"

#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

int SetBaudRate(int fd, int baudRate, unsigned standardCode) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return errno;
    }
    const tcflag_t code =
        standardCode != 0 ? (static_cast<tcflag_t>(standardCode) & CBAUD) : BOTHER;
    // The input code sits IBSHIFT bits above the output code; OR-ing onto uncleared bits would
    // blend two rates.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= code | (code << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baudRate);
    settings.c_ospeed = static_cast<speed_t>(baudRate);
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        return errno;
    }
    return 0;
}

// On failure neither output is written.
int ReadBaudRates(int fd, int* inputRate, int* outputRate) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return errno;
    }
    *inputRate = static_cast<int>(settings.c_ispeed);
    *outputRate = static_cast<int>(settings.c_ospeed);
    return 0;
}
