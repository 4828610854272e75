// review-shots: pictures of the review before writing and of the history list, as the window
// shows them on the real skin of each language, into PNG files (scripts/review-screenshots).
//
//   review-shots PROGRAM_FOLDER LISTING.cfg OUT_DIR
//
// The form is filled from the listing, a few shown fields are changed and a hidden one too,
// and "Save" is clicked: the review that opens is the one in the picture. The history holds
// readouts of this terminal and of another, in a temporary folder.

#include <stdlib.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "files/config_file.h"
#include "files/config_history.h"
#include "model/readout_parse.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "platform/dui/review_dialogs.h"
#include "settings/settings.h"
#include "tests/support/recording_dialog_service.h"
#include "ui/form_controller.h"
#include "ui/frame_window.h"

namespace {

void RunPending() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        dui::DeliverPendingNotifications();
    }
}

void SetText(CM3Q27FrameWnd& frame, const char* name, const char* text) {
    if (dui::Control* control = frame.PaintManager().FindControl(name)) {
        control->SetText(text);
    }
}

void Select(CM3Q27FrameWnd& frame, const char* name, int index) {
    if (auto* combo = frame.PaintManager().FindAs<dui::Combo>(name); combo != nullptr) {
        combo->SelectItem(index);
    }
}

bool Shoot(const std::string& folder, int language, const std::string& listing,
           const std::string& out, const std::string& id) {
    const std::string skin = SkinFolderFor(folder, language);
    dui::PaintManager::SetResourcePath(skin);
    dui::RecordingDialogService dialogs;
    dialogs.reviewAnswers = {dui::WriteReviewAnswer{false, false}};
    CM3Q27FrameWnd frame(FrameOptions{folder, CataloguePathFor(skin), {}}, dialogs);
    frame.SetLanguage(language);
    frame.Create("M3Q27Frame", 1400, 800);
    RunPending();
    (void)parseReadout(frame.Dialogue().Table(), listing);
    frame.FillForm();
    RunPending();
    SetText(frame, "Server's Port", "6001");
    SetText(frame, "Dns Server's Ip", "8.8.8.8");
    SetText(frame, "Access Point Name", "iot.example");
    // A value with a line break: shown escaped, and refused as unsafe.
    SetText(frame, "User Id", "user\n7");
    Select(frame, "EXFUN", 1);
    RunPending();
    frame.SaveChanges();
    if (dialogs.reviews.empty()) {
        std::fprintf(stderr, "review-shots: the save asked for no review\n");
        return false;
    }
    dui::ReviewDialogWindow review(nullptr, dialogs.reviews.back());
    bool ok = review.SavePicture(out + "/review-" + id + ".png");

    const std::string terminal = TerminalIdentity(frame.Dialogue().Table());
    const auto now = HistoryClock::now();
    const std::string history = HistoryFolder();
    std::string changed = listing;
    if (const std::size_t at = changed.find("Server's Port:"); at != std::string::npos) {
        changed.insert(at + 14, "1");
    }
    const std::string first =
        StoreReadout(history, listing, terminal, now - std::chrono::hours(50), {}).path;
    std::string problem;
    (void)MarkBeforeWrite(history, first, now - std::chrono::hours(49), problem);
    (void)SetHistoryComment(history, std::filesystem::path(first).stem().string(),
                            language == 0 ? "site A, before antenna change" : "A站，换天线前",
                            problem);
    (void)StoreReadout(history, changed, terminal, now - std::chrono::hours(3), {},
                       HistoryReason::AFTER_WRITE);
    (void)StoreReadout(history, listing, "M3Q27-Z-13800000077", now - std::chrono::hours(26), {});
    frame.PaintManager().FindControl("Server's Port")->SetText("5001");
    if (FormController* forms = frame.Forms()) {
        forms->OnHistoryClicked();
    }
    if (dialogs.historyLists.empty()) {
        std::fprintf(stderr, "review-shots: the history was not listed\n");
        return false;
    }
    dui::HistoryDialogWindow list(nullptr, dialogs.historyLists.back());
    list.ShowAll(true);
    list.Compare(0, 1);
    ok = list.SavePicture(out + "/history-" + id + ".png") && ok;
    std::error_code ignored;
    std::filesystem::remove_all(history, ignored);
    frame.Shutdown();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: review-shots PROGRAM_FOLDER LISTING.cfg OUT_DIR\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The readouts of the pictures go to a folder of their own, never the user's history.
    const std::string data =
        (std::filesystem::temp_directory_path() / ("review-shots-" + std::to_string(::getpid())))
            .string();
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    QApplication app(argc, argv);
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    const std::optional<std::string> listing = ReadConfigurationFile(argv[2]);
    if (!listing) {
        std::fprintf(stderr, "review-shots: cannot read %s\n", argv[2]);
        return 2;
    }
    bool ok = true;
    for (const auto& [language, id] : {std::pair{0, "en"}, std::pair{1, "zh"}}) {
        ok = Shoot(folder, language, *listing, argv[3], id) && ok;
    }
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
    return ok ? 0 : 1;
}
