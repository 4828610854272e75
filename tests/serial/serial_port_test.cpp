/*
 * Runs CSerialPort on the slave side of a pseudo-terminal while the test plays the device on the
 * master side. A test opens the port, then starts its event thread; bytes written to the master
 * reach a RecordingOwner through that thread, and bytes given to Write are read back from the
 * master. Since deliveries come from another thread, tests wait on the owner's condition before
 * they compare. Line errors are fed in through a counter function, and failed openings are
 * provoked with missing paths, plain files and /dev/null.
 */
#include "serial/serial_port.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "serial/termios2_baud.h"
#include "tests/serial/serial_test_support.h"

using namespace std::chrono_literals;

namespace {

class SerialPortOnPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal available"; }

    // The order matters: StartEventThread returns false on a port that is not open. The function
    // is void because the ASSERT macros leave it with a plain return.
    void OpenAndStart(int baud = 115200, char parity = 'N', int dataBits = 8, int stopBits = 1) {
        ASSERT_TRUE(port_.Open(&owner_, 3, pty_.SlavePath(), baud, parity, dataBits, stopBits))
            << port_.LastOpenError().message;
        ASSERT_TRUE(port_.StartEventThread());
    }

    termios SlaveSettings() const {
        termios settings{};
        // On a pseudo-terminal the master reports the settings of its slave.
        EXPECT_EQ(tcgetattr(pty_.Master(), &settings), 0);
        return settings;
    }

    // Members are destroyed in reverse order, so the port goes first, while the owner it reports
    // to and the master side still exist.
    Pty pty_;
    RecordingOwner owner_;
    CSerialPort port_;
};

TEST_F(SerialPortOnPty, CarriesBytesBothWays) {
    OpenAndStart();
    EXPECT_TRUE(port_.IsOpen());
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(owner_.Errors().empty()) << owner_.Errors().front();

    const std::string command = "\r\nAT+SHOW\r\n";
    EXPECT_EQ(port_.Write(command.data(), command.size()), static_cast<int>(command.size()));
    EXPECT_EQ(pty_.Read(command.size()), command);

    ASSERT_TRUE(pty_.WriteAll("Access Point Name:cmnet\r\nOK\r\n"));
    // 29 bytes: 23 characters up to "cmnet", 2 for OK and 2 for each of the two line ends.
    ASSERT_TRUE(owner_.WaitForBytes(29));
    EXPECT_EQ(owner_.Received(), "Access Point Name:cmnet\r\nOK\r\n");
}

TEST_F(SerialPortOnPty, PassesEveryByteValueUnchangedInBothDirections) {
    OpenAndStart();
    std::string all;
    // Covers the values a terminal in its usual mode would act on, such as 3 (interrupt), 4 (end
    // of file), 13 (carriage return), 17 and 19 (XON/XOFF). One setting left on would change or
    // swallow a byte.
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<char>(value));
    }
    ASSERT_TRUE(pty_.WriteAll(all));
    ASSERT_TRUE(owner_.WaitForBytes(all.size())) << owner_.Received().size() << " bytes arrived";
    EXPECT_EQ(owner_.Received(), all);

    EXPECT_EQ(port_.Write(all.data(), all.size()), 256);
    EXPECT_EQ(pty_.Read(all.size()), all);
}

TEST_F(SerialPortOnPty, DeliversALargeBurstInOrderInChunksOfAtMost4095Bytes) {
    OpenAndStart();
    std::string burst;
    // With chunks of at most 4095 bytes, 5000 bytes need at least two deliveries, for instance
    // 4095 and 905. The repeating alphabet makes a misplaced piece show up in the comparison.
    for (int i = 0; i < 5000; ++i) {
        burst.push_back(static_cast<char>('A' + i % 26));
    }
    ASSERT_TRUE(pty_.WriteAll(burst));
    ASSERT_TRUE(owner_.WaitForBytes(burst.size()));
    EXPECT_EQ(owner_.Received(), burst);
    const auto chunks = owner_.Chunks();
    EXPECT_GE(chunks.size(), 2u);
    for (std::size_t length : chunks) {
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, CSerialPort::MAX_CHUNK);
    }
}

