#include "ui/form_controller.h"

#include <algorithm>
#include <cassert>
#include <mutex>

#include "dialogue/job.h"
#include "dialogue/job_queue.h"
#include "dialogue/receive_state.h"
#include "files/config_history.h"
#include "model/parameter_table.h"
#include "model/readout_parse.h"
#include "platform/dui/control.h"
#include "platform/dui/dialog_service.h"
#include "platform/dui/paint_manager.h"
#include "platform/process.h"
#include "settings/message_catalogue.h"
#include "settings/settings.h"
#include "ui/history_choice.h"

namespace {

// Serves both as the name of the list control and as the key of its row in the parameter table, so
// the two lookups below must go on sharing it.
constexpr std::string_view SERVER_COUNT_LIST = "ThePPPauthentication";

// One list name with the rule code and argument to post for it. The lookup compares the whole name
// and stops at the first match, so a second row for the same list would have no effect.
struct TriggerRow {
    std::string_view list;
    int code;
    std::intptr_t arg;
};

// The lists whose selection re-runs a rule. "IOactivationmethods" is handled apart: its codes
// depend on its selection.
constexpr TriggerRow TRIGGERS[] = {
    {"Protocolmodel", WORK_MODE, 0},
    {"DeviceModel", WORK_MODE, 0},
    {"RegistrationAndHeart", WORK_MODE, 0},
    {"ActivateMethod", ACTIVATION_METHOD, 0},
    {"Debug Level", DEBUG_LEVEL, 0},
    {"ThePPPauthentication", SERVER_COUNT, 0},
    {"LCP ECHO", LCP_ECHO, 0},
    {"EXFUN", ICMP_CHECK, 0},
    {"dtu is connect to dtu manage platform", MANAGEMENT_PLATFORM, 0},
    {"DIO2 workmode", DIO2_WORK_MODE, 0},
    {"DIO2 reported methods", DIO2_WORK_MODE, 0},
    {"DIO2 interface", DIO2_WORK_MODE, 0},
    {"DIO2 protocol", DIO2_WORK_MODE, 0},
    {"DIO1 workmode", DIO1_WORK_MODE, 0},
    {"DIO1 reported methods", DIO1_WORK_MODE, 0},
    {"DIO1 interface", DIO1_WORK_MODE, 0},
    {"DIO1 protocol", DIO1_WORK_MODE, 0},
    {"DIO3 workmode", DIO3_WORK_MODE, 0},
    {"DIO3 reported methods", DIO3_WORK_MODE, 0},
    {"DIO3 interface", DIO3_WORK_MODE, 0},
    {"DIO3 protocol", DIO3_WORK_MODE, 0},
    {"I/O selection", IO_SELECTION, 0},
    {"I/O1 control", IO1_CONTROL, 0},
    {"I/O2 control", IO2_CONTROL, 0},
    {"I/O3 control", IO3_CONTROL, 0},
    {"DTU SMS configure fun", SMS_CONFIGURATION, 0},
    {"1The DIO1 data format", DATA_FORMAT_SELECTED, 1},
    {"The DIO2 data format", DATA_FORMAT_SELECTED, 2},
    {"1The DIO3 data format", DATA_FORMAT_SELECTED, 3},
    {"LORA Mode", LORA_MODE, 0},
    {"I/O2 Mode", IO2_MODE, 0},
    {"I/O1 Mode", IO1_MODE, 0},
};

// Looked up once, while the controller is being built; the binding keeps these texts from then on.
BindingTexts BindingTextsOf(const MessageCatalogue& catalogue) {
    BindingTexts texts;
    texts.customProtocol = catalogue.LangText("Protocolmodel", "Text");
    for (std::size_t i = 0; i < texts.workModes.size(); ++i) {
        // The catalogue keys count from 1 and the array from 0, so workModes[0] comes from "Text1"
        // and workModes[2] from "Text3".
        texts.workModes[i] = catalogue.LangText("DIO workmode", "Text" + std::to_string(i + 1));
    }
    texts.refusedValue = catalogue.LangText("SaveToFile", "RefusedValue");
    texts.terminalValueMark = catalogue.LangText("fillForm", "TerminalValue");
    texts.activationWorkMode = catalogue.LangText("fillForm", "ActivationWorkMode");
    return texts;
}

rules::FormRulesContext RulesContextOf(const FormController::Parts& parts, rules::PageFlags& flags,
                                       std::function<bool()> showsTerminalsServerCount) {
    const MessageCatalogue& catalogue = parts.catalogue;
    return rules::FormRulesContext{
        parts.manager,
        parts.table,
        flags,
        parts.postLayout,
        [&catalogue](std::string_view section, std::string_view key) {
            return catalogue.LangText(section, key);
        },
        parts.dialogs,
        std::move(showsTerminalsServerCount),
        parts.appendLog,
    };
}

std::vector<dui::FileFilter> FileFiltersOf(const ConfigDialogSettings& settings) {
    std::vector<dui::FileFilter> filters;
    filters.reserve(settings.filters.size());
    for (const ConfigFileFilter& filter : settings.filters) {
        filters.push_back(dui::FileFilter{filter.label, filter.pattern});
    }
    return filters;
}

}  // namespace

