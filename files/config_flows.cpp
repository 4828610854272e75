/*
 * Carries configuration files between the host's dialogs, the parameter table and the form. Saving
 * first settles a path and queues a readout; WriteSavedReadout later writes the received text
 * there. Loading parses the file into the table, fills the form from it and queues a readout as
 * well. CompleteLoadReadout then parses the terminal's listing into the same table, while the form
 * still holds the loaded values, and has the binding gather the changes between the two.
 */
#include "files/config_flows.h"

#include <utility>

#include "model/readout_parse.h"

ConfigDialogSettings DialogSettingsFor(ConfigDialogKind kind, int language,
                                       std::string initialFolder) {
    ConfigDialogSettings settings;
    if (language != 0) {
        settings.filters = {{"cfg文件(*.cfg)", "*.cfg"}, {"所有文件(*.*)", "*.*"}};
    } else if (kind == ConfigDialogKind::LOAD) {
        settings.filters = {{"cfg(*.cfg)", "*.cfg"}, {" All File(*.*)", "*.*"}};
    } else {
        settings.filters = {{"cfg(*.cfg)", "*.cfg"}, {"All File(*.*)", "*.*"}};
    }
    // Without a known home folder the dialogs start at the root.
    settings.initialFolder = initialFolder.empty() ? "/" : std::move(initialFolder);
    settings.presetName = "M3q27.cfg";
    settings.fileMustExist = kind == ConfigDialogKind::LOAD;
    return settings;
}

void saveConfigurationFile(ConfigFileHost& host, int language, const std::string& homeFolder) {
    const std::optional<std::string> path =
        host.ChooseFile(DialogSettingsFor(ConfigDialogKind::SAVE, language, homeFolder));
    if (!path) {
        return;
    }
    // Checked before the readout is queued, so a path of 260 characters, one over the limit, is
    // reported at once rather than after the terminal has sent its listing.
    if (const auto problem = ConfigurationPathProblem(*path)) {
        host.ShowSaveError(*problem);
        return;
    }
    host.QueueSaveReadout(*path);
}

bool WriteSavedReadout(ConfigFileHost& host, const std::string& path, std::string_view received) {
    const FileResult result = writeConfigurationFile(path, received);
    if (!result.ok) {
        host.ShowSaveError(result.reason);
    }
    return result.ok;
}

KeySet KeysInListing(const ParameterTable& table, std::string_view listing) {
    // The parse writes into a copy, so the caller's table keeps its values and only the keys found
    // come out.
    ParameterTable copy = table;
    return parseReadout(copy, listing);
}

std::optional<KeySet> loadConfigurationFile(ConfigFileHost& host, int language,
                                            const std::string& homeFolder, ParameterTable& table,
                                            FormView& view, FormBinding& binding,
                                            FormBindingHost& bindingHost) {
    const std::optional<std::string> path =
        host.ChooseFile(DialogSettingsFor(ConfigDialogKind::LOAD, language, homeFolder));
    if (!path) {
        return std::nullopt;
    }
    std::string reason;
    const std::optional<std::string> text = ReadConfigurationFile(*path, &reason);
    if (!text) {
        host.LogLoadError(reason);
        return std::nullopt;
    }
    KeySet keys;
    // The callback has to run before ParseLoadedText returns: it captures locals by reference, and
    // `keys` is read straight afterwards. If it does not run, `keys` stays empty and the load ends
    // as one without a listing.
    host.ParseLoadedText(*text, [&](std::string_view content) {
        keys = KeysInListing(table, content);
        parseReadout(table, content);
    });
    if (keys.empty()) {
        // The parse set nothing. Filling the form now would only drop the technician's edits,
        // and the readout would have nothing of the file's to write.
        host.LogNoListing();
        return std::nullopt;
    }
    binding.fillForm(table, view, bindingHost);
    host.QueueLoadReadout();
    return keys;
}

void GatherLoadedChanges(const ParameterTable& table, const KeySet& listed, const FormView& view,
                         const FormBinding& binding, FormBindingHost& bindingHost,
                         const KeySet* fileKeys) {
    // A row the terminal did not list has no known value there: it is neither equal nor
    // different, so it is reported and not written.
    KeySet writable;
    // If the file holds A and B and the terminal lists A and C, A becomes writable, B is reported
    // as skipped when its row has a label, and C is passed over. With a null `fileKeys`, every
    // listed row of the table is writable and nothing is reported here.
    for (const auto& [key, row] : table) {
        if (fileKeys != nullptr && !fileKeys->contains(key)) {
            continue;
        }
        if (listed.contains(key)) {
            writable.insert(key);
        } else if (fileKeys != nullptr && !row.label.empty()) {
            bindingHost.SkipWrite(SkippedWrite{key, row.value, SkipReason::NOT_IN_LISTING});
        }
    }
    binding.gatherChanges(table, view, bindingHost, &writable);
}

void CompleteLoadReadout(ParameterTable& table, std::string_view received, const FormView& view,
                         const FormBinding& binding, FormBindingHost& bindingHost,
                         const KeySet* fileKeys) {
    // Parsing comes first because the gathering needs both the terminal's values in `table` and
    // the set of keys it listed.
    const KeySet listed = parseReadout(table, received);
    GatherLoadedChanges(table, listed, view, binding, bindingHost, fileKeys);
}
