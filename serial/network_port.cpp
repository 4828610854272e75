#include "serial/network_port.h"

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/gensio_unix.h>
#include <gensio/selector.h>
#include <gensio/sergensio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the service thread looks at its stop flag while nothing happens on the socket.
constexpr long SERVICE_SLICE_NS = 50'000'000;
constexpr milliseconds CLOSE_WAIT{1000};

SerialErrorKind KindOf(int gensioError) {
    switch (gensioError) {
        case GE_NOTFOUND:
        case GE_UNKNOWN_NAME_ERROR:
        case GE_NAME_ERROR:
        case GE_NAME_SERVER_FAILURE:
        case GE_NAME_INVALID:
        case GE_NAME_NET_NOT_UP:
            return SerialErrorKind::HOST_NOT_FOUND;
        case GE_CONNREFUSE:
            return SerialErrorKind::REFUSED;
        case GE_TIMEDOUT:
            return SerialErrorKind::TIMED_OUT;
        case GE_REMCLOSE:
            return SerialErrorKind::SERVER_CLOSED;
        case GE_PERM:
            return SerialErrorKind::PERMISSION_DENIED;
        default:
            return SerialErrorKind::OTHER;
    }
}

unsigned int ParityCode(char parity) {
    switch (parity) {
        case 'O':
            return SERGENSIO_PARITY_ODD;
        case 'E':
            return SERGENSIO_PARITY_EVEN;
        case 'M':
            return SERGENSIO_PARITY_MARK;
        case 'S':
            return SERGENSIO_PARITY_SPACE;
        default:
            return SERGENSIO_PARITY_NONE;
    }
}

std::string ParityName(unsigned int code) {
    switch (code) {
        case SERGENSIO_PARITY_NONE:
            return "N";
        case SERGENSIO_PARITY_ODD:
            return "O";
        case SERGENSIO_PARITY_EVEN:
            return "E";
        case SERGENSIO_PARITY_MARK:
            return "M";
        case SERGENSIO_PARITY_SPACE:
            return "S";
        default:
            return "code " + std::to_string(code);
    }
}

// The library keeps process-wide state made with the first set of OS functions it was given,
// so a set is never freed: a port that goes hands its selector and functions on to the next.
struct ServiceSet {
    gensio_os_funcs* os = nullptr;
    selector_s* selector = nullptr;
};
std::mutex& SparesLock() {
    static std::mutex lock;
    return lock;
}
std::vector<ServiceSet>& Spares() {
    static std::vector<ServiceSet> spares;
    return spares;
}

}  // namespace

NetworkPort::NetworkPort() = default;

NetworkPort::~NetworkPort() {
    Close();
    if (os_ != nullptr) {
        std::lock_guard guard(SparesLock());
        Spares().push_back({os_, selector_});
    }
}

bool NetworkPort::Open(SerialPortOwner* owner, int portNumber, const ConnectionSettings& settings) {
    Close();
    owner_ = owner;
    portNumber_ = portNumber;
    name_ = settings.name;
    openError_ = {};
    closing_.store(false);
    {
        std::lock_guard guard(lock_);
        received_.clear();
        lost_ = false;
        writable_ = false;
        opened_ = false;
        openResult_ = 0;
        stopEvents_ = false;
    }
    std::string error;
    const std::optional<NetworkAddress> address = ParseNetworkPortName(settings.name, &error);
    if (!address) {
        openError_ = {SerialErrorKind::OTHER, error};
        return false;
    }
    kind_ = address->kind;
    if (os_ == nullptr) {
        std::lock_guard guard(SparesLock());
        if (!Spares().empty()) {
            os_ = Spares().back().os;
            selector_ = Spares().back().selector;
            Spares().pop_back();
        }
    }
    if (os_ == nullptr) {
        // A selector of its own without a wake signal: only this port's service thread ever
        // waits in it.
        if (sel_alloc_selector_nothread(&selector_) != 0) {
            openError_ = {SerialErrorKind::OTHER, "no selector for the network port"};
            return false;
        }
        if (const int err = gensio_unix_funcs_alloc(selector_, 0, &os_); err != 0) {
            sel_free_selector(selector_);
            selector_ = nullptr;
            openError_ = {SerialErrorKind::OTHER, gensio_err_to_str(err)};
            return false;
        }
    }
    // The host was checked to hold no character that the library's string gives a meaning.
    const std::string tcp = "tcp," + address->host + "," + std::to_string(address->port);
    const std::string description =
        address->kind == PortKind::RFC2217 ? "telnet(rfc2217)," + tcp : tcp;
    gensio* io = nullptr;
    if (const int err = str_to_gensio(description.c_str(), os_, &NetworkPort::OnEvent, this, &io);
        err != 0) {
        openError_ = {KindOf(err), gensio_err_to_str(err)};
        return false;
    }
    {
        std::unique_lock guard(ioLock_);
        io_ = io;
    }
    serviceStop_.store(false);
    serviceThread_ = std::thread([this] { ServiceLoop(); });
    int result = gensio_open(io_, &NetworkPort::OnOpened, this);
    if (result == 0) {
        std::unique_lock guard(lock_);
        if (changed_.wait_for(guard, settings.connectTimeout, [this] { return opened_; })) {
            result = openResult_;
        } else {
            result = GE_TIMEDOUT;
        }
    }
    if (result != 0) {
        openError_ = {
            KindOf(result),
            result == GE_TIMEDOUT
                ? "no connection within " + std::to_string(settings.connectTimeout.count()) + " ms"
                : std::string(gensio_err_to_str(result))};
        {
            std::unique_lock guard(ioLock_);
            ReleaseConnection();
        }
        StopServiceThread();
        return false;
    }
    isOpen_.store(true);
    // The server's answers to the line settings come in on the read side: it is read from now
    // on, and what the terminal sends is kept for the event thread.
    gensio_set_read_callback_enable(io_, true);
    if (owner_ != nullptr) {
        owner_->ResumeDelivery();
    }
    ConfigureLine(settings);
    return true;
}