// Gives the codes in the order in which OnItemSelect posts them, and an empty list for a control
// that drives no rule.
std::vector<LayoutCode> LayoutCodesForItemSelect(std::string_view name,
                                                 const dui::PaintManager& manager) {
    if (name == "IOactivationmethods") {
        std::vector<LayoutCode> codes{{ACTIVATION_METHOD, 0}};
        // The activation method also decides which I/O channels are laid out.
        const auto* list = manager.FindAs<dui::Combo>(std::string(name));
        // Without the control its selection is unknown, so only the rule of the activation method
        // itself runs.
        if (list == nullptr) {
            return codes;
        }
        // Item 0 adds the I/O selection rule and item 1 the rules of the three channels; another
        // value adds nothing. Selecting item 1 thus gives four codes: ACTIVATION_METHOD,
        // IO1_CONTROL, IO2_CONTROL and IO3_CONTROL.
        const int selected = list->GetCurSel();
        if (selected == 0) {
            codes.emplace_back(IO_SELECTION, 0);
        } else if (selected == 1) {
            codes.emplace_back(IO1_CONTROL, 0);
            codes.emplace_back(IO2_CONTROL, 0);
            codes.emplace_back(IO3_CONTROL, 0);
        }
        return codes;
    }
    for (const TriggerRow& row : TRIGGERS) {
        if (row.list == name) {
            return {{row.code, row.arg}};
        }
    }
    return {};
}

// The other members are built from `parts_`, not from the parameter, which has been moved from by
// then. `parts_` therefore has to be initialised first, and `flags_` before `rules_`, which takes
// it in its context.
FormController::FormController(Parts parts)
    : parts_(std::move(parts)),
      view_(parts_.manager),
      flags_(parts_.pages),
      binding_(BindingTextsOf(parts_.catalogue)),
      rules_(RulesContextOf(parts_, flags_, [this] { return ShowsTerminalsServerCount(); })),
      windowThread_(std::this_thread::get_id()) {}

// Compares with the thread that built the controller. Being an assert, it checks nothing in a
// build that defines NDEBUG.
void FormController::AssertWindowThread() const {
    assert(std::this_thread::get_id() == windowThread_);
}

// Runs one rule within the call, whereas OnItemSelect and PostLayout only hand their codes to
// `postLayout`.
void FormController::OnLayout(int code, std::intptr_t arg) {
    AssertWindowThread();
    rules_.HandleLayout(static_cast<std::uintptr_t>(code), arg);
}

bool FormController::ShowsTerminalsServerCount() const {
    // The server count rule refuses "0" on a model that needs a server by selecting "1". When
    // the "0" is the terminal's own value, shown by a fill, that selection would make the next
    // "Save" write a count nobody chose; the rule lays the "0" out as it stands instead, and
    // writing it back changes nothing. A "0" the technician picks after another count, and a
    // loaded file's "0", are refused: those would be written to the terminal (a file's unless
    // its load readout finds the terminal at 0 too, see ShowTerminalsServerCountZero).
    if (fileValuesShown_ || !serverCountAsRead_) {
        return false;
    }
    const auto* list = parts_.manager.FindAs<dui::Combo>(std::string(SERVER_COUNT_LIST));
    const ParamSpec* count = parts_.table.findRow(SERVER_COUNT_LIST);
    // The list and the table row must both say "0". A list at "0" over a row of "2" is a change,
    // so the answer is false and the rule may refuse it.
    return list != nullptr && count != nullptr && list->GetText() == "0" && count->value == "0";
}

void FormController::OnItemSelect(std::string_view name) {
    AssertWindowThread();
    if (name == SERVER_COUNT_LIST) {
        dui::Control* control = parts_.manager.FindControl(std::string(SERVER_COUNT_LIST));
        // A selection of "0" leaves the flag alone, since it may be the terminal's own value being
        // shown. Any other count clears it for good until the next readout: after 0, then 2, then
        // 0 again, the last 0 is a choice and is refused. This comes before the codes are posted,
        // so the rule sees the new state.
        if (control == nullptr || control->GetText() != "0") {
            serverCountAsRead_ = false;
        }
    }
    for (const auto& [code, arg] : LayoutCodesForItemSelect(name, parts_.manager)) {
        parts_.postLayout(code, arg);
    }
}

void FormController::OnReadoutDone() {
    AssertWindowThread();
    terminal_.FilledFrom(KnownIdentity(parts_.table));
    fileValuesShown_ = false;
    beforeFileLoad_.reset();
    serverCountAsRead_ = true;
    binding_.fillForm(parts_.table, view_, *this);
}

namespace {

// Passes the binding's requests on to `next` (none: only look) and counts the differences the
// gather found: the writes it asks for and the values it refuses to send.
class DifferenceCount final : public FormBindingHost {
public:
    DifferenceCount(const FormBindingHost& pages, FormBindingHost* next)
        : pages_(pages), next_(next) {}

