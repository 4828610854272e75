#pragma once

// A skin folder in a temporary directory, set as the resource path, and a notifier that
// records what the controls report.

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/dui/dui.h"

namespace dui::test {

struct Recorder : INotify {
    std::vector<std::pair<std::string, std::string>> seen;  // type, sender name
    // Who moved the focus, for every notification in `seen`.
    std::vector<FocusCause> causes;
    void Notify(const Notification& n) override {
        seen.emplace_back(n.type, n.sender != nullptr ? n.sender->GetName() : std::string());
        causes.push_back(n.focus);
    }
    // What Take() gives, each with its focus cause.
    std::vector<std::tuple<std::string, std::string, FocusCause>> TakeWithCauses() {
        DeliverPendingNotifications();
        std::vector<std::tuple<std::string, std::string, FocusCause>> all;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            all.emplace_back(seen[i].first, seen[i].second, causes[i]);
        }
        seen.clear();
        causes.clear();
        return all;
    }
    std::vector<std::pair<std::string, std::string>> Take() {
        DeliverPendingNotifications();
        causes.clear();
        return std::exchange(seen, {});
    }
};

using Seen = std::vector<std::pair<std::string, std::string>>;

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        PaintManager::SetResourcePath(dir_.path().toStdString());
        // Nothing queued by an earlier test may reach this one.
        DeliverPendingNotifications();
    }
    void TearDown() override { PaintManager::SetResourcePath(""); }

    void WriteFile(const std::string& name, const std::string& bytes) {
        QFile file(dir_.filePath(QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    void WriteImage(const std::string& name) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(QColor(10, 200, 30));
        ASSERT_TRUE(image.save(dir_.filePath(QString::fromStdString(name)), "PNG"));
    }
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    // Builds the window file into the manager and attaches it.
    Control* Attach(const std::string& fileName, IDialogBuilderCallback* callback = nullptr) {
        Control* root = DialogBuilder().Create(fileName, callback, &manager_, nullptr);
        manager_.AttachDialog(root);
        manager_.AddNotifier(&recorder_);
        return root;
    }

    // Builds `skin` as skin.xml into the manager and shows it in a window.
    std::unique_ptr<HostWindow> ShowSkin(const std::string& skin) {
        WriteFile("skin.xml", skin);
        EXPECT_NE(Attach("skin.xml"), nullptr);
        auto window = std::make_unique<HostWindow>(manager_);
        window->Show();
        return window;
    }

    template <class T>
    T* Find(const std::string& name) {
        return manager_.FindAs<T>(name);
    }

    QTemporaryDir dir_;
    PaintManager manager_;
    Recorder recorder_;
};

}  // namespace dui::test
