#pragma once

// Modal message boxes and file dialogs. The program is given a DialogService and uses only
// that; QtDialogService shows real dialogs, tests pass RecordingDialogService
// (platform/dui/recording_dialog_service.h) so that nothing ever blocks a headless run.
//
// Threads: window thread only. A modal dialog runs the event loop while it is open, so queued
// work runs under it; call these only from the window's own handlers, never from a worker.

#include <optional>
#include <string>
#include <vector>

namespace dui {

class HostWindow;

enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };

// One entry of a file dialog's type list: a label such as "Configuration file (*.cfg)" and
// the patterns, separated by blanks or ';', such as "*.cfg".
struct FileFilter {
    std::string label;
    std::string pattern;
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
};

// Builds the filter string of a Qt file dialog: "label (patterns)" entries joined by ";;".
// A label that already ends in the parenthesised patterns is taken as is.
std::string FileDialogFilterText(const std::vector<FileFilter>& filters);

}  // namespace dui