TEST_F(SerialPortOnPty, AppliesTheRequestedLineSettingsOrReportsWhatTheDeviceRefused) {
    struct Case {
        int baud;
        char parity;
        int dataBits;
        int stopBits;
        speed_t speed;
        tcflag_t parityFlags;
    };
    // Both letter cases of the parity occur. Mark parity is PARODD together with CMSPAR, space
    // parity is CMSPAR without PARODD.
    const Case cases[] = {
        {9600, 'N', 8, 1, B9600, 0},
        {4800, 'n', 8, 2, B4800, 0},
        {115200, 'e', 7, 1, B115200, PARENB},
        {2400, 'O', 8, 2, B2400, PARENB | PARODD},
        {1200, 'm', 7, 2, B1200, PARENB | PARODD | CMSPAR},
        {57600, 'S', 5, 1, B57600, PARENB | CMSPAR},
    };
    // Indexed by data bits minus 5, so 7 data bits pick sizes[2], which is CS7.
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + c.parity + std::to_string(c.dataBits) +
                     std::to_string(c.stopBits));
        // A new owner for each case, so that the error count below belongs to this opening alone.
        // The port is closed at the end of the round, before this owner goes.
        RecordingOwner caseOwner;
        ASSERT_TRUE(
            port_.Open(&caseOwner, 1, pty_.SlavePath(), c.baud, c.parity, c.dataBits, c.stopBits));
        const termios s = SlaveSettings();
        EXPECT_EQ(cfgetospeed(&s), c.speed);
        EXPECT_EQ(cfgetispeed(&s), c.speed);
        EXPECT_EQ((s.c_cflag & CSTOPB) != 0, c.stopBits == 2);
        EXPECT_EQ((s.c_iflag & INPCK) != 0, c.parityFlags != 0);
        // CRTSCTS is in the mask but not in the expected value, so this also checks that hardware
        // flow control is off.
        EXPECT_EQ(s.c_cflag & (CRTSCTS | CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(s.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(s.c_oflag & OPOST, 0u);
        // Pseudo-terminals force 8 data bits without parity; the driver must say so.
        const bool sizeTaken = (s.c_cflag & CSIZE) == sizes[c.dataBits - 5];
        const bool parityTaken = (s.c_cflag & (PARENB | PARODD | CMSPAR)) == c.parityFlags;
        const auto errors = caseOwner.Errors();
        // The report must name what was refused and nothing else. On a device that forces 8 bits
        // without parity, 9600 8N1 gives no error, 2400 8O2 one that names only the parity, and
        // 115200 7E1 one that names both.
        if (sizeTaken && parityTaken) {
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("read-back check"), std::string::npos) << errors[0];
            EXPECT_EQ(errors[0].find("data bits") != std::string::npos, !sizeTaken) << errors[0];
            EXPECT_EQ(errors[0].find("parity") != std::string::npos, !parityTaken) << errors[0];
        }
        port_.Close();
    }
}

TEST_F(SerialPortOnPty, AcceptsACustomBaudRateOrReportsWhyNot) {
    ASSERT_TRUE(port_.Open(&owner_, 4, pty_.SlavePath(), 250000, 'N', 8, 1));
    EXPECT_TRUE(port_.IsOpen());
    int input = 0;
    int output = 0;
    // No B constant exists for 250000, so cfgetospeed could not express the rate; it is read as a
    // plain number instead.
    ASSERT_EQ(ReadBaudRates(pty_.Master(), &input, &output), 0);
    const auto errors = owner_.Errors();
    // Both outcomes pass, but not a silent mismatch: without a report the rate must be exact in
    // both directions, otherwise a single report must give the reason.
    if (errors.empty()) {
        EXPECT_EQ(output, 250000);
        EXPECT_EQ(input, 250000);
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].find("custom baud rate") != std::string::npos ||
                    errors[0].find("read-back check") != std::string::npos)
            << errors[0];
    }
}

