#pragma once

// Baud rates outside the standard table go through the kernel's termios2 interface with
// BOTHER. Its header clashes with <termios.h>, so it lives in its own source file and this
// interface uses plain ints only.

// Sets input and output rate of the open terminal `fd` to `baudRate`, leaving every other
// setting as it is. Returns 0 or the errno of the failing call.
int setCustomBaudRate(int fd, int baudRate);

// Reads the rates the driver really uses (drivers round to what their clock divides).
// Returns 0 or the errno of the failing call.
int readBaudRates(int fd, int* inputRate, int* outputRate);
