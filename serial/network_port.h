#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "serial/port_connection.h"
#include "serial/port_name.h"

struct gensio;
struct gensio_os_funcs;
struct selector_s;
struct sergensio;

// A terminal's serial line on a serial server (ser2net or a device server), over libgensio:
// "telnet(rfc2217),tcp,HOST,PORT" sets the line settings on the server's serial port with
// the COM-Port-Control option and reads the server's answers back; "tcp,HOST,PORT" is a raw
// stream whose line settings are the server's.
//
// libgensio drives its connections through callbacks, serviced here by the port's own service
// thread (one selector per port, so that ports never share a thread or a signal). Received
// bytes are queued by that thread and handed to the owner by the event thread, as CSerialPort
// does: the owner's blocking delivery never holds up the library's own thread, which the
// writes of other threads need.
//
// Thread contract: that of PortConnection. Besides, `lock_` guards `received_`, `lost_`,
// `writable_`, the answers of the open and of each line setting, and the connection's
// lifetime flags; `io_` is set and cleared only by the controlling thread while no event
// thread runs, and is read by writers under `ioLock_` (shared), which Close takes exclusively
// to release it.
class NetworkPort final : public PortConnection {
public:
    NetworkPort();
    ~NetworkPort() override;

    bool Open(SerialPortOwner* owner, int portNumber, const ConnectionSettings& settings) override;
    bool StartEventThread() override;
    int Write(const char* data, std::size_t count) override;
    void Close() override;
    [[nodiscard]] bool IsOpen() const override { return isOpen_.load(); }
    [[nodiscard]] const SerialOpenError& LastOpenError() const override { return openError_; }
    [[nodiscard]] const LineSettings& CurrentLineSettings() const override { return line_; }
    [[nodiscard]] const std::string& Name() const override { return name_; }
    [[nodiscard]] int PortNumber() const override { return portNumber_; }
    [[nodiscard]] bool LineIsServers() const override { return kind_ == PortKind::RAW_TCP; }

    // How long the server has to answer one line setting before it counts as not taken.
    static constexpr int SETTING_ANSWER_MS = 2000;

private:
    // The library's callbacks, on the service thread.
    static int OnEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                       std::size_t* length, const char* const* auxdata);
    static void OnOpened(gensio* io, int err, void* self);
    static void OnClosed(gensio* io, void* self);
    static void OnSettingAnswer(sergensio* sio, int err, unsigned int value, void* self);

    void ServiceLoop();
    void EventLoop();
    // Sets one line setting and waits for the server's answer. True with `answer` set when
    // the server answered in time.
    bool SetLine(int (*set)(sergensio*, unsigned int,
                            void (*)(sergensio*, int, unsigned int, void*), void*),
                 unsigned int wanted, unsigned int* answer);
    void ConfigureLine(const ConnectionSettings& settings);
    void ReportError(const std::string& step, const std::string& reason) const;
    // Closes the connection, ends the service thread and frees the connection; the caller
    // holds `ioLock_` exclusively.
    void ReleaseConnection();
    void StopServiceThread();

    gensio_os_funcs* os_ = nullptr;
    selector_s* selector_ = nullptr;
    std::thread serviceThread_;
    std::atomic<bool> serviceStop_{false};

    std::mutex lock_;
    std::condition_variable changed_;
    std::string received_;
    bool lost_ = false;
    bool writable_ = false;
    bool opened_ = false;
    int openResult_ = 0;
    bool closed_ = false;
    bool answered_ = false;
    int answerError_ = 0;
    unsigned int answer_ = 0;
    bool stopEvents_ = false;

    std::shared_mutex ioLock_;
    gensio* io_ = nullptr;
    std::atomic<bool> isOpen_{false};
    std::atomic<bool> closing_{false};
    std::thread eventThread_;

    SerialPortOwner* owner_ = nullptr;
    int portNumber_ = 0;
    std::string name_;
    PortKind kind_ = PortKind::RFC2217;
    LineSettings line_;
    SerialOpenError openError_;
};