// Each opening sets input and output speed to the rate asked for, whatever the line had
// before: a custom rate of an earlier opening must not stay behind as the input speed.
// Closing puts back what the line had, so openings in a row start from a standard rate; a
// line that another program left at a custom rate carries BOTHER in its input-speed bits.
TEST_F(SerialPortOnPty, EveryOpeningSetsInputAndOutputSpeedToTheChosenRate) {
    struct Case {
        int rate;
        bool leftAtCustomRate;
    };
    const Case cases[] = {{250000, false}, {9600, false}, {250000, false}, {115200, false},
                          {1200, false},   {9600, true},  {115200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.leftAtCustomRate ? " after 250000" : ""));
        if (c.leftAtCustomRate) {
            // Both ends share one set of line settings, so a rate set through the master while the
            // port is closed is what the next opening finds.
            ASSERT_EQ(SetBaudRate(pty_.Master(), 250000, 0), 0);
        }
        RecordingOwner caseOwner;
        ASSERT_TRUE(port_.Open(&caseOwner, 4, pty_.SlavePath(), c.rate, 'N', 8, 1));
        int input = 0;
        int output = 0;
        ASSERT_EQ(ReadBaudRates(pty_.Master(), &input, &output), 0);
        EXPECT_EQ(input, c.rate);
        EXPECT_EQ(output, c.rate);
        EXPECT_TRUE(caseOwner.Errors().empty()) << caseOwner.Errors().front();
        if (c.rate == 9600) {
            // Standard rates keep their standard code, for tools that read the old interface.
            const termios s = SlaveSettings();
            EXPECT_EQ(cfgetospeed(&s), speed_t(B9600));
            EXPECT_EQ(cfgetispeed(&s), speed_t(B9600));
        }
        port_.Close();
    }
}

TEST_F(SerialPortOnPty, ReplacesInvalidLineValuesWith8N1AndReportsThem) {
    // All three line values are invalid at once. Each is replaced on its own, but the owner gets
    // one warning that lists them in order, ending with the port number 7 given here.
    ASSERT_TRUE(port_.Open(&owner_, 7, pty_.SlavePath(), 9600, 'X', 9, 0));
    EXPECT_TRUE(port_.IsOpen());
    ASSERT_EQ(owner_.Errors().size(), 1u);
    EXPECT_EQ(owner_.Errors()[0],
              "WARNING:  line settings Failed with the following error: \nparity X is not "
              "supported, N is used; data bits 9 is not supported, 8 is used; stop bits 0 is not "
              "supported, 1 is used\nPort: 7\n");
    const termios s = SlaveSettings();
    // Parity and second stop bit are in the mask but not in the expected value, so CS8 alone means
    // 8N1.
    EXPECT_EQ(s.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(s.c_lflag & (ICANON | ISIG), 0u);
    EXPECT_EQ(port_.CurrentLineSettings().stopBits, 1);
}

TEST_F(SerialPortOnPty, KeepsTheDeviceRateWhenTheBaudRateIsNotPositive) {
    termios before = SlaveSettings();
    // A rate is put on the line first, so that keeping it can be told from falling back on some
    // default.
    cfsetospeed(&before, B19200);
    cfsetispeed(&before, B19200);
    ASSERT_EQ(tcsetattr(pty_.Master(), TCSANOW, &before), 0);
    ASSERT_TRUE(port_.Open(&owner_, 2, pty_.SlavePath(), 0, 'N', 8, 1));
    const termios after = SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), B19200);
    ASSERT_EQ(owner_.Errors().size(), 1u);
    EXPECT_NE(owner_.Errors()[0].find("baud rate 0 is not valid"), std::string::npos);
}

TEST_F(SerialPortOnPty, HoldsThePortExclusivelyAndReleasesItOnClose) {
    OpenAndStart();
    RecordingOwner secondOwner;
    CSerialPort second;
    // An flock lock belongs to one opening of the file, not to the process, so a second port
    // object in the same process is turned away like another program.
    EXPECT_FALSE(second.Open(&secondOwner, 3, pty_.SlavePath(), 9600, 'N', 8, 1));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.LastOpenError().kind, SerialErrorKind::BUSY);
    EXPECT_FALSE(second.LastOpenError().message.empty());

    // Root passes TIOCEXCL, but sees it set; the lock stops root as well.
    int other = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0) {
        int exclusive = 0;
        ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    port_.Close();
    other = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // Starts at 1, the opposite of what is expected, so the check passes only if the ioctl really
    // wrote 0. The check above starts at 0 for the same reason.
    int exclusive = 1;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // This takes the lock itself, so the descriptor has to be closed before the second port can
    // open.
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    EXPECT_TRUE(second.Open(&secondOwner, 3, pty_.SlavePath(), 9600, 'N', 8, 1));
}