    // The page state is read from the real host even when `next_` is null. A look-only gather
    // therefore decides on the same pages as a Save, while the calls that would change something
    // end here.
    bool IsPageEnabled(int page) const override { return pages_.IsPageEnabled(page); }
    void SetPageEnabled(int page, bool enabled) override {
        if (next_ != nullptr) {
            next_->SetPageEnabled(page, enabled);
        }
    }
    void LayoutTabStrip(int mode) override {
        if (next_ != nullptr) {
            next_->LayoutTabStrip(mode);
        }
    }
    void PostLayout(int ruleCode, int param) override {
        if (next_ != nullptr) {
            next_->PostLayout(ruleCode, param);
        }
    }
    void QueueWrite(const WriteRequest& request) override {
        ++differences;
        if (next_ != nullptr) {
            next_->QueueWrite(request);
        }
    }
    // The binding reports a value it refuses to send as a log line, so a line counts as a
    // difference. Otherwise a Save with one refused value would log the refusal and then claim
    // that nothing had changed.
    void AppendLog(const std::string& line) override {
        ++differences;
        if (next_ != nullptr) {
            next_->AppendLog(line);
        }
    }
    void QueueDerivedWrite(const WriteRequest& request) override {
        ++differences;
        if (next_ != nullptr) {
            next_->QueueDerivedWrite(request);
        }
    }
    // A difference that is not written is no change a Save makes.
    void SkipWrite(const SkippedWrite& skipped) override {
        if (next_ != nullptr) {
            next_->SkipWrite(skipped);
        }
    }

    int differences = 0;

private:
    const FormBindingHost& pages_;
    FormBindingHost* next_;
};

}  // namespace

void FormController::OnSaveClicked() {
    AssertWindowThread();
    if (terminal_.NeedsCheck() && binding_.Filled()) {
        AppendLog(parts_.catalogue.LangText("Identity", "Checking", "\r\n"));
        parts_.jobs.PushJob(
            Job{JOB_READ_IDENTITY, std::string(COMMAND_SHOW), "", std::string(IDENTITY_FOR_SAVE)});
        return;
    }
    collecting_ = true;
    DifferenceCount count(*this, this);
    const bool gathered = binding_.gatherChanges(parts_.table, view_, count);
    collecting_ = false;
    if (!gathered) {
        AppendLog(parts_.catalogue.LangText(SAVE_SECTION, SAVE_LOAD_FIRST_KEY, "\r\n"));
    } else if (count.differences == 0) {
        AppendLog(parts_.catalogue.LangText(SAVE_SECTION, SAVE_NOTHING_CHANGED_KEY, "\r\n"));
    }
    ReviewAndQueue(std::exchange(collected_, {}), std::exchange(collectedSkips_, {}));
}

// A trial Save with no host behind the counter: nothing is queued, logged or laid out. An edit
// whose value the binding refuses to send still counts as unsaved.
bool FormController::HasUnsavedEdits() const {
    AssertWindowThread();
    DifferenceCount count(*this, nullptr);
    return binding_.gatherChanges(parts_.table, view_, count) && count.differences > 0;
}

std::vector<WriteRequest> FormController::UnsavedChanges() {
    AssertWindowThread();
    // Asks the binding as a "Save" does, but keeps the writes instead of queuing them.
    class Collector final : public FormBindingHost {
    public:
        explicit Collector(const FormBindingHost& host) : host_(host) {}
        bool IsPageEnabled(int page) const override { return host_.IsPageEnabled(page); }
        // The empty bodies keep the question free of side effects, so that asking for the changes
        // neither moves the layout nor writes to the log.
        void SetPageEnabled(int /*page*/, bool /*enabled*/) override {}
        void LayoutTabStrip(int /*mode*/) override {}
        void PostLayout(int /*ruleCode*/, int /*param*/) override {}
        void QueueWrite(const WriteRequest& request) override { writes.push_back(request); }
        void AppendLog(const std::string& /*line*/) override {}
        std::vector<WriteRequest> writes;

    private:
        const FormBindingHost& host_;
    };
    Collector collector(*this);
    (void)binding_.gatherChanges(parts_.table, view_, collector);
    // Refused values only produce log lines, which the collector drops. The result can therefore
    // be empty while HasUnsavedEdits returns true.
    return std::move(collector.writes);
}

void FormController::OnSaveFileMessage() {
    AssertWindowThread();
    saveConfigurationFile(*this, parts_.language, HomeFolder());
}

void FormController::OnLoadFileMessage() {
    AssertWindowThread();
    // A cancelled or unreadable load keeps the keys of an earlier load whose readout may still
    // be queued: the form still shows that file.
    FormSnapshot before = TakeSnapshot();
    if (auto keys = loadConfigurationFile(*this, parts_.language, HomeFolder(), parts_.table, view_,
                                          binding_, *this)) {
        if (!beforeFileLoad_) {
            beforeFileLoad_ = std::move(before);
        }
        const ParamSpec* count = parts_.table.findRow(SERVER_COUNT_LIST);
        loadedServerCountZero_ =
            keys->contains(SERVER_COUNT_LIST) && count != nullptr && count->value == "0";
        pendingLoadKeys_ = std::move(keys);
        fileValuesShown_ = true;
        serverCountAsRead_ = false;
    }
}

