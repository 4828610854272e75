// signal-shots: pictures of the signal meter as the window shows it in each language, after
// ten minutes of readings of a technician turning the antenna, into PNG files
// (scripts/signal-screenshots).
//
//   signal-shots PROGRAM_FOLDER OUT_DIR
//
// The meter is the window's own, with the catalogue of the language; its queries are answered
// here, one reading a second of a clock of its own, instead of by a terminal.

#include <stdlib.h>

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogue/job_queue.h"
#include "settings/message_catalogue.h"
#include "ui/signal_meter.h"

namespace {

// The reading at second `i`: poor at first, better as the antenna turns, a dip and a moment
// of "unknown" on the way.
int RssiAt(int i) {
    const double turned = std::min(1.0, i / 420.0);
    const double rssi = 9 + 14 * turned + 2.5 * std::sin(i / 17.0) + 0.8 * std::sin(i / 2.3);
    return std::clamp(static_cast<int>(std::lround(rssi)), 0, 31);
}

bool Shoot(const std::string& folder, const char* skin, const std::string& out) {
    const MessageCatalogue catalogue(folder + "skin/" + skin + "/Language.ini");
    JobQueue queue;
    std::int64_t now = 0;
    SignalMeter meter(SignalMeter::Parts{queue,
                                         [&](std::string_view section, std::string_view key) {
                                             return catalogue.LangText(section, key);
                                         },
                                         [] { return true; }, [](bool) {}, [] { return nullptr; },
                                         [&] { return now; }});
    meter.Start();
    for (int i = 0; i < 600; ++i) {
        now = i * 1000LL;
        Job job;
        if (!queue.PopJob(job)) {
            meter.OnTick();
            (void)queue.PopJob(job);
        }
        const std::string answer = i >= 250 && i < 254
                                       ? "\r\n+CSQ: 99,99\r\n"
                                       : "\r\n+CSQ: " + std::to_string(RssiAt(i)) + ",99\r\n";
        meter.OnQueryAnswered(job, answer + "\r\nOK\r\n");
        meter.OnJobFinished(job, JobResult{JobOutcome::CONFIRMED, {}});
        meter.OnTick();
    }
    if (!meter.View().SavePicture(out)) {
        std::fprintf(stderr, "signal-shots: cannot write %s\n", out.c_str());
        return false;
    }
    std::printf("signal-shots: %s\n", out.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: signal-shots PROGRAM_FOLDER OUT_DIR\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    const std::string out = argv[2];
    bool ok = Shoot(folder, "M3Q27conifgENRes", out + "/signal-en.png");
    ok = Shoot(folder, "M3Q27conifgRes", out + "/signal-zh.png") && ok;
    return ok ? 0 : 1;
}
