#pragma once

#include <atomic>

#include "serial/network_port.h"
#include "serial/serial_port.h"

// The port connection the dialogue talks to: each Open picks, by the name in the settings, a
// local serial device (CSerialPort) or a serial server on the network (NetworkPort), and every
// other call goes to the one opened last. Both live as long as this object, so a Write of
// another thread that raced an Open reaches a closed port and returns 0.
//
// Thread contract: that of PortConnection; `active_` is changed only by Open, on the
// controlling thread, while both ports are closed.
class AnyPort final : public PortConnection {
public:
    AnyPort() = default;
    ~AnyPort() override;

    bool Open(SerialPortOwner* owner, int portNumber, const ConnectionSettings& settings) override;
    bool StartEventThread() override { return Active().StartEventThread(); }
    int Write(const char* data, std::size_t count) override { return Active().Write(data, count); }
    void Close() override { Active().Close(); }
    [[nodiscard]] bool IsOpen() const override { return Active().IsOpen(); }
    [[nodiscard]] const SerialOpenError& LastOpenError() const override {
        return Active().LastOpenError();
    }
    [[nodiscard]] const LineSettings& CurrentLineSettings() const override {
        return Active().CurrentLineSettings();
    }
    [[nodiscard]] bool LineIsServers() const override { return Active().LineIsServers(); }
    [[nodiscard]] const std::string& Name() const override { return Active().Name(); }
    [[nodiscard]] int PortNumber() const override { return Active().PortNumber(); }

    // The local implementation, for what only a local device has (tests of its driver).
    CSerialPort& Local() { return local_; }

private:
    PortConnection& Active() { return *active_.load(); }
    [[nodiscard]] const PortConnection& Active() const { return *active_.load(); }

    CSerialPort local_;
    NetworkPort network_;
    std::atomic<PortConnection*> active_{&local_};
};
