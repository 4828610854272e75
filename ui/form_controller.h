#pragma once

// Everything the main window does with its forms, in one place: the form fill after a readout,
// the gather on "Save", the form rules (UM_LAYOUT) and the lists that trigger them, and the
// configuration files. The window owns the state (controls, table, pages, queue, receive
// buffer, log) and forwards its handlers here.
//
// Threads: window thread only, the thread that constructs the object. The job worker reaches
// it only through the completion steps it hands to the window thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/config_flows.h"
#include "files/config_history.h"
#include "model/form_binding.h"
#include "rules/dui_form_view.h"
#include "rules/form_rules.h"
#include "rules/page_flags.h"
#include "ui/dialogue_observer.h"
#include "ui/tab_pages.h"
#include "ui/terminal_check.h"
#include "ui/write_review.h"

class JobQueue;
class MessageCatalogue;
class ParameterTable;
struct ReceiveState;

namespace dui {
class DialogService;
class HostWindow;
class PaintManager;
}  // namespace dui

// The catalogue text logged when "Save" is clicked before the terminal's values have been read,
// and the one logged when no shown value differs from the terminal's.
inline constexpr std::string_view SAVE_SECTION = "Save";
inline constexpr std::string_view SAVE_LOAD_FIRST_KEY = "LoadFirst";
inline constexpr std::string_view SAVE_NOTHING_CHANGED_KEY = "NothingChanged";

// One UM_LAYOUT message: the rule code and its argument.
using LayoutCode = std::pair<int, std::intptr_t>;

// The layout codes an "itemselect" of the list `name` posts, in posting order; empty for a
// list that triggers no rule. "IOactivationmethods" also looks at its own selection, so the
// list is looked up in `manager`; without it only the first code is posted.
[[nodiscard]] std::vector<LayoutCode> LayoutCodesForItemSelect(std::string_view name,
                                                               const dui::PaintManager& manager);

class FormController : private FormBindingHost, private ConfigFileHost {
public:
    // Posts UM_LAYOUT (code, arg) to the window; it runs after the current handler.
    using PostLayoutFn = std::function<void(int code, std::intptr_t arg)>;
    // Appends a line (with its line end) to the communication log.
    using AppendLogFn = std::function<void(std::string_view line)>;

    struct Parts {
        dui::PaintManager& manager;
        ParameterTable& table;
        PageList& pages;
        JobQueue& jobs;
        ReceiveState& rx;
        const MessageCatalogue& catalogue;
        dui::DialogService& dialogs;
        // The language setting: 0 English, anything else Chinese.
        int language = 0;
        PostLayoutFn postLayout;
        AppendLogFn appendLog;
        // Where the settings file is looked for (the review switch, the history limits).
        std::string programFolder;
        // Posts a message whose handler calls ShowPendingReview; the load readout's writes
        // are reviewed after its completion step, never inside it. Without one they are
        // queued at once.
        std::function<void()> postReview;
        // The form's changes are kept to be shown again after the next "Load" (the terminal
        // is the same one but its values moved on); or forgotten, because they were meant for
        // a terminal that is no longer connected. Nothing happens without them.
        std::function<void()> keepEditsForNextLoad;
        std::function<void()> forgetEdits;
    };

    // Everything in `parts` must outlive the controller.
    explicit FormController(Parts parts);
    FormController(const FormController&) = delete;
    FormController& operator=(const FormController&) = delete;
    ~FormController() override = default;

    // The owner of the boxes and file dialogs; none until the window has been created.
    void SetOwner(dui::HostWindow* owner) { owner_ = owner; }
    // Told of the gathered writes, the skipped differences and the saved files; none by
    // default. Must outlive the controller or be reset first.
    void SetObserver(DialogueObserver* observer) { observer_ = observer; }

    // UM_LAYOUT: runs the form rule of `code`.
    void OnLayout(int code, std::intptr_t arg);
    // "itemselect" of a list: posts the layout codes it triggers.
    void OnItemSelect(std::string_view name);

