#pragma once

// The form binding's view of the real controls: every operation finds the control by name in
// the window's control tree and works on it through the control layer.
//
// Threads: window thread only.

#include <optional>
#include <string>
#include <string_view>

#include "model/form_view.h"

namespace dui {
class Combo;
class Control;
class PaintManager;
}  // namespace dui

namespace rules {

class DuiFormView : public FormView {
public:
    // The manager must outlive the view.
    explicit DuiFormView(dui::PaintManager& manager);

    bool HasControl(std::string_view name) const override;
    bool IsShown(std::string_view name) const override;

    std::optional<std::string> EditText(std::string_view name) const override;
    bool SetEditText(std::string_view name, const std::string& text) override;

    std::optional<int> ComboSelection(std::string_view name) const override;
    bool SelectComboItem(std::string_view name, int index) override;
    int ComboCount(std::string_view name) const override;
    std::string ComboItemText(std::string_view name, int index) const override;
    std::string ComboText(std::string_view name) const override;
    int AddComboItem(std::string_view name, const std::string& text) override;
    bool RemoveComboItem(std::string_view name, int index) override;

    std::optional<std::string> BkImage(std::string_view name) const override;
    bool SetBkImage(std::string_view name, const std::string& description) override;

private:
    dui::Control* Find(std::string_view name) const;
    dui::Combo* FindCombo(std::string_view name) const;

    dui::PaintManager& manager_;
};

}  // namespace rules
