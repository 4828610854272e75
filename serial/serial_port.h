#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "serial/port_connection.h"

// Cumulative line-error counters of a UART (TIOCGICOUNT).
struct LineErrorCounters {
    std::uint64_t frame = 0;
    std::uint64_t overrun = 0;
    std::uint64_t parity = 0;
    std::uint64_t brk = 0;
    std::uint64_t bufferOverrun = 0;
    bool operator==(const LineErrorCounters&) const = default;
};

// Reads the counters of `fd`. Returns 0, or the errno of the failing call; ENOTTY and EINVAL
// mean the driver keeps no counters (pseudo-terminals, many USB adapters).
using LineErrorCounterReader = std::function<int(int fd, LineErrorCounters* counters)>;
int ReadDriverLineErrorCounters(int fd, LineErrorCounters* counters);

// One serial device on termios: exclusive open, raw line settings, an event thread in poll()
// that hands received chunks (at most 4095 bytes) to the owner in order, and a blocking write.
//
// Thread contract:
// - Open, StartEventThread and Close belong to one controlling thread (the window thread) and
//   never run concurrently with each other. Close must not be called from an owner callback.
// - Write and IsOpen may be called from any thread at any time, also while Close runs: a
//   Write in progress returns promptly once Close has begun, later ones return 0.
// - The owner's OnSerialData and OnSerialDeviceLost run on the event thread, OnSerialError,
//   AbandonDelivery and ResumeDelivery on the controlling thread. The owner must outlive the
//   opening: Close() and the destructor still call it.
// - `lock` guards `device`: taken exclusively to change it (Open, Close, and the event thread
//   when the device vanishes), shared around each read and each Write. It is never held
//   during a delivery to the owner. `errorLock_` guards `knownErrors_`. `isOpen` and
//   `threadAlive` are atomic; the other members belong to the controlling thread while no
//   event thread runs and are only read by it while one runs.
class CSerialPort final : public PortConnection {
public:
    explicit CSerialPort(LineErrorCounterReader counterReader = ReadDriverLineErrorCounters);
    ~CSerialPort() override;

    // Opens and configures `devicePath`. Returns false only when the device itself cannot be
    // opened (see LastOpenError()). A failing configuration step is reported to the owner and
    // the port stays open. Parity: N, E, O, M or S in either case; data bits 5 to 8; stop bits
    // 1 or 2. An invalid value is replaced by its 8N1 counterpart (a zero or negative baud
    // rate keeps the device's present rate) and reported as the step "line settings".
    // IsOpen() tells the same afterwards, so the caller may decide by either.
    bool Open(SerialPortOwner* owner, int portNumber, const std::string& devicePath, int baudRate,
              char parity, int dataBits, int stopBits);
    // Sets the line of the open device anew, as Open does, without reopening or purging it:
    // a search for the terminal's rate tries one rate after another on the same opening, and
    // a purge would reach the far end of a pseudo-terminal. Failing steps go to the owner.
    // Controlling thread; does nothing when the port is closed.
    void ChangeLine(int baudRate, char parity, int dataBits, int stopBits);
    // The same, with the settings' name as the device path.
    bool Open(SerialPortOwner* owner, int portNumber, const ConnectionSettings& settings) override;
    // Starts the event thread; false when the port is not open or no thread could be made.
    bool StartEventThread() override;
    // Writes all `count` bytes, blocking until they are handed to the driver. Returns the
    // number written: 0 when closed or when line errors were pending (the received bytes are
    // then purged), fewer on a device error, on Close, or when the device takes nothing for
    // 1000 ms per byte plus 1000 ms.
    int Write(const char* data, std::size_t count) override;
    // Abandons a delivery in progress, stops and joins the event thread, releases the device.
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return isOpen.load(); }

    [[nodiscard]] const SerialOpenError& LastOpenError() const override { return openError_; }
    [[nodiscard]] int PortNumber() const override { return portNumber; }
    [[nodiscard]] const std::string& Name() const override { return devicePath_; }
    [[nodiscard]] const LineSettings& CurrentLineSettings() const override { return lineSettings; }

private:
    void EventThreadProc();
    void ConfigureLine(int baudRate, char parity, int dataBits, int stopBits);
    void ReportError(const char* step, const std::string& reason) const;
    void ReleaseDevice();  // caller holds `lock` exclusively
    bool TakeLineErrors();
    void PurgeInput();
    void SignalShutdown();

    std::atomic<bool> isOpen{false};
    std::thread eventThread;
    mutable std::shared_mutex lock;
    std::atomic<bool> threadAlive{false};
    int shutdownDescriptor_ = -1;  // eventfd; stays readable once signalled, until the next Open
    int device = -1;
    // The line settings the device had when it was opened, put back when it is released.
    termios foundLine_{};
    bool foundLineSaved_ = false;
    int foundRate_ = 0;  // and its output rate, 0 when unknown
    LineSettings lineSettings;
    SerialPortOwner* owner = nullptr;
    int portNumber = 0;
    std::string devicePath_;

    SerialOpenError openError_;
    LineErrorCounterReader readCounters_;
    bool countersSupported_ = false;
    std::mutex errorLock_;
    LineErrorCounters knownErrors_;
};
