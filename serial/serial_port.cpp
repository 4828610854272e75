#include "serial/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "serial/termios2_baud.h"

namespace {

std::string SystemText(int error) {
    char buffer[256];
    // GNU strerror_r: returns a pointer to the text, which need not be `buffer`.
    return strerror_r(error, buffer, sizeof buffer);
}

// Drivers without an ioctl answer ENOTTY or EINVAL; the port then simply lacks the feature.
bool NotSupportedByDevice(int error) {
    return error == ENOTTY || error == EINVAL;
}

// B0 stands for "not in the table". As a real speed it would mean hanging up the line, so the
// result must be tested before it goes into a termios.
speed_t StandardSpeed(int baudRate) {
    switch (baudRate) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 1152000:
            return B1152000;
        case 1500000:
            return B1500000;
        case 2000000:
            return B2000000;
        case 2500000:
            return B2500000;
        case 3000000:
            return B3000000;
        case 3500000:
            return B3500000;
        case 4000000:
            return B4000000;
        default:
            return B0;
    }
}

// The flags Open sets, by what they mean to the user, for the read-back check.
struct FlagGroup {
    // Several groups may carry the same name; the check then names it once, however many of them
    // differ.
    const char* name;
    tcflag_t termios::*field;
    tcflag_t mask;
};
// A flag that ConfigureLine starts to set has to be added here as well, or a driver that ignores
// it goes unnoticed.
const FlagGroup CHECKED_FLAGS[] = {
    {"data bits", &termios::c_cflag, CSIZE},
    {"parity", &termios::c_cflag, PARENB | PARODD | CMSPAR},
    {"parity", &termios::c_iflag, INPCK},
    {"stop bits", &termios::c_cflag, CSTOPB},
    {"flow control", &termios::c_cflag, CRTSCTS},
    {"flow control", &termios::c_iflag, IXON | IXOFF | IXANY},
    {"raw mode", &termios::c_cflag, CLOCAL | CREAD},
    {"raw mode", &termios::c_iflag,
     IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL},
    {"raw mode", &termios::c_lflag, ICANON | ECHO | ECHONL | ISIG | IEXTEN},
    {"raw mode", &termios::c_oflag, OPOST},
};

}  // namespace

// Codes without a case, EINVAL among them, become OTHER. On Linux EWOULDBLOCK and EAGAIN are the
// same number, so adding a case for EAGAIN would not compile.
SerialErrorKind SerialErrorKindFromErrno(int error) {
    switch (error) {
        case 0:
            return SerialErrorKind::NONE;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return SerialErrorKind::NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return SerialErrorKind::PERMISSION_DENIED;
        case EBUSY:
        case EWOULDBLOCK:
            return SerialErrorKind::BUSY;
        case EIO:
            return SerialErrorKind::IO_ERROR;
        case ENOTTY:
        case EOPNOTSUPP:
            return SerialErrorKind::UNSUPPORTED;
        default:
            return SerialErrorKind::OTHER;
    }
}

// Returns 0 or the errno value, and leaves *counters untouched on failure. The driver's counts are
// running totals, so a caller learns of new errors only by comparing two readings.
int ReadDriverLineErrorCounters(int fd, LineErrorCounters* counters) {
    serial_icounter_struct icount{};
    if (ioctl(fd, TIOCGICOUNT, &icount) != 0) {
        return errno;
    }
    counters->frame = static_cast<unsigned>(icount.frame);
    counters->overrun = static_cast<unsigned>(icount.overrun);
    counters->parity = static_cast<unsigned>(icount.parity);
    counters->brk = static_cast<unsigned>(icount.brk);
    counters->bufferOverrun = static_cast<unsigned>(icount.buf_overrun);
    return 0;
}

// An empty reader is allowed and switches the line error check off altogether.
CSerialPort::CSerialPort(LineErrorCounterReader counterReader)
    : readCounters_(std::move(counterReader)) {}