void FormController::ShowTerminalsServerCountZero() {
    // The rule refused the file's 0 before the terminal's count was known. A terminal that has
    // 0 as well would be given the count the refusal selected, which nobody chose: the list
    // shows the terminal's 0 again, laid out as a readout's, and the load writes no count.
    const ParamSpec* count = parts_.table.findRow(SERVER_COUNT_LIST);
    auto* list = parts_.manager.FindAs<dui::Combo>(std::string(SERVER_COUNT_LIST));
    // Only a real conflict goes on: the terminal has 0 and the list shows another count. If the
    // list already shows "0", there is nothing to put back.
    if (count == nullptr || count->value != "0" || list == nullptr || list->GetText() == "0") {
        return;
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        if (list->GetItemText(i) == "0") {
            list->SelectItem(i);
            // Has to be set before the rule runs. HandleLayout asks ShowsTerminalsServerCount, and
            // with the flag still false the rule would select "1" again. GatherLoadedChanges has
            // cleared `fileValuesShown_` beforehand for the same reason.
            serverCountAsRead_ = true;
            // Now, so that the rows of the count are the ones the load's writes take.
            rules_.HandleLayout(static_cast<std::uintptr_t>(SERVER_COUNT), 0);
            return;
        }
    }
}

bool FormController::WriteSavedReadout(const std::string& path, std::string_view listing) {
    AssertWindowThread();
    // The leading :: reaches the free function, which the method of the same name hides inside the
    // class. LayoutTabStrip and GatherLoadedChanges need it too.
    const bool written = ::WriteSavedReadout(*this, path, listing);
    // The file keeps what the terminal sent. Lines that the load cannot read would restore
    // only part of the settings later, in the field: better said now, while the terminal is
    // still at hand to save again.
    if (written && !HoldsReadableListing(parts_.table, listing)) {
        AppendLog(parts_.catalogue.LangText("SaveToFile", "NotWhole", "\r\n"));
    }
    if (observer_ != nullptr) {
        observer_->ConfigurationFileWritten(path, written);
    }
    return written;
}

// The second stage of a load. Parsing puts the terminal's values into the table while the controls
// still show the file's, so the gather compares the two. With 2 in the file and 1 in the terminal,
// the row becomes 1, the control stays at 2, and a write of 2 is asked for.
void FormController::CompleteLoadReadout(std::string_view listing) {
    AssertWindowThread();
    GatherLoadedChanges(parseReadout(parts_.table, listing));
}

void FormController::OnIdentityReadForSave(std::string_view listing) {
    AssertWindowThread();
    if (const std::string connected = ListedIdentity(listing);
        !terminal_.IsFormTerminal(connected)) {
        RefuseOtherTerminal(connected);
        return;
    }
    // The same terminal, but what the form compares with must still be what it holds: a
    // value it changed meanwhile would otherwise be shown wrong in the review, or written
    // back although nobody changed it in the form.
    if (const std::vector<std::string> changed = ChangedValues(parts_.table, listing);
        !changed.empty()) {
        std::string keys;
        for (const std::string& key : changed) {
            keys += (keys.empty() ? " " : ", ") + key;
        }
        const std::string text = parts_.catalogue.LangText("Identity", "ValuesChanged") + keys;
        AppendLog(text + "\r\n");
        if (parts_.keepEditsForNextLoad) {
            parts_.keepEditsForNextLoad();
        }
        OfferLoad(text);
        return;
    }
    terminal_.Confirmed();
    // The save may show its review, a modal dialog: never inside the completion step.
    saveAfterCheck_ = true;
    if (parts_.postReview) {
        parts_.postReview();
    } else {
        ShowPendingReview();
    }
}

void FormController::RefuseOtherTerminal(const std::string& connected) {
    const MessageCatalogue& catalogue = parts_.catalogue;
    const std::string& formTerminal = terminal_.FormTerminal();
    const std::string unknown = catalogue.LangText("Identity", "Unknown");
    const std::string text = catalogue.LangText("Identity", "Other") + "\n" +
                             catalogue.LangText("Identity", "FormHolds") + " " +
                             (formTerminal.empty() ? unknown : formTerminal) + ";\n" +
                             catalogue.LangText("Identity", "Connected") + " " +
                             (connected.empty() ? unknown : connected) + ".";
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    AppendLog(line + "\r\n");
    // What the form still holds was meant for the other terminal.
    if (parts_.forgetEdits) {
        parts_.forgetEdits();
    }
    OfferLoad(text);
}

void FormController::OfferLoad(std::string text) {
    loadQuestion_ = std::move(text);
    if (parts_.postReview) {
        parts_.postReview();
    } else {
        ShowPendingReview();
    }
}

