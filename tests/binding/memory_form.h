#pragma once

// A form in memory that behaves like the real controls as far as the binding sees them: text
// fields keep exactly the bytes they were given, drop-downs select only existing items, and
// toggles keep their state in the background image's name.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/form_binding.h"
#include "model/form_view.h"

class MemoryForm : public FormView {
public:
    struct Combo {
        std::vector<std::string> items;
        int selection = -1;
    };

    void AddEdit(const std::string& name, std::string text = {}) { edits_[name] = std::move(text); }
    void AddCombo(const std::string& name, std::vector<std::string> items) {
        combos_[name] = Combo{std::move(items), -1};
    }
    void AddToggle(const std::string& name, std::string image = "ch_disable.png") {
        images_[name] = std::move(image);
    }
    // Controls start shown; the form rules would hide some.
    void SetShown(const std::string& name, bool shown) {
        if (shown) {
            hidden_.erase(name);
        } else {
            hidden_.insert(name);
        }
    }
    // What a technician's click on a toggle does.
    void Flip(const std::string& name) { SetToggle(*this, name, !IsToggleOn(*this, name)); }
    [[nodiscard]] const Combo* FindCombo(std::string_view name) const {
        const auto found = combos_.find(name);
        return found == combos_.end() ? nullptr : &found->second;
    }

    bool HasControl(std::string_view name) const override {
        return edits_.contains(name) || combos_.contains(name) || images_.contains(name);
    }
    bool IsShown(std::string_view name) const override {
        return HasControl(name) && !hidden_.contains(name);
    }
    std::optional<std::string> EditText(std::string_view name) const override {
        const auto found = edits_.find(name);
        return found == edits_.end() ? std::nullopt : std::optional(found->second);
    }
    bool SetEditText(std::string_view name, const std::string& text) override {
        const auto found = edits_.find(name);
        if (found == edits_.end()) {
            return false;
        }
        found->second = text;
        return true;
    }
    std::optional<int> ComboSelection(std::string_view name) const override {
        const Combo* combo = FindCombo(name);
        return combo == nullptr ? std::nullopt : std::optional(combo->selection);
    }
    bool SelectComboItem(std::string_view name, int index) override {
        Combo* combo = Find(name);
        if (combo == nullptr || index < -1 || index >= static_cast<int>(combo->items.size())) {
            return false;
        }
        combo->selection = index;
        return true;
    }
    int ComboCount(std::string_view name) const override {
        const Combo* combo = FindCombo(name);
        return combo == nullptr ? 0 : static_cast<int>(combo->items.size());
    }
    std::string ComboItemText(std::string_view name, int index) const override {
        const Combo* combo = FindCombo(name);
        if (combo == nullptr || index < 0 || index >= static_cast<int>(combo->items.size())) {
            return {};
        }
        return combo->items[index];
    }
    std::string ComboText(std::string_view name) const override {
        const Combo* combo = FindCombo(name);
        return combo == nullptr ? std::string() : ComboItemText(name, combo->selection);
    }
    int AddComboItem(std::string_view name, const std::string& text) override {
        Combo* combo = Find(name);
        if (combo == nullptr) {
            return -1;
        }
        combo->items.push_back(text);
        return static_cast<int>(combo->items.size()) - 1;
    }
    bool RemoveComboItem(std::string_view name, int index) override {
        Combo* combo = Find(name);
        if (combo == nullptr || index < 0 || index >= static_cast<int>(combo->items.size())) {
            return false;
        }
        combo->items.erase(combo->items.begin() + index);
        if (combo->selection == index) {
            combo->selection = -1;
        } else if (combo->selection > index) {
            --combo->selection;
        }
        return true;
    }
    std::optional<std::string> BkImage(std::string_view name) const override {
        const auto found = images_.find(name);
        return found == images_.end() ? std::nullopt : std::optional(found->second);
    }
    bool SetBkImage(std::string_view name, const std::string& description) override {
        const auto found = images_.find(name);
        if (found == images_.end()) {
            return false;
        }
        found->second = description;
        return true;
    }

private:
    Combo* Find(std::string_view name) {
        const auto found = combos_.find(name);
        return found == combos_.end() ? nullptr : &found->second;
    }

    std::map<std::string, std::string, std::less<>> edits_;
    std::map<std::string, Combo, std::less<>> combos_;
    std::map<std::string, std::string, std::less<>> images_;
    std::set<std::string, std::less<>> hidden_;
};

// Records what the binding asks of the window; pages start enabled, as after the window's
// set-up.
class RecordingHost : public FormBindingHost {
public:
    RecordingHost() { pages.fill(true); }

    bool IsPageEnabled(int page) const override {
        return page >= 0 && page < static_cast<int>(pages.size()) && pages[page];
    }
    void SetPageEnabled(int page, bool enabled) override { pages.at(page) = enabled; }
    void LayoutTabStrip(int mode) override { events.push_back("tabstrip " + std::to_string(mode)); }
    void PostLayout(int ruleCode, int param) override {
        events.push_back("layout " + std::to_string(ruleCode) + " " + std::to_string(param));
    }
    void QueueWrite(const WriteRequest& request) override { writes.push_back(request); }
    void AppendLog(const std::string& line) override { log.push_back(line); }

    std::array<bool, 11> pages{};
    std::vector<std::string> events;
    std::vector<WriteRequest> writes;
    std::vector<std::string> log;
};

// The catalogue texts the tests use; UTF-8 like the real catalogue.
[[nodiscard]] BindingTexts TestTexts();

// A form with a control for every row of the terminal's table, the drop-downs holding the
// items of the skin in the skin's order, and the channel switches the skin has (the GPS row
// has no "GPRS2GPS").
[[nodiscard]] MemoryForm MakeTerminalForm(const BindingTexts& texts);