// Close also joins the event thread; destroying a std::thread that is still joinable would end the
// program.
CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::Open(SerialPortOwner* newOwner, int newPortNumber,
                       const std::string& newDevicePath, int baudRate, char parity, int dataBits,
                       int stopBits) {
    // This runs before `owner` is replaced, so that the previous owner is the one told to abandon
    // its delivery.
    Close();
    owner = newOwner;
    portNumber = newPortNumber;
    devicePath_ = newDevicePath;
    lineSettings = LineSettings{};
    openError_ = SerialOpenError{};

    // The error is passed as an argument so that it is read from errno before ::close can
    // overwrite it. `device` has not been set at the points that call this, so a failed Open
    // leaves it at -1.
    auto fail = [this](int error, int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        if (error == EWOULDBLOCK) {
            error = EBUSY;  // flock's "try again" means another program holds the port
        }
        openError_.kind = SerialErrorKindFromErrno(error);
        openError_.message =
            error == ENOTTY ? std::string("Not a serial device") : SystemText(error);
        return false;
    };

    // O_NONBLOCK keeps the open from waiting for a carrier signal and makes later reads and writes
    // return EAGAIN instead of blocking. O_NOCTTY keeps the line from becoming this process's
    // controlling terminal.
    int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(errno, -1);
    }
    if (!isatty(fd)) {
        return fail(ENOTTY, fd);
    }
    // flock stops every other program, root included; TIOCEXCL stops other opens of the node.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno, fd);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        return fail(errno, fd);
    }
    // The line is left as it was found: a terminal that was a shell's stays usable after us.
    foundLineSaved_ = tcgetattr(fd, &foundLine_) == 0;
    // 0 means that the rate is unknown; ReleaseDevice then restores the termios settings only.
    foundRate_ = 0;
    if (int input = 0; foundLineSaved_ && ReadBaudRates(fd, &input, &foundRate_) != 0) {
        foundRate_ = 0;
    }
    int shutdownFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shutdownFd < 0) {
        // errno is saved first because the ioctl may change it. The exclusive flag is taken back
        // by hand since it can outlive the descriptor; the line settings are still untouched at
        // this point.
        int error = errno;
        ioctl(fd, TIOCNXCL);
        return fail(error, fd);
    }
    {
        std::unique_lock guard(lock);
        device = fd;
        shutdownDescriptor_ = shutdownFd;
    }

    // Returns nothing on purpose: whatever could not be set has been reported to the owner, and
    // the port stays open with what the device accepted.
    ConfigureLine(baudRate, parity, dataBits, stopBits);

    {
        std::lock_guard guard(errorLock_);
        // The baseline is taken after the line is configured, so errors counted earlier or during
        // the change of settings do not look new.
        knownErrors_ = LineErrorCounters{};
        countersSupported_ = readCounters_ && readCounters_(fd, &knownErrors_) == 0;
    }
    // The only purge: what arrived before the line was set up is noise. Later bytes are the
    // terminal's and must reach the owner.
    tcflush(fd, TCIOFLUSH);

    // Set only when the descriptors, settings and error baseline are in place, because a Write
    // from another thread is turned away until then.
    isOpen = true;
    if (owner) {
        owner->ResumeDelivery();
    }
    return true;
}

void CSerialPort::ChangeLine(int baudRate, char parity, int dataBits, int stopBits) {
    if (isOpen) {
        ConfigureLine(baudRate, parity, dataBits, stopBits);
    }
}