void FormController::GatherLoadedChanges(const KeySet& listed) {
    AssertWindowThread();
    // The load's readout is the fresh one: its identity decides whether the file's values go
    // to this terminal, whose own values the review then shows.
    const std::string connected = ListedIdentity(parts_.table, listed);
    if (terminal_.NeedsCheck()) {
        if (!terminal_.IsFormTerminal(connected)) {
            pendingLoadKeys_.reset();
            loadedServerCountZero_ = false;
            // The form goes back to what it held, the form terminal's values and edits, as
            // the refusal says; the file's values were never the connected terminal's.
            if (std::optional<FormSnapshot> before = std::exchange(beforeFileLoad_, std::nullopt)) {
                Restore(*before);
            }
            RefuseOtherTerminal(connected);
            return;
        }
        terminal_.Confirmed();
    } else if (!terminal_.Filled()) {
        terminal_.FilledFrom(connected);
    }
    fileValuesShown_ = false;
    if (std::exchange(loadedServerCountZero_, false)) {
        ShowTerminalsServerCountZero();
    }
    collecting_ = true;
    ::GatherLoadedChanges(parts_.table, listed, view_, binding_, *this,
                          pendingLoadKeys_ ? &*pendingLoadKeys_ : nullptr);
    collecting_ = false;
    if (observer_ != nullptr) {
        observer_->LoadGathered();
    }
    if (collected_.empty()) {
        collectedSkips_.clear();
        beforeFileLoad_.reset();
        return;
    }
    awaitingRestore_ = std::exchange(beforeFileLoad_, std::nullopt);
    // The worker waits for this step: the review, a modal dialog, comes after it.
    for (PendingWrite& write : collected_) {
        awaitingReview_.push_back(std::move(write));
    }
    for (SkippedWrite& skip : collectedSkips_) {
        awaitingSkips_.push_back(std::move(skip));
    }
    collected_.clear();
    collectedSkips_.clear();
    if (parts_.postReview) {
        parts_.postReview();
    } else {
        ShowPendingReview();
    }
}

void FormController::ShowPendingReview() {
    AssertWindowThread();
    if (std::exchange(saveAfterCheck_, false)) {
        OnSaveClicked();
    }
    if (const std::optional<std::string> question = std::exchange(loadQuestion_, std::nullopt)) {
        if (parts_.dialogs.Question(
                owner_, *question + "\n\n" + parts_.catalogue.LangText("Identity", "AskLoad"),
                "M3q27")) {
            parts_.jobs.PushJob(MakeJob(JOB_READ_ALL, COMMAND_SHOW));
        }
    }
    const std::optional<FormSnapshot> restore = std::exchange(awaitingRestore_, std::nullopt);
    ReviewAndQueue(std::exchange(awaitingReview_, {}), std::exchange(awaitingSkips_, {}),
                   restore ? &*restore : nullptr);
}

FormController::FormSnapshot FormController::TakeSnapshot() const {
    FormSnapshot snapshot{parts_.table, {}};
    const auto keep = [&](std::string_view name) {
        if (name.empty() || !view_.HasControl(name)) {
            return;
        }
        FormSnapshot::Field field;
        field.edit = view_.EditText(name);
        field.selection = view_.ComboSelection(name);
        field.items = view_.ComboCount(name);
        field.image = view_.BkImage(name);
        snapshot.fields.emplace(std::string(name), std::move(field));
    };
    for (const auto& [key, row] : parts_.table) {
        keep(key);
        for (const std::string_view toggle : ChannelToggles(key)) {
            keep(toggle);
        }
    }
    return snapshot;
}

void FormController::Restore(const FormSnapshot& snapshot) {
    // The fill of the table the form showed puts back its pages, tab strip and lists; the
    // fields then get the texts and choices they had, edits included, and every list whose
    // choice changes applies its rules again.
    binding_.fillForm(snapshot.table, view_, *this);
    for (const auto& [name, field] : snapshot.fields) {
        if (field.selection) {
            while (view_.ComboCount(name) > field.items &&
                   view_.RemoveComboItem(name, view_.ComboCount(name) - 1)) {
            }
            if (view_.ComboSelection(name) != field.selection &&
                view_.SelectComboItem(name, *field.selection)) {
                OnItemSelect(name);
            }
        }
        if (field.edit && view_.EditText(name) != field.edit) {
            (void)view_.SetEditText(name, *field.edit);
        }
        if (field.image && view_.BkImage(name) != field.image) {
            (void)view_.SetBkImage(name, *field.image);
        }
    }
    fileValuesShown_ = false;
    AppendLog(parts_.catalogue.LangText("Review", "FormRestored", "\r\n"));
}

bool FormController::ReviewEnabled() const {
    // Read again for each batch, so a change of the setting works from the next one on. The
    // default of 1 keeps the review on when no number is stored.
    return ReadSettingNumber(parts_.programFolder, REVIEW_SECTION, REVIEW_BEFORE_WRITING_KEY, 1) !=
           0;
}

WriteReviewSources FormController::ReviewSources() const {
    return WriteReviewSources{parts_.table, binding_,         view_,          parts_.manager,
                              parts_.pages, parts_.catalogue, parts_.language};
}

