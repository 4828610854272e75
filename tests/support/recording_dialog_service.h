#pragma once

// A DialogService for tests: records every request and answers questions and file dialogs
// from lists given in advance (nothing left means the user said No or cancelled). Never shows
// anything.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dui/dialog_service.h"

namespace dui {

class RecordingDialogService : public DialogService {
public:
    struct Box {
        std::string text;
        std::string caption;
        MessageIcon icon = MessageIcon::NONE;
        bool hadOwner = false;
    };
    struct FileRequest {
        bool save = false;
        std::vector<FileFilter> filters;
        std::string initialFolder;
        std::string presetName;
    };

    struct Asked {
        std::string text;
        std::string caption;
        bool hadOwner = false;
    };

    std::vector<Box> boxes;
    std::vector<Asked> questions;
    // Answers of the next questions, in order (true for Yes).
    std::deque<bool> questionAnswers;
    std::vector<FileRequest> fileRequests;
    // Answers of the next file dialogs, in order; std::nullopt answers as a cancel.
    std::deque<std::optional<std::string>> fileAnswers;
    // Every review asked for, and the answers to give, in order; none left confirms.
    std::vector<WriteReviewRequest> reviews;
    std::deque<WriteReviewAnswer> reviewAnswers;
    // Every history list shown, and the choices (by row index); none left cancels.
    std::vector<HistoryChoiceRequest> historyLists;
    std::deque<std::optional<std::size_t>> historyAnswers;

    void MessageBox(HostWindow* owner, const std::string& text, const std::string& caption,
                    MessageIcon icon) override {
        boxes.push_back(Box{text, caption, icon, owner != nullptr});
    }
    bool Question(HostWindow* owner, const std::string& text, const std::string& caption) override {
        questions.push_back(Asked{text, caption, owner != nullptr});
        if (questionAnswers.empty()) {
            return false;
        }
        const bool answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> GetOpenFileName(HostWindow*, const std::vector<FileFilter>& filters,
                                               const std::string& initialFolder,
                                               const std::string& presetName) override {
        return Answer(false, filters, initialFolder, presetName);
    }
    std::optional<std::string> GetSaveFileName(HostWindow*, const std::vector<FileFilter>& filters,
                                               const std::string& initialFolder,
                                               const std::string& presetName) override {
        return Answer(true, filters, initialFolder, presetName);
    }

    WriteReviewAnswer ReviewWrites(HostWindow*, const WriteReviewRequest& request) override {
        reviews.push_back(request);
        return Next(reviewAnswers, WriteReviewAnswer{true, false});
    }
    // Records the rows as the window would show them: loaded, with their differences.
    std::optional<std::string> ChooseHistoryEntry(HostWindow*,
                                                  const HistoryChoiceRequest& request) override {
        HistoryChoiceRequest& shown = historyLists.emplace_back(request);
        if (shown.rows.empty() && shown.loadRows) {
            shown.rows = shown.loadRows();
        }
        if (shown.countDifferences) {
            for (HistoryChoiceRow& row : shown.rows) {
                row.differences = shown.countDifferences(row.path);
            }
        }
        const std::optional<std::size_t> chosen =
            Next(historyAnswers, std::optional<std::size_t>{});
        if (!chosen || *chosen >= shown.rows.size()) {
            return std::nullopt;
        }
        return shown.rows[*chosen].path;
    }

private:
    template <typename T>
    static T Next(std::deque<T>& answers, T fallback) {
        if (answers.empty()) {
            return fallback;
        }
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> Answer(bool save, const std::vector<FileFilter>& filters,
                                      const std::string& initialFolder,
                                      const std::string& presetName) {
        fileRequests.push_back(FileRequest{save, filters, initialFolder, presetName});
        if (fileAnswers.empty()) {
            return std::nullopt;
        }
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
};

}  // namespace dui