// Works in a fixed order: replace unusable values, apply flags and speed, read everything back,
// then raise RTS. A failed step reports and returns, so the later steps, RTS included, are
// skipped.
void CSerialPort::ConfigureLine(int baudRate, char parity, int dataBits, int stopBits) {
    std::string replaced;
    auto note = [&replaced](const std::string& text) {
        replaced += replaced.empty() ? text : "; " + text;
    };
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    // strchr would find '\0' at the end of the string and accept it, so it is tested separately.
    if (upper == '\0' || std::strchr("NEOMS", upper) == nullptr) {
        note(std::string("parity ") +
             (std::isprint(static_cast<unsigned char>(parity))
                  ? std::string(1, parity)
                  : std::to_string(static_cast<int>(parity))) +
             " is not supported, N is used");
        upper = 'N';
    }
    if (dataBits < 5 || dataBits > 8) {
        note("data bits " + std::to_string(dataBits) + " is not supported, 8 is used");
        dataBits = 8;
    }
    if (stopBits != 1 && stopBits != 2) {
        note("stop bits " + std::to_string(stopBits) + " is not supported, 1 is used");
        stopBits = 1;
    }
    // From here on 0 means "leave the rate alone": StandardSpeed(0) gives B0, customRate is false,
    // and the steps guarded by baudRate > 0 are skipped.
    if (baudRate <= 0) {
        note("baud rate " + std::to_string(baudRate) +
             " is not valid, the device keeps its present rate");
        baudRate = 0;
    }
    // Holds the values in use after replacement, not the ones asked for.
    lineSettings = LineSettings{baudRate, upper, dataBits, stopBits};
    if (!replaced.empty()) {
        ReportError("line settings", replaced);
    }

    // Starts from the current settings so that what is not changed below, such as the speed when
    // none is given, is carried over.
    termios wanted{};
    if (tcgetattr(device, &wanted) != 0) {
        ReportError("tcgetattr()", SystemText(errno));
        return;
    }
    cfmakeraw(&wanted);
    wanted.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | IGNBRK | BRKINT);
    wanted.c_lflag &= ~(ISIG | IEXTEN | ICANON | ECHO | ECHONL);
    wanted.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    wanted.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index within 0 to 3: 5 data bits pick CS5 and 8 pick CS8.
    wanted.c_cflag |= SIZES[dataBits - 5];
    switch (upper) {
        case 'E':
            wanted.c_cflag |= PARENB;
            break;
        case 'O':
            wanted.c_cflag |= PARENB | PARODD;
            break;
        case 'M':
            // CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it
            // always 0 (space).
            wanted.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 'S':
            wanted.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (upper != 'N') {
        // Without PARMRK a byte with a bad parity bit reads as 0; the counters tell the rest.
        wanted.c_iflag |= INPCK;
    }
    if (stopBits == 2) {
        wanted.c_cflag |= CSTOPB;
    }
    // With VMIN at 1 an empty non-blocking read fails with EAGAIN. With 0 it could return 0, which
    // the event thread takes for the end of the device.
    wanted.c_cc[VMIN] = 1;
    wanted.c_cc[VTIME] = 0;

    const speed_t speed = StandardSpeed(baudRate);
    // 250000 is not in the table, so it gives B0 and counts as custom. tcsetattr then carries the
    // old speed, and SetBaudRate below sets the wanted one.
    const bool customRate = baudRate > 0 && speed == B0;
    if (speed != B0) {
        cfsetispeed(&wanted, speed);
        cfsetospeed(&wanted, speed);
    }
    if (tcsetattr(device, TCSANOW, &wanted) != 0) {
        ReportError("tcsetattr()", SystemText(errno));
        return;
    }
    // glibc's tcsetattr leaves the input-speed bits as they were: after a custom rate the line
    // would keep receiving at it. termios2 sets both speeds.
    if (baudRate > 0) {
        if (int error = SetBaudRate(device, baudRate, customRate ? 0U : speed); error != 0) {
            ReportError(customRate ? "custom baud rate" : "baud rate", SystemText(error));
            return;
        }
    }

    // tcsetattr succeeds when any part of the request was taken, so look at what the driver
    // really holds: a flag left behind (a signal character, say) silently eats data.
    termios actual{};
    if (tcgetattr(device, &actual) != 0) {
        ReportError("read-back check", SystemText(errno));
        return;
    }
    std::string differs;
    // The XOR leaves the bits that differ and the mask keeps this group's: CS8 wanted but CS7 held
    // leaves one bit of CSIZE, and "data bits" is reported.
    for (const FlagGroup& group : CHECKED_FLAGS) {
        if (((wanted.*group.field ^ actual.*group.field) & group.mask) != 0 &&
            differs.find(group.name) == std::string::npos) {
            differs += differs.empty() ? group.name : std::string(", ") + group.name;
        }
    }
    if (baudRate > 0) {
        int inputRate = 0;
        int outputRate = 0;
        bool rateTaken = true;
        // The tolerance is baudRate / 33, about 3 percent: for 115200 it is 3490, so a read-back
        // of 117647 (2447 off) passes and 120000 (4800 off) does not. Both directions have to be
        // within it.
        if (ReadBaudRates(device, &inputRate, &outputRate) == 0) {
            // UART clocks divide to a nearby rate; a few percent is within what the line takes.
            rateTaken = std::abs(outputRate - baudRate) <= baudRate / 33 &&
                        std::abs(inputRate - baudRate) <= baudRate / 33;
        } else if (!customRate) {
            // Without a numeric read-back a standard rate can still be compared by its speed code.
            // A custom rate has none, so it counts as taken.
            rateTaken = cfgetospeed(&actual) == speed && cfgetispeed(&actual) == speed;
        }
        if (!rateTaken) {
            differs += differs.empty() ? "baud rate" : ", baud rate";
        }
    }
    if (!differs.empty()) {
        ReportError("read-back check", "the device did not take the " + differs);
        return;
    }

    // Hardware flow control is off, so the line is raised explicitly here. Devices without modem
    // lines, pseudo-terminals for example, refuse the call, and that is not worth a warning.
    int rts = TIOCM_RTS;
    if (ioctl(device, TIOCMBIS, &rts) != 0 && !NotSupportedByDevice(errno)) {
        ReportError("TIOCMBIS (RTS)", SystemText(errno));
    }
}

