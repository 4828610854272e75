#pragma once

#include <cstddef>
#include <string>

// Receives what the serial port reports. The main window implements it.
class SerialPortOwner {
public:
    virtual ~SerialPortOwner() = default;
    // Event thread. Hands one chunk to the window thread and blocks until it was handled, or
    // until AbandonDelivery() made it give up. The bytes are valid only during the call.
    virtual void OnSerialData(const char* data, std::size_t length) = 0;
    // Window thread, from Close(), before the event thread is joined: a blocked OnSerialData
    // (or OnSerialDeviceLost) must return promptly and later ones must return at once, until
    // the next Open.
    virtual void AbandonDelivery() = 0;
    // Open(): deliveries are taken again.
    virtual void ResumeDelivery() = 0;
    // A configuration step failed; the text reads "WARNING:  <step> Failed with the following
    // error: \n<reason>\nPort: <n>\n". Called on the thread that runs Open(); the owner shows
    // it (the driver never opens a message box).
    virtual void OnSerialError(const std::string& text) = 0;
    // Event thread: the device vanished (adapter pulled, far end of a pseudo-terminal
    // closed). Called exactly once, after the descriptor and its lock have been released and
    // IsOpen() has turned false; the event thread ends right after. Like OnSerialData it must
    // not wait on the window thread once AbandonDelivery() was called.
    virtual void OnSerialDeviceLost() = 0;
};

// Why a device could not be opened. Mapped from errno in one place, SerialErrorKindFromErrno.
enum class SerialErrorKind {
    NONE,
    NOT_FOUND,
    PERMISSION_DENIED,
    BUSY,
    IO_ERROR,
    UNSUPPORTED,
    // A serial server on the network: its name does not resolve, nothing takes the connection
    // at its port, or no answer came within the connect time-out.
    HOST_NOT_FOUND,
    REFUSED,
    TIMED_OUT,
    // The server took the connection and closed it at once (ser2net does while the serial
    // port is in use by another connection).
    SERVER_CLOSED,
    OTHER
};

struct SerialOpenError {
    SerialErrorKind kind = SerialErrorKind::NONE;
    std::string message;  // the system's own text, for the user
};

[[nodiscard]] SerialErrorKind SerialErrorKindFromErrno(int error);

// The line set-up in use, after invalid values were replaced.
struct LineSettings {
    int baudRate = 0;  // 0: the device's own rate was kept
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};