void FormController::ReviewAndQueue(const std::vector<PendingWrite>& writes,
                                    const std::vector<SkippedWrite>& skipped,
                                    const FormSnapshot* restore) {
    if (writes.empty()) {
        return;
    }
    const MessageCatalogue& catalogue = parts_.catalogue;
    const auto cancelled = [&] {
        AppendLog(catalogue.LangText("Review", "Cancelled", "\r\n"));
        if (restore != nullptr) {
            Restore(*restore);
        }
    };
    if (historyProblem_) {
        const std::string text =
            catalogue.LangText("History", "AskWriteAnyway") + "\n(" + *historyProblem_ + ")";
        if (!parts_.dialogs.Question(owner_, text, "M3q27")) {
            cancelled();
            return;
        }
        historyProblem_.reset();
    }
    if (ReviewEnabled()) {
        const dui::WriteReviewRequest request =
            BuildWriteReview(ReviewSources(), writes, skipped, retries_);
        const dui::WriteReviewAnswer answer = parts_.dialogs.ReviewWrites(owner_, request);
        if (!answer.confirmed) {
            cancelled();
            return;
        }
        if (answer.turnOff && !WriteSettingNumber(parts_.programFolder, REVIEW_SECTION,
                                                  REVIEW_BEFORE_WRITING_KEY, 0)) {
            AppendLog(catalogue.LangText("Review", "SettingNotStored", "\r\n"));
        }
    }
    retries_.clear();
    unwritten_.clear();
    MarkReadoutBeforeWrite();
    for (const PendingWrite& write : writes) {
        // The binding has checked the value; MakeWriteJob refuses again rather than send a
        // broken command.
        if (auto job =
                MakeWriteJob(write.request.key, write.request.command, write.request.value)) {
            outstanding_.emplace_back(write.request.key, write.request.value);
            parts_.jobs.PushJob(*job);
        }
    }
}

void FormController::OnJobFinished(const Job& job, const JobResult& result) {
    AssertWindowThread();
    if (job.kind == JOB_READ_IDENTITY && job.value == IDENTITY_FOR_SAVE &&
        result.outcome != JobOutcome::CONFIRMED) {
        AppendLog(parts_.catalogue.LangText("Identity", "NotRead", "\r\n"));
        return;
    }
    if (job.kind == JOB_WRITE_PARAM && result.outcome == JobOutcome::CONFIRMED &&
        IsIdentityKey(job.key)) {
        // The terminal took a new identity: it is still the form's terminal.
        terminal_.Renamed(KnownIdentity(parts_.table));
    }
    if (job.kind != JOB_WRITE_PARAM) {
        return;
    }
    const auto found = std::find(outstanding_.begin(), outstanding_.end(),
                                 std::pair<std::string, std::string>(job.key, job.value));
    if (found == outstanding_.end()) {
        return;
    }
    outstanding_.erase(found);
    const MessageCatalogue& catalogue = parts_.catalogue;
    const char* reason = nullptr;
    switch (result.outcome) {
        case JobOutcome::REFUSED:
            reason = "Refused";
            break;
        case JobOutcome::NO_ANSWER:
        case JobOutcome::INCOMPLETE:
        case JobOutcome::LISTING_CUT:
            reason = "NoAnswer";
            break;
        case JobOutcome::NOT_SENT:
        case JobOutcome::PORT_LOST:
            reason = "PortLost";
            break;
        case JobOutcome::CONFIRMED:
            break;
    }
    if (reason != nullptr) {
        unwritten_.emplace_back(WriteRequest{job.key, job.command, job.value},
                                catalogue.LangText("Review", reason));
    }
    if (outstanding_.empty()) {
        LogUnwritten();
    }
}

// Treats what is still outstanding as lost with the port, then logs it together with failures
// noted earlier in the batch.
void FormController::OnWritesDropped() {
    AssertWindowThread();
    const std::string reason = parts_.catalogue.LangText("Review", "PortLost");
    for (const auto& [key, value] : outstanding_) {
        // `outstanding_` keeps only key and value, so the command is looked up again; a key
        // without a row gets an empty one.
        const ParamSpec* row = parts_.table.findRow(key);
        unwritten_.emplace_back(WriteRequest{key, row != nullptr ? row->command : "", value},
                                reason);
    }
    outstanding_.clear();
    LogUnwritten();
}

void FormController::LogUnwritten() {
    if (unwritten_.empty()) {
        return;
    }
    const MessageCatalogue& catalogue = parts_.catalogue;
    std::string summary = catalogue.LangText("Review", "NotWrittenSummary", "\r\n");
    const WriteReviewSources sources = ReviewSources();
    for (const auto& [write, why] : unwritten_) {
        // Each write goes through the review builder by itself, so that its label and value read
        // as they did in the review. The use of rows.front() relies on one write giving at least
        // one row.
        std::vector<PendingWrite> one{PendingWrite{write, false}};
        const dui::WriteReviewRequest shown = BuildWriteReview(sources, one, {}, {});
        summary += "  " + shown.rows.front().label + " = " + shown.rows.front().newValue + ": " +
                   why + "\r\n";
        // Kept by key for the next review, which can then show why the value is still not written.
        // A later failure of the same key replaces the reason.
        retries_[write.key] = why;
    }
    unwritten_.clear();
    AppendLog(summary);
}