TEST_F(SerialPortOnPty, LeavesTheLineSettingsAsItFoundThem) {
    // A shell's terminal: canonical input with echo, output processing, 9600 baud, 7E1 with
    // XON/XOFF, a custom interrupt character. Opened raw at 115200 8N1, then closed.
    termios found = SlaveSettings();
    found.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    found.c_oflag |= OPOST | ONLCR;
    found.c_iflag |= ICRNL | IXON;
    found.c_cflag = (found.c_cflag & ~(CSIZE | PARODD)) | CS7 | PARENB;
    found.c_cc[VINTR] = 0x0b;
    ASSERT_EQ(cfsetspeed(&found, B9600), 0);
    ASSERT_EQ(tcsetattr(pty_.Master(), TCSANOW, &found), 0);
    // Read back because the driver may not keep all that was asked, such as 7 data bits or parity.
    // The comparison must be with what the line really had.
    found = SlaveSettings();

    // The second round shows that the first closing left nothing raw behind that the next opening
    // would save as the original state.
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        OpenAndStart(115200, 'N', 8, 1);
        const termios raw = SlaveSettings();
        EXPECT_EQ(raw.c_lflag & ICANON, 0U) << "the port was not made raw";
        port_.Close();
        const termios after = SlaveSettings();
        EXPECT_EQ(after.c_iflag, found.c_iflag);
        EXPECT_EQ(after.c_oflag, found.c_oflag);
        EXPECT_EQ(after.c_cflag, found.c_cflag);
        EXPECT_EQ(after.c_lflag, found.c_lflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
        for (std::size_t i = 0; i < NCCS; ++i) {
            EXPECT_EQ(after.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
        }
    }
}

TEST_F(SerialPortOnPty, FailsAsBusyWhenAnotherProgramHoldsThePort) {
    int other = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // Only the lock is taken here, not TIOCEXCL, so the refusal has to come from the lock.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(port_.Open(&owner_, 5, pty_.SlavePath(), 9600, 'N', 8, 1));
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.LastOpenError().kind, SerialErrorKind::BUSY);
    // A failed opening is told through its return value and LastOpenError; the owner hears
    // nothing.
    EXPECT_TRUE(owner_.Errors().empty());
    ::close(other);
    EXPECT_TRUE(port_.Open(&owner_, 5, pty_.SlavePath(), 9600, 'N', 8, 1));
}

