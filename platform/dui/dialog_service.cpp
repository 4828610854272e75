/*
 * Shows the program's modal message boxes and file dialogs with Qt, converting its byte strings to
 * Qt text on the way in and chosen paths back to bytes on the way out. Each box or dialog blocks
 * until it is answered, and nothing is kept between calls. The open and save dialogs share one
 * route: folder and preset name become a start path, the filters become one filter string, and an
 * empty result becomes "nothing chosen".
 */
#include "platform/dui/dialog_service.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/dui/host_window.h"
#include "platform/dui/text_codec.h"

namespace dui {

namespace {

// GetWidget() hands the window out as void*, hence the cast; a null owner gives a dialog without a
// parent.
QWidget* OwnerWidget(HostWindow* owner) {
    return owner != nullptr ? static_cast<QWidget*>(owner->GetWidget()) : nullptr;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::INFORMATION:
            return QMessageBox::Information;
        case MessageIcon::WARNING:
            return QMessageBox::Warning;
        case MessageIcon::ERROR:
            return QMessageBox::Critical;
        case MessageIcon::QUESTION:
            return QMessageBox::Question;
        case MessageIcon::NONE:
            break;
    }
    return QMessageBox::NoIcon;
}

// Folder "/tmp" with preset "a.cfg" gives "/tmp/a.cfg"; without a preset the dialog just starts in
// the folder. The folder is decoded as a file name, the preset as display text.
QString StartPath(const std::string& initialFolder, const std::string& presetName) {
    QString folder =
        initialFolder.empty() ? QDir::homePath() : QFile::decodeName(initialFolder.c_str());
    if (presetName.empty()) {
        return folder;
    }
    return QDir(folder).filePath(detail::DisplayText(presetName));
}

// Qt reports a cancelled dialog as an empty path.
std::optional<std::string> ChosenPath(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(path).toStdString();
}

}  // namespace

std::string FileDialogFilterText(const std::vector<FileFilter>& filters) {
    std::string text;
    for (const FileFilter& filter : filters) {
        std::string patterns = filter.pattern;
        // Qt separates patterns by blanks, so "*.cfg;*.txt" becomes "*.cfg *.txt".
        for (char& c : patterns) {
            if (c == ';') {
                c = ' ';
            }
        }
        std::string entry = filter.label;
        const std::string suffix = "(" + patterns + ")";
        // The size test comes first because the subtraction would wrap around for a label shorter
        // than the suffix. "Text" with "*.txt" becomes "Text (*.txt)"; an empty label becomes
        // "(*.txt)".
        if (entry.size() < suffix.size() ||
            entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
            entry += entry.empty() ? suffix : " " + suffix;
        }
        if (!text.empty()) {
            text += ";;";
        }
        text += entry;
    }
    return text;
}

void QtDialogService::MessageBox(HostWindow* owner, const std::string& text,
                                 const std::string& caption, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), detail::DisplayText(caption), detail::DisplayText(text),
                    QMessageBox::Ok, OwnerWidget(owner));
    // Otherwise Qt guesses the format, and text that looks like HTML would be rendered instead of
    // shown literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogService::Question(HostWindow* owner, const std::string& text,
                               const std::string& caption) {
    QMessageBox box(QMessageBox::Question, detail::DisplayText(caption), detail::DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, OwnerWidget(owner));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Escape and the title bar's close button then count as No.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtDialogService::GetOpenFileName(HostWindow* owner,
                                                            const std::vector<FileFilter>& filters,
                                                            const std::string& initialFolder,
                                                            const std::string& presetName) {
    return ChosenPath(QFileDialog::getOpenFileName(
        OwnerWidget(owner), QString(), StartPath(initialFolder, presetName),
        detail::DisplayText(FileDialogFilterText(filters))));
}

std::optional<std::string> QtDialogService::GetSaveFileName(HostWindow* owner,
                                                            const std::vector<FileFilter>& filters,
                                                            const std::string& initialFolder,
                                                            const std::string& presetName) {
    // The file need not exist; by default Qt itself asks before an existing one is accepted.
    return ChosenPath(QFileDialog::getSaveFileName(
        OwnerWidget(owner), QString(), StartPath(initialFolder, presetName),
        detail::DisplayText(FileDialogFilterText(filters))));
}

}  // namespace dui