    // A "Load" readout has been parsed into the table: shows it in the form.
    void OnReadoutDone();
    // "Save": queues a write for every shown value that differs from the terminal's; before
    // the first fill logs that the settings must be read first, and when nothing differs logs
    // that there is nothing to save.
    void OnSaveClicked();
    // Whether a shown value differs from the terminal's, so that "Save" would write (or refuse)
    // something. False before the first fill: there is nothing to compare with yet.
    [[nodiscard]] bool HasUnsavedEdits() const;
    // The writes a "Save" would ask for now, without queuing or logging anything: the shown
    // fields whose value the terminal has not confirmed. Empty before the first fill.
    [[nodiscard]] std::vector<WriteRequest> UnsavedChanges();

    // UM_SAVE_FILE and UM_LOAD_FILE.
    void OnSaveFileMessage();
    void OnLoadFileMessage();
    // Completion step of JOB_READ_FOR_SAVE: the listing into the file the save chose.
    bool WriteSavedReadout(const std::string& path, std::string_view listing);
    // Completion step of JOB_READ_FOR_LOAD: the terminal's listing becomes the device values,
    // then every value of the loaded file that differs from the terminal's is written.
    void CompleteLoadReadout(std::string_view listing);
    // The same for a completion step that has already parsed the terminal's listing, which
    // gave the rows `listed`.
    void GatherLoadedChanges(const KeySet& listed);

    // The review of a file load's writes, posted by its completion step: shown, then the writes
    // are queued if confirmed.
    void ShowPendingReview();
    // "History…": lists the kept readouts (the connected terminal's first) with their number
    // of differences to the terminal's values; the chosen one is loaded as a file.
    void OnHistoryClicked();
    // Completion step of a readout that writes may follow: the listing goes to the history,
    // taken for `reason` (an identical one only updates the newest entry's last seen time).
    void KeepReadout(std::string_view listing, HistoryReason reason = HistoryReason::READ);
    // Writes are about to be sent: the last kept readout is what the terminal held before
    // them, the entry `apply --from-history before-last-write` and the window's restore offer.
    void MarkReadoutBeforeWrite();
    // A job has ended: the writes of the last review that were not written are summed up in
    // the log once all of them have ended, and come first in the next review.
    void OnJobFinished(const Job& job, const JobResult& result);
    // The port has closed and the queue was emptied: the reviewed writes still to end were not
    // written (the one under way has lost its answer).
    void OnWritesDropped();
    // True while reviewed writes have not all ended, or a review is still to be shown.
    [[nodiscard]] bool WritesOutstanding() const {
        return !outstanding_.empty() || !awaitingReview_.empty();
    }
    // The port was opened or settings mode was entered again: the terminal behind the port
    // may be another one now, so the next write reads its identity again first.
    void TerminalMayHaveChanged() { terminal_.MayHaveChanged(); }
    [[nodiscard]] const TerminalCheck& Terminal() const { return terminal_; }
    // Completion step of the JOB_READ_IDENTITY a "Save" queued: the save goes on only when
    // the listing shows the form's terminal with the values the form was filled with.
    void OnIdentityReadForSave(std::string_view listing);

    // The file the last readout was kept in; empty when none was or it could not be written.
    [[nodiscard]] const std::string& LastHistoryFile() const { return lastHistoryFile_; }
    // The sources the review reads its rows from.
    [[nodiscard]] WriteReviewSources ReviewSources() const;

    [[nodiscard]] FormBinding& Binding() { return binding_; }
    [[nodiscard]] FormView& View() { return view_; }

private:
    // FormBindingHost.
    bool IsPageEnabled(int page) const override;
    void SetPageEnabled(int page, bool enabled) override;
    void LayoutTabStrip(int mode) override;
    void PostLayout(int ruleCode, int param) override;
    void QueueWrite(const WriteRequest& request) override;
    void AppendLog(const std::string& line) override;
    void SkipWrite(const SkippedWrite& skipped) override;
    void QueueDerivedWrite(const WriteRequest& request) override;

