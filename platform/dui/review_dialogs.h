#pragma once

// The review of the writes before they are sent and the list of stored readouts, as windows
// that can also be built without being run: the benchmark times the building, the screenshots
// grab the built window. QtDialogService runs them modally.
//
// Threads: window thread only, like every widget.

#include <memory>
#include <optional>
#include <string>

#include "platform/dui/dialog_service.h"

namespace dui {

class ReviewDialogWindow {
public:
    ReviewDialogWindow(HostWindow* owner, const WriteReviewRequest& request);
    ~ReviewDialogWindow();
    ReviewDialogWindow(const ReviewDialogWindow&) = delete;
    ReviewDialogWindow& operator=(const ReviewDialogWindow&) = delete;

    // Runs the window modally until the technician confirms or cancels.
    WriteReviewAnswer Run();
    // Shows it without waiting (for the benchmark).
    void Show();
    // Lays the window out and writes a picture of it; false when it cannot be written.
    bool SavePicture(const std::string& path);
    [[nodiscard]] int RowCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class HistoryDialogWindow {
public:
    HistoryDialogWindow(HostWindow* owner, const HistoryChoiceRequest& request);
    ~HistoryDialogWindow();
    HistoryDialogWindow(const HistoryDialogWindow&) = delete;
    HistoryDialogWindow& operator=(const HistoryDialogWindow&) = delete;

    std::optional<std::size_t> Run();
    bool SavePicture(const std::string& path);
    // Shows the readouts of every terminal, not only the connected one's.
    void ShowAll(bool all);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dui
