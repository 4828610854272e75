#pragma once

// The review of the writes before they are sent and the list of stored readouts, as windows
// that can also be built without being run: the benchmark times the building, the screenshots
// grab the built window. QtDialogService runs them modally.
//
// Threads: window thread only, like every widget. The history window runs the request's
// loadRows and countDifferences on a thread of its own, which its destructor stops and joins.

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // The index of the chosen entry in Rows(); nothing when cancelled.
    std::optional<std::size_t> Run();
    // Shows it without waiting (for the benchmark and the tests).
    void Show();
    // The entries as shown: the request's rows, or those its loader gave once they arrived,
    // with the differences counted so far.
    [[nodiscard]] const std::vector<HistoryChoiceRow>& Rows() const;
    bool SavePicture(const std::string& path);
    // Shows the readouts of every terminal, not only the connected one's.
    void ShowAll(bool all);
    // Selects the rows `first` and `second` (none: the terminal now) and compares them, as
    // the Compare button does (for the pictures).
    void Compare(std::size_t first, std::optional<std::size_t> second);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dui
