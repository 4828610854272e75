#pragma once

// Modal message boxes and file dialogs. The program is given a DialogService and uses only
// that; QtDialogService shows real dialogs, tests pass RecordingDialogService
// (tests/support/recording_dialog_service.h) so that nothing ever blocks a headless run.
//
// Threads: window thread only. A modal dialog runs the event loop while it is open, so queued
// work runs under it; call these only from the window's own handlers, never from a worker.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dui {

class HostWindow;

enum class MessageIcon { NONE, INFORMATION, WARNING, ERROR, QUESTION };

// One entry of a file dialog's type list: a label such as "Configuration file (*.cfg)" and
// the patterns, separated by blanks or ';', such as "*.cfg".
struct FileFilter {
    std::string label;
    std::string pattern;
};

// One write of a review: where the field is, what it is called on screen, and both values as
// they are to be shown (already escaped, in the language's encoding).
struct WriteReviewRow {
    std::string page;
    std::string label;
    std::string terminalValue;
    std::string newValue;
    // Follows from another row's selection rather than from an edit of its own.
    bool derived = false;
    // Was not written by the last save (refused, unanswered, port lost); the reason's text.
    std::string retryReason;
};

// A difference that is not written, with the reason in words.
struct WriteReviewSkip {
    std::string page;
    std::string label;
    std::string value;
    std::string reason;
};

// The shown texts of the review, from the message catalogue.
struct WriteReviewTexts {
    std::string caption;
    std::string intro;
    std::string pageColumn;
    std::string labelColumn;
    std::string terminalColumn;
    std::string newColumn;
    std::string derivedMark;
    std::string skippedHeading;
    std::string dontAskAgain;
    std::string confirm;
    std::string cancel;
    // The column of the skipped differences that says why.
    std::string reasonColumn;
};

struct WriteReviewRequest {
    WriteReviewTexts texts;
    std::vector<WriteReviewRow> rows;
    std::vector<WriteReviewSkip> skipped;
    // The rows (indexes into `rows`) whose values are passwords: shown masked until the
    // technician ticks the box labelled `showSecrets`.
    std::vector<std::size_t> secretRows;
    std::string showSecrets = "Show passwords";
};

// What a password's value shows as while it is hidden.
inline constexpr const char* HIDDEN_VALUE = "********";

struct WriteReviewAnswer {
    bool confirmed = false;
    // The technician ticked the box that turns the review off from now on.
    bool turnOff = false;
};

// One stored readout offered for a restore.
struct HistoryChoiceRow {
    std::string time;
    std::string terminal;
    // Values that differ from the terminal's current ones; negative when unknown.
    int differences = -1;
    std::string path;
    // The readout is of the terminal now connected.
    bool connected = false;
    // Why it was taken, as shown ("read, before a write at ...").
    std::string reason;
    std::string comment;
    // What a comment is kept under.
    std::string id;
};

// One parameter of two readouts side by side, as the review names it.
struct HistoryCompareRow {
    std::string page;
    std::string label;
    std::string first;
    std::string second;
    bool differs = false;
};

struct HistoryChoiceTexts {
    std::string caption;
    std::string intro;
    std::string timeColumn;
    std::string terminalColumn;
    std::string differencesColumn;
    std::string showAll;
    std::string restore;
    std::string cancel;
    std::string empty;
    std::string reasonColumn;
    std::string commentColumn;
    std::string loading;
    std::string keepComment;
    std::string compare;
    std::string onlyDifferences;
    std::string pageColumn;
    std::string parameterColumn;
    // The second side when one entry is compared with the terminal.
    std::string terminalNow;
    // Compare: what to pick first.
    std::string pickToCompare;
};

struct HistoryChoiceRequest {
    HistoryChoiceTexts texts;
    std::vector<HistoryChoiceRow> rows;
    // When set, the rows come from here instead, called once off the window thread after the
    // window is shown.
    std::function<std::vector<HistoryChoiceRow>()> loadRows;
    // When set, each row's number of differences (negative: unknown) comes from here, called
    // off the window thread after the rows are shown, one row after the other.
    std::function<int(const std::string& path)> countDifferences;
    // Window thread: the parameters of two entries side by side; an empty second path stands
    // for the terminal's values now. Unset: no comparing.
    std::function<std::vector<HistoryCompareRow>(const std::string& first,
                                                 const std::string& second)>
        compare;
    // Whether the terminal's values now are known (a readout filled the form).
    bool terminalKnown = false;
    // Window thread: keeps `comment` with the entry `id`; false with `problem` set. Unset: no
    // comments are set.
    std::function<bool(const std::string& id, const std::string& comment, std::string& problem)>
        setComment;
};

class DialogService {
public:
    virtual ~DialogService() = default;

    // A modal box with an OK button, the caption as its title; owner may be null.
    virtual void MessageBox(HostWindow* owner, const std::string& text, const std::string& caption,
                            MessageIcon icon) = 0;

    // A modal box with a question, a Yes and a No button and the question icon; true for Yes.
    // No is the default button, and closing the box answers No.
    [[nodiscard]] virtual bool Question(HostWindow* owner, const std::string& text,
                                        const std::string& caption) = 0;

    // The chosen file's path, or nothing when the user cancels. An empty initial folder means
    // the user's home folder; presetName is the file name filled in at the start.
    virtual std::optional<std::string> GetOpenFileName(HostWindow* owner,
                                                       const std::vector<FileFilter>& filters,
                                                       const std::string& initialFolder,
                                                       const std::string& presetName) = 0;
    virtual std::optional<std::string> GetSaveFileName(HostWindow* owner,
                                                       const std::vector<FileFilter>& filters,
                                                       const std::string& initialFolder,
                                                       const std::string& presetName) = 0;

    // The writes a save or a file load is about to send, for the technician to confirm or
    // cancel. A service that shows nothing confirms without asking.
    virtual WriteReviewAnswer ReviewWrites(HostWindow* owner, const WriteReviewRequest& request) {
        (void)owner;
        (void)request;
        return WriteReviewAnswer{true, false};
    }
    // The path of the stored readout to restore; nothing when cancelled.
    virtual std::optional<std::string> ChooseHistoryEntry(HostWindow* owner,
                                                          const HistoryChoiceRequest& request) {
        (void)owner;
        (void)request;
        return std::nullopt;
    }
};

class QtDialogService : public DialogService {
public:
    void MessageBox(HostWindow* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon) override;
    [[nodiscard]] bool Question(HostWindow* owner, const std::string& text,
                                const std::string& caption) override;
    std::optional<std::string> GetOpenFileName(HostWindow* owner,
                                               const std::vector<FileFilter>& filters,
                                               const std::string& initialFolder,
                                               const std::string& presetName) override;
    std::optional<std::string> GetSaveFileName(HostWindow* owner,
                                               const std::vector<FileFilter>& filters,
                                               const std::string& initialFolder,
                                               const std::string& presetName) override;
    WriteReviewAnswer ReviewWrites(HostWindow* owner, const WriteReviewRequest& request) override;
    std::optional<std::string> ChooseHistoryEntry(HostWindow* owner,
                                                  const HistoryChoiceRequest& request) override;
};

// Builds the filter string of a Qt file dialog: "label (patterns)" entries joined by ";;".
// A label that already ends in the parenthesised patterns is taken as is.
std::string FileDialogFilterText(const std::vector<FileFilter>& filters);

}  // namespace dui
