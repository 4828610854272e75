// The real window on a terminal behind a real ser2net: the port typed on the command line is
// listed after the machine's own, opened and loaded with real mouse clicks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "files/config_history.h"
#include "tests/support/ser2net_server.h"
#include "tests/ui/dialogue_test_support.h"

namespace {

using m3qtest::Ser2NetServer;

class SerialServerWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!SimulatorProcess::Available() || !RealWindow::Available()) {
            GTEST_SKIP() << "needs the simulator and the generated skin in " << M3Q_PROGRAM_DIR;
        }
        if (Ser2NetServer::Program().empty()) {
            GTEST_SKIP() << "ser2net is not installed (Debian package ser2net)";
        }
        sim_ = std::make_unique<SimulatorProcess>(std::vector<std::string>{});
        ASSERT_FALSE(sim_->Path().empty());
        server_ = std::make_unique<Ser2NetServer>(std::vector<std::string>{sim_->Path()},
                                                  folder_.Path().string());
        ASSERT_TRUE(server_->Ok()) << server_->Problem();
    }
    void TearDown() override { w_.reset(); }

    void MouseClick(const std::string& name) {
        auto* widget = static_cast<QWidget*>(w_->Find(name)->GetWidget());
        ASSERT_NE(widget, nullptr) << name;
        QTest::mouseClick(widget, Qt::LeftButton);
        RunPending();
    }
    // Selects the selector's entry that names `port`; its index, or -1.
    int Select(const std::string& port) {
        dui::Combo* selector = w_->Find("SerialPort")->AsCombo();
        for (int i = 0; i < selector->GetCount(); ++i) {
            const std::string text = selector->GetItemText(i);
            if (text.size() >= port.size() &&
                text.compare(text.size() - port.size(), port.size(), port) == 0) {
                selector->SelectItem(i);
                return i;
            }
        }
        return -1;
    }

    TempDir folder_{"server-window"};
    std::unique_ptr<SimulatorProcess> sim_;
    std::unique_ptr<Ser2NetServer> server_;
    std::unique_ptr<RealWindow> w_;
};

TEST_F(SerialServerWindow, OpenAndLoadOverBothKinds) {
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw tcp");
        const std::string port = rfc2217 ? server_->Rfc2217Name(0) : server_->TcpName(0);
        w_ = std::make_unique<RealWindow>(std::vector<std::string>{port});
        ASSERT_TRUE(w_->frame->StartWorker());
        dui::Combo* selector = w_->Find("SerialPort")->AsCombo();
        // After the machine's own devices.
        EXPECT_EQ(Select(port), selector->GetCount() - 1);
        w_->Find("BaudRate1")->SetText("115200");
        MouseClick("Open");
        ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
        EXPECT_EQ(w_->frame->Dialogue().Port().Name(), port);
        ASSERT_TRUE(PumpUntil([this] {
            return w_->LoggedIn() && w_->record.IdleAnnouncements() > 0;
        })) << w_->LogText();
        EXPECT_EQ(w_->LogText().find(w_->Text("OnStartCom", "LineIsServers")) != std::string::npos,
                  !rfc2217);

        const int before = w_->record.IdleAnnouncements();
        MouseClick("Load");
        ASSERT_TRUE(w_->WaitUntilIdleAfter(before)) << w_->LogText();
        EXPECT_EQ(w_->record.fills, 1);
        const ParamSpec* apn = w_->frame->Dialogue().Table().findRow("Access Point Name");
        ASSERT_NE(apn, nullptr);
        EXPECT_EQ(apn->value, "cmnet");
        EXPECT_TRUE(w_->dialogs.boxes.empty());
        MouseClick("Open");  // now "Close port"
        EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
        w_.reset();
    }
}

TEST_F(SerialServerWindow, AServerThatGoesAwayClosesThePortAsAnUnpluggedAdapter) {
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{server_->Rfc2217Name(0)});
    ASSERT_TRUE(w_->frame->StartWorker());
    ASSERT_GE(Select(server_->Rfc2217Name(0)), 0);
    MouseClick("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    server_->Kill();
    EXPECT_TRUE(PumpUntil([this] { return !w_->frame->Dialogue().Port().IsOpen(); }));
    EXPECT_TRUE(PumpUntil([this] {
        return w_->LogText().find(w_->Text("OnStartCom", "DeviceLost")) != std::string::npos;
    })) << w_->LogText();
}