void CSerialPort::ReportError(const char* step, const std::string& reason) const {
    // ConfigureLine calls this during Open, so the owner's OnSerialError runs before Open returns
    // and while isOpen is still false.
    if (owner == nullptr) {
        return;
    }
    char text[200];  // the report is cut to 199 characters, as the owner's box expects
    std::snprintf(text, sizeof text,
                  "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n", step,
                  reason.c_str(), portNumber);
    owner->OnSerialError(text);
}

bool CSerialPort::StartEventThread() {
    if (!isOpen) {
        return false;
    }
    // The old thread has to be gone before its descriptor is replaced. Because of the join, a
    // restart must not be requested from the event thread itself.
    if (eventThread.joinable()) {
        // A second start replaces the running thread; it needs a fresh shutdown signal.
        if (owner) {
            // Comes before the join because the thread cannot see the shutdown signal while it is
            // inside the owner's OnSerialData.
            owner->AbandonDelivery();
        }
        SignalShutdown();
        eventThread.join();
        // The old eventfd stays readable after the signal, so a new thread polling it would stop
        // at once.
        int fresh = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        {
            std::unique_lock guard(lock);
            ::close(shutdownDescriptor_);
            shutdownDescriptor_ = fresh;
        }
        if (owner) {
            owner->ResumeDelivery();
        }
        // isOpen is tested again because the old thread may have lost the device while it was
        // being stopped.
        if (fresh < 0 || !isOpen) {
            return false;
        }
    }
    try {
        // Set before the thread exists; set afterwards, it could overwrite the false of a thread
        // that has already ended.
        threadAlive = true;
        eventThread = std::thread(&CSerialPort::EventThreadProc, this);
    } catch (const std::system_error&) {
        // std::thread throws when the system cannot start another thread. The port then stays open
        // and can write, but nothing reads from it.
        threadAlive = false;
        return false;
    }
    return true;
}