void NetworkPort::ConfigureLine(const ConnectionSettings& settings) {
    // The values a local device takes; others are replaced by their 8N1 counterpart.
    line_.baudRate = settings.baudRate > 0 ? settings.baudRate : 0;
    line_.parity = static_cast<char>(settings.parity >= 'a' && settings.parity <= 'z'
                                         ? settings.parity - 'a' + 'A'
                                         : settings.parity);
    if (std::string("NOEMS").find(line_.parity) == std::string::npos) {
        line_.parity = 'N';
    }
    line_.dataBits = settings.dataBits >= 5 && settings.dataBits <= 8 ? settings.dataBits : 8;
    line_.stopBits = settings.stopBits == 2 ? 2 : 1;
    if (kind_ != PortKind::RFC2217) {
        return;
    }
    sergensio* serial = gensio_to_sergensio(io_);
    if (serial == nullptr) {
        ReportError("RFC 2217", "the connection has no serial port control");
        return;
    }
    struct Setting {
        const char* name;
        int (*set)(sergensio*, unsigned int, sergensio_done, void*);
        unsigned int wanted;
        std::string (*show)(unsigned int);
    };
    std::string (*number)(unsigned int) = [](unsigned int value) { return std::to_string(value); };
    std::vector<Setting> steps;
    if (line_.baudRate > 0) {
        steps.push_back(
            {"baud rate", &sergensio_baud, static_cast<unsigned int>(line_.baudRate), number});
    }
    steps.push_back(
        {"data bits", &sergensio_datasize, static_cast<unsigned int>(line_.dataBits), number});
    steps.push_back({"parity", &sergensio_parity, ParityCode(line_.parity), ParityName});
    steps.push_back(
        {"stop bits", &sergensio_stopbits, static_cast<unsigned int>(line_.stopBits), number});
    std::string notTaken;
    std::string unanswered;
    const auto add = [](std::string& list, const std::string& item) {
        list += list.empty() ? item : ", " + item;
    };
    for (const Setting& step : steps) {
        unsigned int answer = 0;
        if (!SetLine(step.set, step.wanted, &answer)) {
            add(unanswered, std::string(step.name) + " " + step.show(step.wanted));
        } else if (answer != step.wanted) {
            add(notTaken, std::string(step.name) + " " + step.show(step.wanted) + " (it set " +
                              step.show(answer) + ")");
        }
        std::lock_guard guard(lock_);
        if (lost_) {
            // The connection is gone: that is what the owner hears of, not the settings.
            return;
        }
    }
    if (!notTaken.empty()) {
        ReportError("RFC 2217 line settings", "the serial server did not take the " + notTaken);
    }
    if (!unanswered.empty()) {
        ReportError("RFC 2217 line settings",
                    "the serial server did not confirm the " + unanswered);
    }
    // The line is driven as a local port's is. A server in front of a pseudo-terminal does not
    // acknowledge modem control, so no answer is waited for.
    (void)sergensio_rts(serial, SERGENSIO_RTS_ON, nullptr, nullptr);
}

bool NetworkPort::SetLine(int (*set)(sergensio*, unsigned int, sergensio_done, void*),
                          unsigned int wanted, unsigned int* answer) {
    {
        std::lock_guard guard(lock_);
        answered_ = false;
    }
    if (set(gensio_to_sergensio(io_), wanted, &NetworkPort::OnSettingAnswer, this) != 0) {
        return false;
    }
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, milliseconds(SETTING_ANSWER_MS),
                           [this] { return answered_ || lost_; }) ||
        !answered_ || answerError_ != 0) {
        return false;
    }
    *answer = answer_;
    return true;
}

void NetworkPort::ReportError(const std::string& step, const std::string& reason) const {
    if (owner_ == nullptr) {
        return;
    }
    char text[200];  // cut to 199 characters, as a local port's report is
    std::snprintf(text, sizeof text,
                  "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n", step.c_str(),
                  reason.c_str(), portNumber_);
    owner_->OnSerialError(text);
}

