#pragma once

// Saving the terminal's settings to a configuration file and loading one into the form and the
// terminal, apart from what only the window can do (dialogs, jobs, the receive buffer, the
// log), which it supplies through ConfigFileHost.
//
// A save asks the terminal for a fresh listing; the chosen path travels with that readout job
// and the listing is written there when the answer is complete, so a later dialog cannot
// change where a pending save writes. A load reads the file, shows its values, and queues a
// readout whose completion writes every value that differs from the terminal's.
//
// Threads: window thread only, like the table, the form and the binding they work on.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/config_file.h"
#include "model/form_binding.h"
#include "model/form_view.h"
#include "model/parameter_table.h"

enum class ConfigDialogKind { LOAD, SAVE };

struct ConfigFileFilter {
    std::string label;
    std::string pattern;

    friend bool operator==(const ConfigFileFilter&, const ConfigFileFilter&) = default;
};

struct ConfigDialogSettings {
    std::vector<ConfigFileFilter> filters;
    // Index of the filter shown first.
    int firstFilter = 0;
    std::string initialFolder;
    std::string presetName;
    std::size_t maxPath = CONFIG_PATH_MAX;
    bool pathMustExist = true;
    // Load: the file must exist. Save: a new name is accepted.
    bool fileMustExist = false;
};

// The dialog of `kind` for the language setting (0 English, anything else Chinese), starting
// in `initialFolder` ("/" when it is empty).
[[nodiscard]] ConfigDialogSettings DialogSettingsFor(ConfigDialogKind kind, int language,
                                                     std::string initialFolder);

// What the flows need of the window.
class ConfigFileHost {
public:
    virtual ~ConfigFileHost() = default;
    // Shows the file dialog; the chosen path, or nothing when the user cancels.
    virtual std::optional<std::string> ChooseFile(const ConfigDialogSettings& settings) = 0;
    // Queues JOB_READ_FOR_SAVE with "\r\nAT+SHOW\r\n", empty key and `path` as its value.
    virtual void QueueSaveReadout(const std::string& path) = 0;
    // Queues JOB_READ_FOR_LOAD with "\r\nAT+SHOW\r\n".
    virtual void QueueLoadReadout() = 0;
    // Modal box: "SaveToFile"/"OpenError", then the reason.
    virtual void ShowSaveError(const std::string& reason) = 0;
    // Log line: "onLoadFrommFile"/"ReadError", then the reason.
    virtual void LogLoadError(const std::string& reason) = 0;
    // Log line: "onLoadFrommFile"/"NoListing": the file was read but sets no parameter.
    virtual void LogNoListing() = 0;
    // With rxLock held: the receive buffer's content becomes `text`, then `parse` runs over
    // that content; the lock is released after it returns.
    virtual void ParseLoadedText(const std::string& text,
                                 const std::function<void(std::string_view)>& parse) = 0;
};

// Handler of UM_SAVE_FILE: the save dialog, then the save readout with the chosen path.
void saveConfigurationFile(ConfigFileHost& host, int language, const std::string& homeFolder);

// Completion step of JOB_READ_FOR_SAVE: writes the received listing to the job's path; a
// failure shows the save error box with the reason. Returns whether the file was written.
bool WriteSavedReadout(ConfigFileHost& host, const std::string& path, std::string_view received);

// Handler of UM_LOAD_FILE: the open dialog, the file's text parsed into the device values and
// shown in the form, then the load readout. Returns the keys of the parameters the file holds,
// which the window keeps for the load readout's completion; nothing when the dialog was
// cancelled, the file cannot be read or it holds no settings listing (no row's label), which
// changes neither the values nor the form and queues nothing.
std::optional<KeySet> loadConfigurationFile(ConfigFileHost& host, int language,
                                            const std::string& homeFolder, ParameterTable& table,
                                            FormView& view, FormBinding& binding,
                                            FormBindingHost& bindingHost);

// The keys of the rows whose labels `listing` holds, so that its parse sets their values.
[[nodiscard]] KeySet KeysInListing(const ParameterTable& table, std::string_view listing);

// After the load readout's listing has been parsed into the table, giving the rows `listed`:
// every form value that differs is written (with `fileKeys`, only those the file holds). A
// file's row that the terminal's listing lacks is reported to SkipWrite as NOT_IN_LISTING and
// not written, and neither is a row that no listing names.
void GatherLoadedChanges(const ParameterTable& table, const KeySet& listed, const FormView& view,
                         const FormBinding& binding, FormBindingHost& bindingHost,
                         const KeySet* fileKeys);

// Completion step of JOB_READ_FOR_LOAD: the terminal's listing becomes the device values, then
// every form value that differs is written. With `fileKeys` (from loadConfigurationFile) only
// the parameters the file holds are written: a row the file lacks still shows what the form
// held before, which is not the file's to send.
void CompleteLoadReadout(ParameterTable& table, std::string_view received, const FormView& view,
                         const FormBinding& binding, FormBindingHost& bindingHost,
                         const KeySet* fileKeys);