void CSerialPort::EventThreadProc() {
    char buffer[MAX_CHUNK + 1];
    bool lost = false;
    for (;;) {
        // Polling needs no lock: the other methods replace or close these descriptors only after
        // joining this thread, and on a lost device this thread closes the line itself.
        pollfd watched[2] = {{device, POLLIN, 0}, {shutdownDescriptor_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            lost = true;
            break;
        }
        if (watched[1].revents != 0) {
            break;  // shutdown wins over data
        }
        const short events = watched[0].revents;
        if ((events & POLLNVAL) != 0) {
            lost = true;
            break;
        }
        if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        ssize_t count = 0;
        int error = 0;
        {
            // The lock covers the read alone. It is released before OnSerialData, so an owner that
            // takes its time does not hold up a Close that needs the exclusive lock. errno is
            // saved while still inside, before unlocking can change it.
            std::shared_lock guard(lock);
            // New framing, parity or overrun errors make the waiting input doubtful, so the whole
            // queue is dropped instead of delivering the part that looks good.
            if (TakeLineErrors()) {
                PurgeInput();
                continue;
            }
            count = ::read(device, buffer, MAX_CHUNK);
            error = errno;
        }
        // Data comes before the hang-up: when both are flagged, the loop keeps reading until the
        // queue is empty and only then treats the device as lost.
        if (count > 0) {
            if (isOpen && owner) {
                owner->OnSerialData(buffer, static_cast<std::size_t>(count));
            }
            continue;
        }
        // The queue may be empty again by now, for example because a Write has purged it. With a
        // hang-up or error flagged the same result counts as a loss, since poll would return at
        // once each time and the loop would spin.
        if (count < 0 && (error == EAGAIN || error == EINTR) &&
            (events & (POLLHUP | POLLERR)) == 0) {
            continue;
        }
        // End of file, EIO, or a hang-up with nothing left to read: the device is gone.
        lost = true;
        break;
    }
    if (lost) {
        // Has to come before the exclusive lock below: a waiting Write holds the shared lock, and
        // without the signal this thread would wait for it until the write deadline.
        SignalShutdown();  // a Write waiting for room gives up
        isOpen = false;
        {
            std::unique_lock guard(lock);
            ReleaseDevice();
        }
        threadAlive = false;
        if (owner) {
            // Called last, without the lock and after the device is closed. It runs on the event
            // thread, so calling Close from inside it would make the thread join itself.
            owner->OnSerialDeviceLost();
        }
        return;
    }
    threadAlive = false;
}

// Reports each change once: with 2 framing errors known and 3 read it returns true, and the next
// call compares 3 with 3 and returns false. The caller that gets true must therefore do the purge.
// errorLock_ is needed because the event thread and Write can both be here under the shared lock.
bool CSerialPort::TakeLineErrors() {
    if (!readCounters_) {
        return false;
    }
    std::lock_guard guard(errorLock_);
    if (!countersSupported_) {
        return false;
    }
    LineErrorCounters now;
    if (readCounters_(device, &now) != 0) {
        return false;
    }
    const bool fresh = !(now == knownErrors_);
    knownErrors_ = now;
    return fresh;
}

// Drops received bytes only; output still waiting in the driver is sent.
void CSerialPort::PurgeInput() {
    tcflush(device, TCIFLUSH);
}

// Nothing reads the eventfd, so after one signal it stays readable and stops current and later
// polls alike. Signalling again does no more than raise its count.
void CSerialPort::SignalShutdown() {
    if (shutdownDescriptor_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(shutdownDescriptor_, &one, sizeof one);
    }
}

// Returns how many bytes the driver accepted, which may be fewer than asked or 0, and not how many
// have left the line.
int CSerialPort::Write(const char* data, std::size_t count) {
    if (!isOpen || count == 0) {
        return 0;
    }
    count = std::min<std::size_t>(count, std::numeric_limits<int>::max());  // fits the result
    std::shared_lock guard(lock);
    // Checked again under the lock, because the port may have closed between the first test and
    // taking the lock.
    if (device < 0 || !isOpen) {
        return 0;
    }
    // After a line error nothing is sent and the result is 0. The error has then been taken, so a
    // repeated call goes through unless new ones have arrived.
    if (TakeLineErrors()) {
        PurgeInput();
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    // One second per byte plus one, for the call as a whole: 10 bytes get 11 seconds, however many
    // partial writes they take.
    const auto deadline = Clock::now() + std::chrono::milliseconds(1000) * (count + 1);
    std::size_t done = 0;
    while (done < count) {
        ssize_t written = ::write(device, data + done, count - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            break;  // EIO: the device is gone, the event thread reports it
        }
        // Reached when the driver has no room. The time left is worked out anew on each round, so
        // interrupted waits do not extend the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd watched[2] = {{device, POLLOUT, 0}, {shutdownDescriptor_, POLLIN, 0}};
        // The cap of 60000 ms keeps the value within an int. When the wait merely times out, the
        // loop tries the write again and then tests the deadline.
        int ready = poll(watched, 2, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A shutdown or a failed device ends the wait, and the bytes accepted so far are still
        // counted in the result.
        if (ready < 0 || watched[1].revents != 0 ||
            (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            break;
        }
    }
    return static_cast<int>(done);
}

// Must not run on the event thread, which it joins. A second call finds no thread and no
// descriptors and changes nothing on the line.
void CSerialPort::Close() {
    if (owner && (isOpen || eventThread.joinable())) {
        owner->AbandonDelivery();
    }
    isOpen = false;
    {
        // Shared on purpose: a Write waiting for room holds the lock shared, and asking for it
        // exclusively here would block until that Write ended, which is what the signal is meant
        // to bring about.
        std::shared_lock guard(lock);
        SignalShutdown();
    }
    if (eventThread.joinable()) {
        // The thread is joined with the lock free, since it may need the lock to finish its last
        // read or to release a lost device.
        eventThread.join();
    }
    threadAlive = false;
    // Waits until a running Write has left, so its descriptors are not closed under it.
    std::unique_lock guard(lock);
    ReleaseDevice();
    if (shutdownDescriptor_ >= 0) {
        ::close(shutdownDescriptor_);
        shutdownDescriptor_ = -1;
    }
}

// The caller holds `lock` exclusively. The line is restored first, while the descriptor is still
// open and the port still locked against other programs.
void CSerialPort::ReleaseDevice() {
    if (device < 0) {
        return;
    }
    if (foundLineSaved_) {
        tcsetattr(device, TCSANOW, &foundLine_);
        // A rate outside the termios table only goes back through termios2.
        if (int input = 0, output = 0;
            foundRate_ > 0 && ReadBaudRates(device, &input, &output) == 0 && output != foundRate_) {
            (void)SetBaudRate(device, foundRate_, 0);
        }
        foundLineSaved_ = false;
    }
    // On a pseudo-terminal the exclusive flag outlives the descriptor; clear it so that the
    // next Open (ours or another program's) works.
    ioctl(device, TIOCNXCL);
    // A flock belongs to the open file, not to the descriptor number, so unlocking explicitly
    // frees the port even if a forked child still holds a copy.
    flock(device, LOCK_UN);
    ::close(device);
    // The system may give the old number to the next file opened, so -1 keeps Write and a second
    // release away from it.
    device = -1;
}

bool CSerialPort::Open(SerialPortOwner* newOwner, int newPortNumber,
                       const ConnectionSettings& settings) {
    return Open(newOwner, newPortNumber, settings.name, settings.baudRate, settings.parity,
                settings.dataBits, settings.stopBits);
}