void FormController::OnHistoryClicked() {
    AssertWindowThread();
    const MessageCatalogue& catalogue = parts_.catalogue;
    const auto text = [&](std::string_view key) { return catalogue.LangText("History", key); };
    dui::HistoryChoiceRequest request;
    dui::HistoryChoiceTexts& texts = request.texts;
    texts.caption = text("Caption");
    texts.intro = text("Intro");
    texts.timeColumn = text("TimeColumn");
    texts.terminalColumn = text("TerminalColumn");
    texts.differencesColumn = text("DifferencesColumn");
    texts.showAll = text("ShowAll");
    texts.restore = text("Restore");
    texts.cancel = text("Cancel");
    texts.empty = text("Empty");
    texts.reasonColumn = text("ReasonColumn");
    texts.commentColumn = text("CommentColumn");
    texts.loading = text("Loading");
    texts.keepComment = text("KeepComment");
    texts.compare = text("Compare");
    texts.onlyDifferences = text("OnlyDifferences");
    texts.pageColumn = catalogue.LangText("Review", "PageColumn");
    texts.parameterColumn = catalogue.LangText("Review", "LabelColumn");
    texts.terminalNow = text("TerminalNow");
    texts.pickToCompare = text("PickToCompare");
    const HistoryReasonTexts reasons{text("ReasonRead"),        text("ReasonBeforeWrite"),
                                     text("ReasonAfterWrite"),  text("ReasonRestore"),
                                     text("ReasonNotRecorded"), text("BeforeWriteAt")};
    // The terminal's values are known once a readout has filled the form.
    const bool read = binding_.Filled() && !fileValuesShown_;
    const std::string connected = read ? TerminalIdentity(parts_.table) : std::string();
    // The dialog's thread reads the folder and the files; it gets copies of what it needs.
    const std::string folder = HistoryFolder();
    request.loadRows = [folder, connected, reasons] {
        return HistoryChoiceRows(folder, connected, reasons);
    };
    if (read) {
        request.countDifferences = [now = parts_.table](const std::string& path) {
            return HistoryDifferences(now, path);
        };
    }
    request.terminalKnown = read;
    // The sources refer to the form's parts, which outlive any dialog.
    request.compare = [sources = ReviewSources()](const std::string& first,
                                                  const std::string& second) {
        const std::string one = ReadConfigurationFile(first).value_or(std::string());
        const std::string other =
            second.empty() ? std::string() : ReadConfigurationFile(second).value_or(std::string());
        return CompareReadouts(sources, one, second.empty() ? nullptr : &other);
    };
    request.setComment = [folder](const std::string& id, const std::string& comment,
                                  std::string& problem) {
        return SetHistoryComment(folder, id, comment, problem);
    };
    const std::optional<std::string> chosen = parts_.dialogs.ChooseHistoryEntry(owner_, request);
    if (!chosen) {
        return;
    }
    // The restore is a file load: the file's values, the readout, the review, the writes.
    presetLoadPath_ = *chosen;
    OnLoadFileMessage();
    presetLoadPath_.reset();
}

void FormController::MarkReadoutBeforeWrite() {
    AssertWindowThread();
    std::string problem;
    if (!lastHistoryFile_.empty() &&
        !MarkBeforeWrite(HistoryFolder(), lastHistoryFile_, HistoryClock::now(), problem)) {
        AppendLog(parts_.catalogue.LangText("History", "NotStored") + " (" + problem + ")\r\n");
    }
}

void FormController::KeepReadout(std::string_view listing, HistoryReason reason) {
    AssertWindowThread();
    const HistoryLimits limits{ReadSettingNumber(parts_.programFolder, HISTORY_SECTION,
                                                 HISTORY_MAX_AGE_KEY, HISTORY_DEFAULT_MAX_AGE_DAYS),
                               ReadSettingNumber(parts_.programFolder, HISTORY_SECTION,
                                                 HISTORY_MAX_COUNT_KEY, HISTORY_DEFAULT_MAX_COUNT)};
    const HistoryStoreResult stored =
        StoreReadout(HistoryFolder(), listing, TerminalIdentityOfListing(listing),
                     HistoryClock::now(), limits, reason);
    if (stored.ok) {
        historyProblem_.reset();
        lastHistoryFile_ = stored.path;
    } else {
        historyProblem_ = stored.reason;
        lastHistoryFile_.clear();
        AppendLog(parts_.catalogue.LangText("History", "NotStored") + " (" + stored.reason +
                  ")\r\n");
    }
    if (observer_ != nullptr) {
        observer_->ReadoutKept(stored.ok, stored.ok ? stored.path : stored.reason);
    }
}

bool FormController::IsPageEnabled(int page) const {
    return flags_.IsPageEnabled(page);
}

void FormController::SetPageEnabled(int page, bool enabled) {
    flags_.SetPageEnabled(page, enabled);
}

void FormController::LayoutTabStrip(int mode) {
    ::LayoutTabStrip(parts_.manager, parts_.pages, mode);
}

void FormController::PostLayout(int ruleCode, int param) {
    parts_.postLayout(ruleCode, param);
}

void FormController::QueueWrite(const WriteRequest& request) {
    Collect(request, false);
}

// Differs from QueueWrite only in the mark that the write follows from another row's selection,
// which the observer and the review are given.
void FormController::QueueDerivedWrite(const WriteRequest& request) {
    Collect(request, true);
}

