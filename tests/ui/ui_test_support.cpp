#include "tests/ui/ui_test_support.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dui/control.h"
#include "platform/ini_file.h"

namespace {

// With "Tab" appended these must equal the names in MakePageList, odd spelling included, or the
// strip layout will not find its headers.
const char* const HEADERS[] = {"WorkMode", "Server", "Serial", "IO",  "Wireless", "Global",
                               "Equiment", "Lora",   "Zigbee", "GPS", "Operation"};

std::string MainSkin() {
    std::string tabs;
    for (const char* header : HEADERS) {
        tabs += std::string("<HorizontalLayout name=\"") + header +
                "Tab\" width=\"100\"><Option name=\"" + header + "\" group=\"tabs\" text=\"" +
                header + "\"/></HorizontalLayout>";
    }
    // The children of "switch" stand in the order of HEADERS, since a header's index selects the
    // page. Only two of them get a page file from SkinFolder.
    return R"(<Window size="1400,800" caption="0,0,0,40">
<VerticalLayout name="root">
  <HorizontalLayout name="captionband" height="40">
    <Label name="title" text="M3Q27" width="300"/>
    <Text name="captiontext" text="clickable" width="100"/>
    <Control/>
    <Button name="minbtn" text="_" width="40"/>
    <Button name="maxbtn" text="[]" width="40"/>
    <Button name="restorebtn" text="][" width="40" visible="false"/>
    <Button name="closebtn" text="X" width="40"/>
  </HorizontalLayout>
  <HorizontalLayout height="25">
    <Combo name="SerialPort" width="300"/>
    <Edit name="BaudRate1" text="9600" width="100"/>
    <Edit name="Checkcode" text="8N1" width="60"/>
    <Button name="Open" text="Open" width="80"/>
    <Button name="Clear" text="Clear" width="80"/>
    <Button name="Login" text="Login" width="80"/>
    <Button name="Load" text="Load" width="80"/>
    <Button name="Save" text="Save" width="80"/>
    <Combo name="Language" items="English|Chinese" select="0" width="100"/>
    <Label name="DeviceState" width="100"/>
  </HorizontalLayout>
  <HorizontalLayout height="30">
    <Button name="TabLeft" text="&lt;" width="30"/>
    <HorizontalLayout name="HorizontalLayoutUI6" width="500">)" +
           tabs + R"(</HorizontalLayout>
    <Button name="TabRight" text="&gt;" width="30"/>
  </HorizontalLayout>
  <TabLayout name="switch" height="200">
    <WorkTab/><ServerTab/><SerialPort/><IOTab/><Wireless/><Global_Parameter/>
    <Equipment_Management/><LoraTab/><ZigbeeTab/><GPSTab/><ComputerExamine/>
  </TabLayout>
  <HorizontalLayout>
    <RichEdit name="richedit"/>
    <GroupBox name="helpGroupBox" text="Help"><RichEdit name="HelpRichEdit" text="Skin help. "/></GroupBox>
  </HorizontalLayout>
  <HorizontalLayout height="25">
    <Label name="Ver" width="300"/>
    <Label name="VerDown" width="300"/>
  </HorizontalLayout>
</VerticalLayout>
</Window>)";
}

const char* const CATALOGUE = R"([OnStartCom]
Open=Open port
Close=Close port
OpenNotice=Port opened
CloseNotice=Port closed
OpenError=Cannot open the port
BadBaudRate=The baud rate must be a positive number
ErrorPermission=no permission
ErrorBusy=in use by another program
ErrorNoDevice=no such device
ErrorHostNotFound=host not found
ErrorRefused=connection refused
ErrorTimedOut=no answer in time
ErrorServerClosed=closed by the server
LineIsServers=the line is the server's
ErrorOther=cannot be opened
NoPort=no serial port found, connect one
DeviceLost=The port has gone away
ReconnectWait=waiting for the adapter
Reconnected=the adapter is back
ReconnectUnknown=not opened again by itself
NotConfirmed=not confirmed
[SetDeviceState]
szLoginOn=In settings mode
szLoginOff=Not in settings mode
[WinMain]
WorkThread=The worker cannot be started
RunningAsRoot=Running as root
[InitValue]
Text=No help file here.
[SwitchLanguage]
WriteError=Cannot store the language in
RestartError=The program cannot be restarted
[ConfigureError]
Title=Port set-up
)";

}  // namespace

// The skin folder's path has no final separator, unlike the program folder's, because Write and
// CataloguePath add one. dir_ must stay declared first, as both paths are taken from it.
SkinFolder::SkinFolder()
    : programFolder_(dir_.Folder()), skinFolder_(dir_.Folder() + "skin/M3Q27conifgENRes") {
    Write("skin.xml", MainSkin());
    Write(
        "WorkTab.xml",
        R"(<VerticalLayout name="WorkModePage"><Combo name="Protocolmodel" items="PROT|DCUDP"/></VerticalLayout>)");
    Write("Serial port.xml", R"(<VerticalLayout name="SerialPage"/>)");
    Write("Language.ini", CATALOGUE);
}

WindowFixture::WindowFixture(std::vector<std::string> ports, int language,
                             const std::function<void(FrameOptions&)>& adjust) {
    dui::PaintManager::SetResourcePath(skin.SkinPath());
    FrameOptions options{skin.ProgramFolder(), skin.CataloguePath(), std::move(ports)};
    // Runs after the defaults are filled in, so it can override each of them, the ports included.
    if (adjust) {
        adjust(options);
    }
    frame = std::make_unique<CM3Q27FrameWnd>(std::move(options), dialogs);
    // Attached before Create, so that messages handled while the window is being made are recorded
    // too.
    record.Attach(*frame);
    frame->SetLanguage(language);
    // Reads the stored language at the moment of the restart, which lets a test prove that it was
    // saved beforehand. Returning true reports success although nothing is started.
    frame->SetRestarter([this](const std::string& path, const std::vector<std::string>& args) {
        restarts.push_back(
            {path, args,
             ReadProfileString(skin.ProgramFolder() + "config.ini", "Set", "Language", "", 20)});
        return true;
    });
    frame->Create("M3Q27Frame", 1400, 800);
    RunPending();
}

// record and restarts are declared after frame and would be destroyed before it. Resetting the
// frame here ends its use of both while they are still alive.
WindowFixture::~WindowFixture() {
    frame->Shutdown();
    frame->SetObserver(nullptr);
    frame.reset();
}

std::string WindowFixture::LogText() const {
    // The entries posted so far are shown within the log's pace.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Gives up after ten seconds and returns what is shown by then, so a stuck log fails the
    // caller's comparison instead of hanging the test.
    while (frame->Log().HasPending() && std::chrono::steady_clock::now() < end) {
        RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    dui::Control* log = frame->PaintManager().FindControl("richedit");
    return log != nullptr ? log->GetText() : std::string();
}

void WindowFixture::Click(const std::string& name) {
    Notify("click", name);
}

// Calls the frame directly and bypasses the widget, so no mouse event or focus change takes place.
// An unknown name is recorded as a failure and the test goes on.
void WindowFixture::Notify(const std::string& type, const std::string& name) {
    dui::Control* sender = Find(name);
    if (sender == nullptr) {
        ADD_FAILURE() << "the test skin has no control " << name;
        return;
    }
    frame->Notify(dui::Notification{type, sender});
}
