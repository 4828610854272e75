#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "serial/serial_port_owner.h"

// What a port is opened with, from the window's selector and fields or from a batch command's
// options: the port's name (a device path, or "rfc2217://HOST:PORT", "tcp://HOST:PORT"), the
// line settings wanted on the terminal's serial line, and how long a network connection may
// take to be made.
struct ConnectionSettings {
    std::string name;
    int baudRate = 115200;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    std::chrono::milliseconds connectTimeout{5000};
};

inline constexpr std::chrono::milliseconds DEFAULT_CONNECT_TIMEOUT{5000};

// One connection to a terminal's serial line: a local device (CSerialPort) or a serial server
// on the network (NetworkPort); AnyPort picks one by the name. The dialogue writes to it and
// its owner receives from it, without knowing which one it is.
//
// Thread contract (every implementation):
// - Open, StartEventThread and Close belong to one controlling thread (the window thread) and
//   never run concurrently with each other. Close must not be called from an owner callback.
// - Write and IsOpen may be called from any thread at any time, also while Close runs: a
//   Write in progress returns promptly once Close has begun, later ones return 0.
// - The owner's OnSerialData and OnSerialDeviceLost run on the connection's event thread,
//   OnSerialError, AbandonDelivery and ResumeDelivery on the controlling thread. The owner must
//   outlive the opening: Close() and the destructor still call it.
class PortConnection {
public:
    PortConnection() = default;
    PortConnection(const PortConnection&) = delete;
    PortConnection& operator=(const PortConnection&) = delete;
    virtual ~PortConnection() = default;

    // Opens the port and sets the line. False only when the port itself cannot be reached
    // (see LastOpenError()); a line setting the other side does not take is reported to the
    // owner as a warning and the port stays open. `portNumber` is the number the reports name.
    virtual bool Open(SerialPortOwner* owner, int portNumber,
                      const ConnectionSettings& settings) = 0;
    // Starts delivering received chunks (at most MAX_CHUNK bytes each) to the owner, in order.
    virtual bool StartEventThread() = 0;
    // Writes all `count` bytes, blocking until they are handed on. Returns the number written:
    // 0 when closed, fewer when the port fails or closes meanwhile.
    virtual int Write(const char* data, std::size_t count) = 0;
    // Abandons a delivery in progress, stops the event thread, releases the port.
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsOpen() const = 0;

    [[nodiscard]] virtual const SerialOpenError& LastOpenError() const = 0;
    // The name and number of the last opening.
    [[nodiscard]] virtual const std::string& Name() const = 0;
    [[nodiscard]] virtual int PortNumber() const = 0;
    // The line settings in use; for a raw TCP stream, the ones asked for (the server keeps
    // its own).
    [[nodiscard]] virtual const LineSettings& CurrentLineSettings() const = 0;
    // True when the line settings are the far side's and were not set (a raw TCP stream).
    [[nodiscard]] virtual bool LineIsServers() const { return false; }

    static constexpr std::size_t MAX_CHUNK = 4095;
};