TEST_F(SerialServerWindow, AServerTypedIntoTheSelectorOpensAndIsListedAndRemembered) {
    std::vector<LineChoice> remembered;
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{}, [&](FrameOptions& options) {
        options.rememberLine = [&](const LineChoice& line) { remembered.push_back(line); };
    });
    ASSERT_TRUE(w_->frame->StartWorker());
    dui::Combo* selector = w_->Find("SerialPort")->AsCombo();
    const int localPorts = selector->GetCount();
    auto* combo = qobject_cast<QComboBox*>(static_cast<QWidget*>(selector->GetWidget()));
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->lineEdit(), nullptr) << "the port selector takes typed text";
    combo->lineEdit()->selectAll();
    const std::string port = server_->Rfc2217Name(0);
    QTest::keyClicks(combo->lineEdit(), QString::fromStdString(" " + port));
    RunPending();
    MouseClick("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen()) << w_->LogText();
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), port);
    ASSERT_EQ(selector->GetCount(), localPorts + 1);
    EXPECT_EQ(selector->GetItemText(localPorts),
              "COM" + std::to_string(localPorts + 1) + "  " + port);
    EXPECT_EQ(selector->GetCurSel(), localPorts);
    ASSERT_EQ(remembered.size(), 1U);
    EXPECT_EQ(remembered[0].port, port);
    EXPECT_TRUE(PumpUntil([this] { return w_->LoggedIn(); })) << w_->LogText();
    MouseClick("Open");
    w_.reset();

    // The next start lists it again and selects it.
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{}, [&](FrameOptions& options) {
        options.rememberedLine = remembered[0];
    });
    selector = w_->Find("SerialPort")->AsCombo();
    EXPECT_EQ(selector->GetCount(), localPorts + 1);
    EXPECT_EQ(w_->frame->DevicePathOf(selector->GetCurSel() + 1), port);
}

TEST_F(SerialServerWindow, AServerThatRefusesIsLoggedWithItsReason) {
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{
        "rfc2217://127.0.0.1:" + std::to_string(m3qtest::FreeLocalPort())});
    dui::Combo* selector = w_->Find("SerialPort")->AsCombo();
    ASSERT_TRUE(selector->SelectItem(selector->GetCount() - 1));
    MouseClick("Open");
    EXPECT_FALSE(w_->frame->Dialogue().Port().IsOpen());
    const std::string log = w_->LogText();
    EXPECT_NE(log.find(w_->Text("OnStartCom", "OpenError")), std::string::npos) << log;
    EXPECT_NE(log.find(w_->Text("OnStartCom", "ErrorRefused")), std::string::npos) << log;
}

TEST_F(SerialServerWindow, ReconnectOpensTheSameServerAgainWhenItIsBack) {
    const std::string port = server_->Rfc2217Name(0);
    w_ = std::make_unique<RealWindow>(std::vector<std::string>{port},
                                      [](FrameOptions& options) { options.reconnect = true; });
    ASSERT_TRUE(w_->frame->StartWorker());
    ASSERT_GE(Select(port), 0);
    w_->Find("BaudRate1")->SetText("57600");
    MouseClick("Open");
    ASSERT_TRUE(w_->frame->Dialogue().Port().IsOpen());
    // A server has no adapter identity: the terminal read once decides whether what answers
    // again is it.
    ASSERT_TRUE(PumpUntil([this] { return w_->LoggedIn() && w_->record.IdleAnnouncements() > 0; }));
    const int idle = w_->record.IdleAnnouncements();
    MouseClick("Load");
    ASSERT_TRUE(w_->WaitUntilIdleAfter(idle));
    const std::string terminal = TerminalIdentity(w_->frame->Dialogue().Table());
    ASSERT_FALSE(terminal.empty());
    server_->Kill();
    ASSERT_TRUE(PumpUntil([this] { return !w_->frame->Dialogue().Port().IsOpen(); }));
    // Retried while it is away, with its failure logged once.
    (void)PumpUntil([] { return false; }, std::chrono::milliseconds(1600));
    EXPECT_EQ(CountOf(w_->LogText(), w_->Text("OnStartCom", "ErrorRefused")), 1) << w_->LogText();
    server_->Restart();
    ASSERT_TRUE(server_->Ok()) << server_->Problem();
    EXPECT_TRUE(PumpUntil([this] { return w_->frame->Dialogue().Port().IsOpen(); }))
        << w_->LogText();
    EXPECT_EQ(w_->frame->Dialogue().Port().Name(), port);
    EXPECT_EQ(w_->frame->Dialogue().Port().CurrentLineSettings().baudRate, 57600);
    EXPECT_TRUE(PumpUntil([&] {
        return w_->LogText().find(w_->Text("OnStartCom", "ReconnectSame") + " " + terminal) !=
               std::string::npos;
    })) << w_->LogText();
    EXPECT_TRUE(w_->frame->Dialogue().Port().IsOpen());
}

}  // namespace