void FormController::Collect(const WriteRequest& request, bool derived) {
    // A write the observer takes ends here: it gets no review, no job and no entry in
    // `outstanding_`.
    if (observer_ != nullptr && observer_->TakeReviewedWrite(request, derived)) {
        return;
    }
    // During a gather started by this class the write waits for the review. At other times it goes
    // straight to the queue and is not recorded as outstanding, so its failure does not appear in
    // the summary.
    if (collecting_) {
        collected_.push_back(PendingWrite{request, derived});
        return;
    }
    // The binding has checked the value; MakeWriteJob refuses again rather than send a broken
    // command.
    if (auto job = MakeWriteJob(request.key, request.command, request.value)) {
        parts_.jobs.PushJob(*job);
    }
}

void FormController::AppendLog(const std::string& line) {
    parts_.appendLog(line);
}

void FormController::SkipWrite(const SkippedWrite& skipped) {
    // A value that cannot be sent has its line from the binding already.
    if (skipped.reason != SkipReason::UNSENDABLE_VALUE) {
        // A reason other than the two named here falls through to the text for a key that is not
        // listed.
        const char* key = skipped.reason == SkipReason::HIDDEN_BY_WORK_MODE ? "SkipHidden"
                          : skipped.reason == SkipReason::PAGE_NOT_USED     ? "SkipPage"
                                                                            : "SkipNotListed";
        AppendLog(skipped.key + ": " + parts_.catalogue.LangText(SAVE_SECTION, key, "\r\n"));
    }
    if (observer_ != nullptr) {
        observer_->WriteSkipped(skipped);
    }
    // The log line and the observer's call do not depend on a gather. The skip is stored only
    // during one, to be shown in the review next to the writes.
    if (collecting_) {
        collectedSkips_.push_back(skipped);
    }
}

std::optional<std::string> FormController::ChooseFile(const ConfigDialogSettings& settings) {
    // A path preset by the history list answers for the dialog, and the exchange makes it good for
    // one load only. A save does not take it, since its file need not exist.
    if (settings.fileMustExist && presetLoadPath_) {
        return std::exchange(presetLoadPath_, std::nullopt);
    }
    const std::vector<dui::FileFilter> filters = FileFiltersOf(settings);
    return settings.fileMustExist
               ? parts_.dialogs.GetOpenFileName(owner_, filters, settings.initialFolder,
                                                settings.presetName)
               : parts_.dialogs.GetSaveFileName(owner_, filters, settings.initialFolder,
                                                settings.presetName);
}

void FormController::QueueSaveReadout(const std::string& path) {
    // The path travels inside the job, so two saves queued one after the other keep their own
    // files.
    parts_.jobs.PushJob(Job{JOB_READ_FOR_SAVE, std::string(COMMAND_SHOW), "", path});
}

void FormController::QueueLoadReadout() {
    parts_.jobs.PushJob(MakeJob(JOB_READ_FOR_LOAD, COMMAND_SHOW));
}

// A failed save interrupts with a message box, whereas a failed load only gets a log line and a
// call to the observer.
void FormController::ShowSaveError(const std::string& reason) {
    std::string text = parts_.catalogue.LangText("SaveToFile", "OpenError");
    if (!reason.empty()) {
        text += "\n(" + reason + ")";
    }
    parts_.dialogs.MessageBox(owner_, text, "M3q27", dui::MessageIcon::ERROR);
}

void FormController::LogLoadError(const std::string& reason) {
    std::string line = parts_.catalogue.LangText("onLoadFrommFile", "ReadError");
    // An empty reason leaves the brackets out, so that the line does not end in "()".
    if (!reason.empty()) {
        line += " (" + reason + ")";
    }
    AppendLog(line + "\r\n");
    if (observer_ != nullptr) {
        observer_->LoadFailed(reason);
    }
}

void FormController::LogNoListing() {
    AppendLog(parts_.catalogue.LangText("onLoadFrommFile", "NoListing", "\r\n"));
}

void FormController::ParseLoadedText(const std::string& text,
                                     const std::function<void(std::string_view)>& parse) {
    // Under rxLock, so a job start of the worker, which resets the buffer, comes before or
    // after and never in between.
    std::lock_guard lock(parts_.rx.rxLock);
    parts_.rx.ReplaceContent(text);
    const std::string_view content = parts_.rx.Content();
    parse(content);
    // A line whose value is too long for the parse is not loaded at all: named, so that a
    // load that writes nothing for it does not pass for a terminal that holds it.
    for (const LongValue& line : LongValues(parts_.table, content)) {
        const std::string_view before = content.substr(0, line.offset);
        std::string said = parts_.catalogue.LangText("onLoadFrommFile", "ValueTooLong", "\r\n");
        for (const auto& [mark, value] :
             {std::pair<std::string_view, std::string>{
                  "%1", std::to_string(1 + std::count(before.begin(), before.end(), '\n'))},
              std::pair<std::string_view, std::string>{"%2", line.key},
              std::pair<std::string_view, std::string>{"%3", std::to_string(line.value.size())}}) {
            if (const std::size_t at = said.find(mark); at != std::string::npos) {
                said.replace(at, mark.size(), value);
            }
        }
        AppendLog(said);
    }
}