TEST_F(SerialPortOnPty, ClosesPromptlyWhileBytesArriveAndOpensAgain) {
    const int threadsBefore = ThreadCount();
    OpenAndStart();
    std::atomic<bool> stop{false};
    // POLLOUT promises room for some bytes, not for a whole block: a blocking write could
    // wait forever once the port is closed and nothing reads.
    pty_.SetMasterNonBlocking(true);
    std::thread flood([&] {
        const std::string block(512, 'x');
        while (!stop) {
            // The 20 ms limit lets the loop look at stop again even when the buffer stays full.
            pollfd p{pty_.Master(), POLLOUT, 0};
            if (poll(&p, 1, 20) > 0 && ::write(pty_.Master(), block.data(), block.size()) < 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    // Makes sure the flood is really coming in before Close is called. It is stopped only
    // afterwards, so closing competes with arriving bytes.
    ASSERT_TRUE(owner_.WaitForBytes(4096));
    port_.Close();
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.Write("s", 1), 0);
    stop = true;
    flood.join();
    pty_.SetMasterNonBlocking(false);
    EXPECT_EQ(ThreadCount(), threadsBefore);

    // Empties both queues, since left-over bytes of the flood could otherwise reach the fresh
    // owner.
    tcflush(pty_.Master(), TCIOFLUSH);
    RecordingOwner fresh;
    ASSERT_TRUE(port_.Open(&fresh, 3, pty_.SlavePath(), 115200, 'N', 8, 1));
    ASSERT_TRUE(port_.StartEventThread());
    ASSERT_TRUE(pty_.WriteAll("OK\r\n"));
    ASSERT_TRUE(fresh.WaitForBytes(4));
    EXPECT_EQ(fresh.Received().substr(fresh.Received().size() - 4), "OK\r\n");
    port_.Close();  // before its owner goes
}

TEST_F(SerialPortOnPty, AbandonsADeliveryTheOwnerNeverTakes) {
    // From now on OnSerialData blocks the event thread until AbandonDelivery is called. Close has
    // to make that call before it waits for the thread, or both would wait for each other.
    owner_.HoldDeliveries();
    OpenAndStart();
    ASSERT_TRUE(pty_.WriteAll("enter setting!"));
    ASSERT_TRUE(
        owner_.WaitUntil([](const RecordingOwner& o) { return o.DeliveriesStartedLocked() > 0; }));
    // Runs on another thread so that the test can put a time limit on Close.
    auto closing = std::async(std::launch::async, [this] { port_.Close(); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "Close waited on the delivery";
    EXPECT_GE(owner_.AbandonCalls(), 1);
    EXPECT_FALSE(port_.IsOpen());
}

TEST_F(SerialPortOnPty, ReportsAVanishedDeviceOnceAndEndsTheEventThread) {
    const int threadsBefore = ThreadCount();
    const int descriptorsBefore = DescriptorCount();  // the master among them
    OpenAndStart();
    ASSERT_EQ(ThreadCount(), threadsBefore + 1);
    pty_.CloseMaster();
    // The descriptors are counted right after this report, so the port must have let go of the
    // device before it calls OnSerialDeviceLost.
    ASSERT_TRUE(
        owner_.WaitUntil([](const RecordingOwner& o) { return o.LostReportsLocked() > 0; }));
    // The device is released at once; only the shutdown descriptor waits for Close.
    EXPECT_EQ(DescriptorCount(), descriptorsBefore - 1 + 1);
    // The thread ends by itself: nothing is left to spin.
    for (int i = 0; i < 1000 && ThreadCount() != threadsBefore; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(port_.Write("s", 1), 0);
    port_.Close();
    // Closing after the loss must not report it a second time.
    EXPECT_EQ(owner_.LostReports(), 1);
    EXPECT_EQ(DescriptorCount(), descriptorsBefore - 1);

    Pty next;
    ASSERT_TRUE(next.Ok());
    RecordingOwner nextOwner;
    ASSERT_TRUE(port_.Open(&nextOwner, 3, next.SlavePath(), 9600, 'N', 8, 1));
    ASSERT_TRUE(port_.StartEventThread());
    ASSERT_TRUE(next.WriteAll("OK"));
    EXPECT_TRUE(nextOwner.WaitForBytes(2));
    port_.Close();
}

TEST_F(SerialPortOnPty, UsesNoProcessorTimeWhileTheLineIsIdle) {
    OpenAndStart();
    timespec start{};
    timespec end{};
    // This clock adds up the processor time of all threads in the process, so the event thread
    // counts although this one sleeps.
    ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end), 0);
    // The nanosecond part may be negative: from 2.9 s to 3.0 s gives 1 - 0.9 = 0.1.
    const double used = static_cast<double>(end.tv_sec - start.tv_sec) +
                        static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    // A spinning event thread would use the whole 0.3 s.
    EXPECT_LT(used, 0.15);
}

TEST_F(SerialPortOnPty, WriteBlocksUntilTheDeviceHasTakenEveryByte) {
    OpenAndStart();
    std::string large;
    for (int i = 0; i < 256 * 1024; ++i) {
        // As 7 is odd, the pattern runs through all 256 byte values before it repeats.
        large.push_back(static_cast<char>(i * 7));
    }
    // Far more than the pseudo-terminal buffers: Write must wait for the reader.
    std::string drained;
    // The reader has to run before Write is called, as Write returns only once the far end has
    // made room. The join must come before drained is compared.
    std::thread reader([&] { drained = pty_.Read(large.size()); });
    EXPECT_EQ(port_.Write(large.data(), large.size()), static_cast<int>(large.size()));
    reader.join();
    // A plain comparison, so that a failure prints two lengths instead of 256 KiB of data.
    EXPECT_TRUE(drained == large) << drained.size() << " of " << large.size() << " bytes";
}

TEST_F(SerialPortOnPty, CloseEndsAWriteThatWaitsForRoom) {
    OpenAndStart();
    const std::string large(4 * 1024 * 1024, 'x');
    auto writing =
        std::async(std::launch::async, [&] { return port_.Write(large.data(), large.size()); });
    // Nobody reads the far end, so the write fills the buffers and waits.
    ASSERT_EQ(writing.wait_for(200ms), std::future_status::timeout);
    auto closing = std::async(std::launch::async, [this] { port_.Close(); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    const int written = writing.get();
    // An interrupted Write returns the number of bytes the device had taken, more than none and
    // fewer than the 4194304 asked for.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(large.size()));
}

TEST_F(SerialPortOnPty, WriteToAClosedPortSendsNothing) {
    EXPECT_EQ(port_.Write("s", 1), 0);
    OpenAndStart();
    port_.Close();
    EXPECT_EQ(port_.Write("+++", 3), 0);
    // Silence is expected, so the wait is cut from the default 5 s to 100 ms.
    EXPECT_EQ(pty_.Read(1, 100ms), "");
}

// Line errors come from driver counters that pseudo-terminals lack, so these tests feed the
// counters of a pretend UART.
class SerialPortLineErrors : public ::testing::Test {
protected:
    // The function can be called from the event thread while the test changes the count, hence the
    // atomics. They are declared before port_, so they exist before it is built and outlive it.
    SerialPortLineErrors()
        : port_([this](int, LineErrorCounters* counters) {
              counters->frame = frameErrors_.load();
              ++counterReads_;
              return 0;
          }) {}
    void SetUp() override {
        ASSERT_TRUE(pty_.Ok());
        ASSERT_TRUE(port_.Open(&owner_, 3, pty_.SlavePath(), 9600, 'E', 8, 1));
        ASSERT_TRUE(port_.StartEventThread());
    }

    std::atomic<std::uint64_t> frameErrors_{0};
    std::atomic<int> counterReads_{0};
    Pty pty_;
    RecordingOwner owner_;
    CSerialPort port_;
};

TEST_F(SerialPortLineErrors, WriteWithALineErrorPendingSendsNothing) {
    // The counter was 0 at opening, so 1 means one new error. The first Write must use it up and
    // send nothing; the count then stays at 1, which is no news to the second Write.
    frameErrors_ = 1;
    EXPECT_EQ(port_.Write("AT+VER\r\n", 8), 0);
    EXPECT_EQ(port_.Write("Z", 1), 1);
    // Had the refused command gone out, its "A" would be read here first.
    EXPECT_EQ(pty_.Read(1), "Z");
}

TEST_F(SerialPortLineErrors, BytesArrivingWithAFramingErrorAreDiscarded) {
    // Raised before the bytes are sent, so that the event thread finds the error when they wake
    // it.
    frameErrors_ = 1;
    const int readsBefore = counterReads_;
    ASSERT_TRUE(pty_.WriteAll("garbled"));
    // Once the event thread has looked at the counters it discards the queue; the next clean
    // bytes then arrive alone.
    for (int i = 0; i < 1000 && counterReads_ == readsBefore; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // The counters are read before the queue is discarded. Without this pause the clean bytes
    // could arrive in between and be thrown away too.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(pty_.WriteAll("OK\r\n"));
    ASSERT_TRUE(owner_.WaitForBytes(4));
    EXPECT_EQ(owner_.Received(), "OK\r\n");
}

TEST(SerialPortOpen, FailsWithTheKindOfTheSystemError) {
    // The process id in the name keeps test runs at the same time apart.
    const auto folder =
        std::filesystem::temp_directory_path() / ("serial-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto plainFile = folder / "plain";
    std::ofstream(plainFile) << "not a port";
    struct Case {
        std::string path;
        SerialErrorKind kind;
    };
    // A path that does not exist, a regular file, and a character device that is not a terminal.
    // The last two can be opened, so the port has to notice by itself that they are no serial
    // line.
    const Case cases[] = {
        {(folder / "ttyUSB9").string(), SerialErrorKind::NOT_FOUND},
        {plainFile.string(), SerialErrorKind::UNSUPPORTED},
        {"/dev/null", SerialErrorKind::UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CSerialPort port;
        RecordingOwner owner;
        EXPECT_FALSE(port.Open(&owner, 12, c.path, 9600, 'N', 8, 1));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastOpenError().kind, c.kind);
        EXPECT_FALSE(port.LastOpenError().message.empty());
        EXPECT_TRUE(owner.Errors().empty());
        EXPECT_FALSE(port.StartEventThread());
    }
    std::filesystem::remove_all(folder);
}

TEST(SerialPortOpen, FailsAsPermissionDeniedOnADeviceWithoutAccess) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root passes every permission check";
    }
    const auto path =
        std::filesystem::temp_directory_path() / ("serial-denied-" + std::to_string(::getpid()));
    // A plain file is enough: with mode 0 the opening itself fails, before it could matter that
    // this is no terminal.
    std::ofstream(path) << "";
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    CSerialPort port;
    RecordingOwner owner;
    EXPECT_FALSE(port.Open(&owner, 1, path.string(), 9600, 'N', 8, 1));
    EXPECT_EQ(port.LastOpenError().kind, SerialErrorKind::PERMISSION_DENIED);
    std::filesystem::remove(path);
}

TEST(SerialErrorKinds, MapTheSystemErrorsToAClosedSet) {
    // A port held by someone else shows up in two ways: EBUSY from open when TIOCEXCL is set, and
    // EWOULDBLOCK from a non-blocking flock. ENOMEM stands for the codes without a kind of their
    // own.
    const std::pair<int, SerialErrorKind> cases[] = {
        {0, SerialErrorKind::NONE},
        {ENOENT, SerialErrorKind::NOT_FOUND},
        {ENODEV, SerialErrorKind::NOT_FOUND},
        {ENXIO, SerialErrorKind::NOT_FOUND},
        {EACCES, SerialErrorKind::PERMISSION_DENIED},
        {EPERM, SerialErrorKind::PERMISSION_DENIED},
        {EBUSY, SerialErrorKind::BUSY},
        {EWOULDBLOCK, SerialErrorKind::BUSY},
        {EIO, SerialErrorKind::IO_ERROR},
        {ENOTTY, SerialErrorKind::UNSUPPORTED},
        {ENOMEM, SerialErrorKind::OTHER},
    };
    for (const auto& [error, kind] : cases) {
        EXPECT_EQ(SerialErrorKindFromErrno(error), kind) << "errno " << error;
    }
}

// Opt-in: M3Q_SERIAL_TEST_PORT=/dev/ttyUSB0 runs this against a real adapter.
TEST(SerialPortHardware, OpensWritesAndClosesARealPort) {
    const char* path = std::getenv("M3Q_SERIAL_TEST_PORT");
    if (path == nullptr || *path == '\0') {
        GTEST_SKIP() << "set M3Q_SERIAL_TEST_PORT to a serial device to run";
    }
    CSerialPort port;
    RecordingOwner owner;
    ASSERT_TRUE(port.Open(&owner, 1, path, 115200, 'N', 8, 1)) << port.LastOpenError().message;
    EXPECT_TRUE(owner.Errors().empty()) << owner.Errors().front();
    ASSERT_TRUE(port.StartEventThread());
    EXPECT_EQ(port.Write("s", 1), 1);
    port.Close();
    // Opening again at another rate succeeds only if Close gave up the exclusive hold on the
    // device.
    EXPECT_TRUE(port.Open(&owner, 1, path, 9600, 'N', 8, 1));
}

}  // namespace
