#pragma once

// Line speeds go through the kernel's termios2 interface, which carries the input and the
// output speed separately and takes any rate with BOTHER. Its header clashes with
// <termios.h>, so it lives in its own source file and this interface uses plain ints only.

// Sets input and output speed of the open terminal `fd` to `baudRate`, leaving every other
// setting as it is. `standardCode` is the rate's B-constant from <termios.h>, or 0 for a rate
// outside the standard table, which is then set with BOTHER. Both speed fields of the request
// are written, so that nothing an earlier opening left in the input-speed bits survives.
// Returns 0 or the errno of the failing call.
int SetBaudRate(int fd, int baudRate, unsigned standardCode);

// Reads the rates the driver really uses (drivers round to what their clock divides).
// Returns 0 or the errno of the failing call.
int ReadBaudRates(int fd, int* inputRate, int* outputRate);