    // What the form showed, field by field, and the table it was filled from: taken before a
    // file is loaded into the form, put back when the technician cancels that load's review.
    struct FormSnapshot {
        struct Field {
            std::optional<std::string> edit;
            std::optional<int> selection;
            int items = 0;
            std::optional<std::string> image;
        };
        ParameterTable table;
        std::map<std::string, Field> fields;
    };
    [[nodiscard]] FormSnapshot TakeSnapshot() const;
    void Restore(const FormSnapshot& snapshot);

    // The writes of a gather go to collected_ while it runs, for the review after it.
    void Collect(const WriteRequest& request, bool derived);
    // Reviews `writes` (unless the review is off) and queues them when confirmed; when the
    // technician cancels, the form gets `restore` back, if given.
    void ReviewAndQueue(const std::vector<PendingWrite>& writes,
                        const std::vector<SkippedWrite>& skipped,
                        const FormSnapshot* restore = nullptr);
    [[nodiscard]] bool ReviewEnabled() const;
    // Once every reviewed write has ended: the summary of those not written, in the log.
    void LogUnwritten();

    // ConfigFileHost.
    std::optional<std::string> ChooseFile(const ConfigDialogSettings& settings) override;
    void QueueSaveReadout(const std::string& path) override;
    void QueueLoadReadout() override;
    void ShowSaveError(const std::string& reason) override;
    void LogLoadError(const std::string& reason) override;
    void LogNoListing() override;
    void ParseLoadedText(const std::string& text,
                         const std::function<void(std::string_view)>& parse) override;

    // The listing of another terminal than the form's (`connected`, empty when it showed no
    // identity) came before a write: says both, writes nothing and offers "Load".
    void RefuseOtherTerminal(const std::string& connected);
    // After a completion step: the question whether to read the connected terminal now.
    void OfferLoad(std::string text);

    [[nodiscard]] bool ShowsTerminalsServerCount() const;
    void ShowTerminalsServerCountZero();
    void AssertWindowThread() const;

    Parts parts_;
    dui::HostWindow* owner_ = nullptr;
    DialogueObserver* observer_ = nullptr;
    rules::DuiFormView view_;
    rules::PageListFlags<PageList> flags_;
    FormBinding binding_;
    rules::FormRules rules_;
    // The parameters the last loaded file holds, for its load readout's writes.
    std::optional<KeySet> pendingLoadKeys_;
    // The device values hold a loaded file's values until its load readout has been parsed.
    bool fileValuesShown_ = false;
    // The server count list still shows the count the last readout filled in: no count other
    // than 0 has been selected since.
    bool serverCountAsRead_ = false;
    // The file of the last load holds the server count 0, which is refused until its load
    // readout tells the terminal's own count.
    bool loadedServerCountZero_ = false;
    // The file a load takes instead of asking with the open dialog (a kept readout).
    std::optional<std::string> presetLoadPath_;
    bool collecting_ = false;
    std::vector<PendingWrite> collected_;
    std::vector<SkippedWrite> collectedSkips_;
    // A load's writes and skips, gathered in its completion step, until the posted review.
    std::vector<PendingWrite> awaitingReview_;
    std::vector<SkippedWrite> awaitingSkips_;
    // The form before the first file load since the last "Load", until its review; then the
    // one the awaited review puts back on a cancel.
    std::optional<FormSnapshot> beforeFileLoad_;
    std::optional<FormSnapshot> awaitingRestore_;
    // The reviewed writes still to end (key, value), and those that ended unwritten with the
    // reason's text.
    std::vector<std::pair<std::string, std::string>> outstanding_;
    std::vector<std::pair<WriteRequest, std::string>> unwritten_;
    // Key to the reason for the writes the last save did not get written.
    std::map<std::string, std::string> retries_;
    // Why the last readout could not be kept in the history; the writes after it are sent
    // only if the technician agrees.
    std::optional<std::string> historyProblem_;
    std::string lastHistoryFile_;
    TerminalCheck terminal_;
    // Set by a passed identity check of "Save": the posted step runs the save itself.
    bool saveAfterCheck_ = false;
    // The question of a refused write, asked by the posted step.
    std::optional<std::string> loadQuestion_;
    std::thread::id windowThread_;
};
