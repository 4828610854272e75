// The forms of the real window on the generated English skin, offscreen: every form rule
// (each layout code with the codes it posts), the fill of a readout and the gather of "Save".

#include <QApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "model/readout_parse.h"
#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"
#include "rules/form_rules.h"
#include "tests/support/recording_dialog_service.h"
#include "ui/frame_window.h"

namespace {

constexpr int kChangedFields = 20;

// The window thread's queue: the rules' follow-up codes and notifications.
void drain() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        dui::DeliverPendingNotifications();
    }
}

using FormsWindow = CM3Q27FrameWnd;

// One window for all benchmarks, filled from the terminal's listing; null when the skin or
// the listing is missing.
FormsWindow* window() {
    static int argc = 1;
    static char name[] = "m3q-bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets torn down among the process's exit handlers, after Qt's own
    // statics, would crash; the process's end frees everything.
    static FormsWindow* frame = nullptr;
    static bool tried = false;
    if (tried) {
        return frame;
    }
    tried = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    const std::string skin = M3Q_PROGRAM_DIR "/skin/M3Q27conifgENRes";
    std::ifstream listingFile(M3Q_TEST_DATA "/settings_listing.txt", std::ios::binary);
    const std::string listing((std::istreambuf_iterator<char>(listingFile)),
                              std::istreambuf_iterator<char>());
    if (!std::ifstream(skin + "/skin.xml") || listing.empty()) {
        return nullptr;
    }
    dui::PaintManager::SetResourcePath(skin);
    auto* dialogs = new dui::RecordingDialogService();
    frame = new FormsWindow(FrameOptions{"/tmp/m3q-bench-", skin + "/Language.ini", {}}, *dialogs);
    frame->Create("M3Q27Frame", 1400, 800);
    drain();
    parseReadout(frame->Dialogue().Table(), listing);
    frame->FillForm();
    drain();
    return frame;
}

void BM_FormRule(benchmark::State& state) {
    FormsWindow* frame = window();
    if (frame == nullptr) {
        state.SkipWithError("the generated skin or the listing is missing");
        return;
    }
    const auto code = static_cast<WParam>(state.range(0));
    for (auto _ : state) {
        // On the window thread a send runs the UM_LAYOUT handler at once.
        (void)frame->SendMessage(UM_LAYOUT, code, 0);
        drain();
    }
}
BENCHMARK(BM_FormRule)->DenseRange(WORK_MODE, IO1_MODE)->ArgName("code");

void BM_FillReadout(benchmark::State& state) {
    FormsWindow* frame = window();
    if (frame == nullptr) {
        state.SkipWithError("the generated skin or the listing is missing");
        return;
    }
    for (auto _ : state) {
        frame->FillForm();
        drain();
    }
}
BENCHMARK(BM_FillReadout);

// "Save" with twenty changed free-text fields: the gather and the writes it queues.
void BM_GatherChanges(benchmark::State& state) {
    FormsWindow* frame = window();
    if (frame == nullptr) {
        state.SkipWithError("the generated skin or the listing is missing");
        return;
    }
    int changed = 0;
    for (const auto& [key, row] : frame->Dialogue().Table()) {
        dui::Control* field = frame->PaintManager().FindControl(key);
        if (changed == kChangedFields || row.kind != FieldKind::EDIT || !row.active ||
            row.value.empty() || field == nullptr) {
            continue;
        }
        field->SetText("b" + row.value);
        ++changed;
    }
    drain();
    frame->SaveChanges();
    const std::size_t queued = frame->Dialogue().Queue().Size();
    frame->Dialogue().Queue().ClearJobs();
    if (queued != static_cast<std::size_t>(changed)) {
        state.SkipWithError("Save did not queue a write for every changed field");
        return;
    }
    for (auto _ : state) {
        frame->SaveChanges();
        frame->Dialogue().Queue().ClearJobs();
    }
}
BENCHMARK(BM_GatherChanges);

}  // namespace