bool NetworkPort::StartEventThread() {
    if (!isOpen_.load() || eventThread_.joinable()) {
        return isOpen_.load() && eventThread_.joinable();
    }
    try {
        eventThread_ = std::thread([this] { EventLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

int NetworkPort::Write(const char* data, std::size_t count) {
    if (!isOpen_.load()) {
        return 0;
    }
    std::shared_lock ioGuard(ioLock_);
    if (io_ == nullptr || closing_.load()) {
        return 0;
    }
    // As long as a local port gives a device that takes nothing.
    const auto deadline = Clock::now() + milliseconds(1000) + milliseconds(count);
    std::size_t done = 0;
    while (done < count) {
        gensiods taken = 0;
        if (gensio_write(io_, &taken, data + done, count - done, nullptr) != 0) {
            break;
        }
        done += taken;
        if (done == count) {
            break;
        }
        std::unique_lock guard(lock_);
        writable_ = false;
        gensio_set_write_callback_enable(io_, true);
        if (!changed_.wait_until(guard, deadline,
                                 [this] { return writable_ || lost_ || closing_.load(); }) ||
            lost_ || closing_.load()) {
            break;
        }
    }
    return static_cast<int>(done);
}

void NetworkPort::Close() {
    closing_.store(true);
    if (eventThread_.joinable()) {
        if (owner_ != nullptr) {
            owner_->AbandonDelivery();
        }
        {
            std::lock_guard guard(lock_);
            stopEvents_ = true;
        }
        changed_.notify_all();
        eventThread_.join();
    }
    changed_.notify_all();
    {
        std::unique_lock guard(ioLock_);
        ReleaseConnection();
    }
    StopServiceThread();
    isOpen_.store(false);
}

void NetworkPort::ReleaseConnection() {
    if (io_ == nullptr) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        closed_ = false;
    }
    if (gensio_close(io_, &NetworkPort::OnClosed, this) == 0) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, CLOSE_WAIT, [this] { return closed_; });
    }
    // Nothing may be inside one of the library's callbacks of this connection when it is
    // freed: the service thread ends first (the next Open starts another).
    StopServiceThread();
    gensio_free(io_);
    io_ = nullptr;
}

void NetworkPort::StopServiceThread() {
    serviceStop_.store(true);
    if (serviceThread_.joinable()) {
        serviceThread_.join();
    }
}

void NetworkPort::ServiceLoop() {
    while (!serviceStop_.load()) {
        gensio_time slice{0, SERVICE_SLICE_NS};
        gensio_os_funcs_service(os_, &slice);
    }
}

void NetworkPort::EventLoop() {
    for (;;) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return stopEvents_ || !received_.empty() || lost_; });
        if (stopEvents_) {
            return;
        }
        if (!received_.empty()) {
            const std::size_t length = std::min(received_.size(), MAX_CHUNK);
            std::string chunk = received_.substr(0, length);
            received_.erase(0, length);
            guard.unlock();
            owner_->OnSerialData(chunk.data(), chunk.size());
            continue;
        }
        guard.unlock();
        // The server closed the connection or went away: as an adapter that was pulled.
        {
            std::unique_lock ioGuard(ioLock_);
            ReleaseConnection();
        }
        isOpen_.store(false);
        owner_->OnSerialDeviceLost();
        return;
    }
}

int NetworkPort::OnEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                         std::size_t* length, const char* const* /*auxdata*/) {
    auto* port = static_cast<NetworkPort*>(self);
    switch (event) {
        case GENSIO_EVENT_READ: {
            std::lock_guard guard(port->lock_);
            if (err != 0) {
                port->lost_ = true;
                gensio_set_read_callback_enable(io, false);
            } else if (length != nullptr) {
                port->received_.append(reinterpret_cast<const char*>(buf), *length);
            }
            port->changed_.notify_all();
            return 0;
        }
        case GENSIO_EVENT_WRITE_READY: {
            gensio_set_write_callback_enable(io, false);
            std::lock_guard guard(port->lock_);
            port->writable_ = true;
            port->changed_.notify_all();
            return 0;
        }
        default:
            return GE_NOTSUP;
    }
}

void NetworkPort::OnOpened(gensio* /*io*/, int err, void* self) {
    auto* port = static_cast<NetworkPort*>(self);
    std::lock_guard guard(port->lock_);
    port->opened_ = true;
    port->openResult_ = err;
    port->changed_.notify_all();
}

void NetworkPort::OnClosed(gensio* /*io*/, void* self) {
    auto* port = static_cast<NetworkPort*>(self);
    std::lock_guard guard(port->lock_);
    port->closed_ = true;
    port->changed_.notify_all();
}

void NetworkPort::OnSettingAnswer(sergensio* /*sio*/, int err, unsigned int value, void* self) {
    auto* port = static_cast<NetworkPort*>(self);
    std::lock_guard guard(port->lock_);
    port->answered_ = true;
    port->answerError_ = err;
    port->answer_ = value;
    port->changed_.notify_all();
}
