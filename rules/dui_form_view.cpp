/*
 * Gives the form binding access to the live controls while keeping no control pointers between
 * calls, so a rebuilt control tree needs no refresh here. A missing control, or one of the wrong
 * kind where that is checked, becomes a plain result instead of an error: nullopt, false, zero, -1
 * or an empty string. The caller can therefore work through a fixed list of names on a form that
 * lacks some of them.
 */
#include "rules/dui_form_view.h"

#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/paint_manager.h"

namespace rules {

DuiFormView::DuiFormView(dui::PaintManager& manager) : manager_(manager) {}

dui::Control* DuiFormView::Find(std::string_view name) const {
    return manager_.FindControl(std::string(name));
}

dui::Combo* DuiFormView::FindCombo(std::string_view name) const {
    return manager_.FindAs<dui::Combo>(std::string(name));
}

bool DuiFormView::HasControl(std::string_view name) const {
    return Find(name) != nullptr;
}

bool DuiFormView::IsShown(std::string_view name) const {
    const dui::Control* control = Find(name);
    return control != nullptr && control->IsVisible();
}

std::optional<std::string> DuiFormView::EditText(std::string_view name) const {
    dui::Control* control = Find(name);
    // A control that exists but is not an edit counts as missing, so a label with the same name is
    // not read as input.
    if (control == nullptr || control->AsEdit() == nullptr) {
        return std::nullopt;
    }
    return control->GetText();
}

bool DuiFormView::SetEditText(std::string_view name, const std::string& text) {
    dui::Control* control = Find(name);
    if (control == nullptr || control->AsEdit() == nullptr) {
        return false;
    }
    control->SetText(text);
    return true;
}

std::optional<int> DuiFormView::ComboSelection(std::string_view name) const {
    const dui::Combo* combo = FindCombo(name);
    if (combo == nullptr) {
        return std::nullopt;
    }
    // With no selection this is a negative index, which callers must keep apart from nullopt, the
    // answer for a missing list.
    return combo->GetCurSel();
}

bool DuiFormView::SelectComboItem(std::string_view name, int index) {
    dui::Combo* combo = FindCombo(name);
    // -1 passes as the index for no selection. With three items, -1 to 2 are accepted and 3 is
    // refused.
    if (combo == nullptr || index < -1 || index >= combo->GetCount()) {
        return false;
    }
    combo->SelectItem(index);
    return true;
}

int DuiFormView::ComboCount(std::string_view name) const {
    const dui::Combo* combo = FindCombo(name);
    return combo != nullptr ? combo->GetCount() : 0;
}

std::string DuiFormView::ComboItemText(std::string_view name, int index) const {
    const dui::Combo* combo = FindCombo(name);
    return combo != nullptr ? combo->GetItemText(index) : std::string();
}

std::string DuiFormView::ComboText(std::string_view name) const {
    const dui::Combo* combo = FindCombo(name);
    if (combo == nullptr) {
        return std::string();
    }
    // An editable list's text is what was typed; the binding wants the selected item.
    const int selected = combo->GetCurSel();
    return selected >= 0 ? combo->GetItemText(selected) : std::string();
}

int DuiFormView::AddComboItem(std::string_view name, const std::string& text) {
    dui::Combo* combo = FindCombo(name);
    return combo != nullptr ? combo->AddItem(text) : -1;
}

bool DuiFormView::RemoveComboItem(std::string_view name, int index) {
    dui::Combo* combo = FindCombo(name);
    if (combo == nullptr || index < 0 || index >= combo->GetCount()) {
        return false;
    }
    // The control layer removes items only all at once: rebuild the list without the item.
    std::vector<std::string> items;
    for (int i = 0; i < combo->GetCount(); ++i) {
        if (i != index) {
            items.push_back(combo->GetItemText(i));
        }
    }
    // Read before RemoveAll, because the rebuilt list no longer knows the old selection.
    const int selected = combo->GetCurSel();
    combo->RemoveAll();
    for (const std::string& item : items) {
        combo->AddItem(item);
    }
    // Items behind the removed one move up by one: with item 3 selected, removing item 1 selects
    // 2, while a selection of 0 stays 0. If the selected item itself was removed, no other item is
    // chosen in its place.
    if (selected >= 0 && selected != index) {
        combo->SelectItem(selected > index ? selected - 1 : selected);
    }
    return true;
}

std::optional<std::string> DuiFormView::BkImage(std::string_view name) const {
    const dui::Control* control = Find(name);
    if (control == nullptr) {
        return std::nullopt;
    }
    return control->GetBkImage();
}

bool DuiFormView::SetBkImage(std::string_view name, const std::string& description) {
    dui::Control* control = Find(name);
    if (control == nullptr) {
        return false;
    }
    control->SetBkImage(description);
    return true;
}

}  // namespace rules
