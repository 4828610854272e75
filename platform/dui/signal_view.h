#pragma once

// The signal meter's window: the latest reading in large type, a bar gauge coloured by band,
// and a plot of the last minutes with their lowest, highest and average value. A tool window
// beside the main window that the technician keeps open while turning the antenna.
//
// The widgets are made on the first Show() (the main window starts without them); until then
// and after Close() every call only keeps the state.
//
// Threads: window thread only, like every widget.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dui {

class HostWindow;

struct SignalViewTexts {
    std::string title;
    // The band names, shown beside the gauge.
    std::string good;
    std::string fair;
    std::string poor;
    // "min", "max", "average", and the plot's span ("last 10 minutes").
    std::string minimum;
    std::string maximum;
    std::string average;
    std::string span;
};

// One sample of the plot: the time in milliseconds on any steady scale, and the strength in
// dBm (none: the terminal did not know it, or answered in another form).
struct SignalPoint {
    std::int64_t timeMs = 0;
    std::optional<int> dbm;
};

class SignalView {
public:
    // `closed` is called when the technician closes the window (not on Close()).
    explicit SignalView(std::function<void()> closed = {});
    ~SignalView();
    SignalView(const SignalView&) = delete;
    SignalView& operator=(const SignalView&) = delete;

    void Show(HostWindow* owner, const SignalViewTexts& texts);
    void Close();
    [[nodiscard]] bool IsShown() const;

    // The latest reading: its text ("-73 dBm", "unknown", or the answer as received), the dBm
    // value for the gauge (none empties it) and a note below it ("unknown format: …",
    // "paused while a command runs"; empty: none).
    void SetReading(const std::string& value, std::optional<int> dbm, const std::string& note);
    // The plot's points, oldest first, spanning `spanMs` up to `nowMs`, and the statistics line.
    void SetTrace(std::vector<SignalPoint> points, std::int64_t nowMs, std::int64_t spanMs,
                  const std::string& statistics);

    // What is shown, as the technician reads it (tests and screenshots).
    [[nodiscard]] std::string ValueText() const;
    [[nodiscard]] std::string NoteText() const;
    [[nodiscard]] std::string StatisticsText() const;
    // The top-level widget once shown (a QWidget*); null before.
    [[nodiscard]] void* GetWidget() const;
    // Paints the plot `frames` times into an off-screen image of the given size: the drawing
    // cost without a screen (the benchmark).
    void PaintPlotOffscreen(int width, int height, int frames) const;
    // Lays the window out and writes a picture of it; false when it cannot be written.
    bool SavePicture(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dui
