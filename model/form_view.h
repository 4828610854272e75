#pragma once

// The form as the form binding sees it: controls found by name (a parameter's key is the name
// of its control), with the few operations the fill and the gather need. The main window hands
// in an adapter over the real controls; tests use a small form in memory.
//
// Every text is a byte string. A text that was set and not edited since must read back as
// exactly the bytes that were set, whatever they are, or the next gather would write a value
// the terminal never held.
//
// Threads: window thread only, like the controls behind it.

#include <optional>
#include <string>
#include <string_view>

class FormView {
public:
    virtual ~FormView() = default;

    // Whether a control of any kind has this name.
    [[nodiscard]] virtual bool HasControl(std::string_view name) const = 0;
    // Whether the control is shown, with every container around it; false when there is none.
    [[nodiscard]] virtual bool IsShown(std::string_view name) const = 0;

    // Text fields. EditText: nullopt when there is no text field of that name. SetEditText:
    // false when there is none.
    [[nodiscard]] virtual std::optional<std::string> EditText(std::string_view name) const = 0;
    virtual bool SetEditText(std::string_view name, const std::string& text) = 0;

    // Drop-down lists. ComboSelection: the selected index, -1 when nothing is selected,
    // nullopt when there is no list of that name.
    [[nodiscard]] virtual std::optional<int> ComboSelection(std::string_view name) const = 0;
    // Selects item `index` without taking the focus; -1 clears the selection. An index out of
    // range, or no such list, changes nothing and returns false.
    virtual bool SelectComboItem(std::string_view name, int index) = 0;
    // 0 when there is no such list.
    [[nodiscard]] virtual int ComboCount(std::string_view name) const = 0;
    // Exactly the bytes the item was added with; "" for an index out of range.
    [[nodiscard]] virtual std::string ComboItemText(std::string_view name, int index) const = 0;
    // The selected item's text, "" when nothing is selected.
    [[nodiscard]] virtual std::string ComboText(std::string_view name) const = 0;
    // Appends an item (the terminal's own value when no item shows it); the selection does not
    // change. Returns the new index, or -1 when there is no such list.
    virtual int AddComboItem(std::string_view name, const std::string& text) = 0;
    // Removes one item; a selection of that item becomes -1, a selection after it moves down
    // by one. False for an index out of range or no such list.
    virtual bool RemoveComboItem(std::string_view name, int index) = 0;

    // Toggle buttons keep their on/off state in the name of their background image.
    // BkImage: nullopt when there is no such control.
    [[nodiscard]] virtual std::optional<std::string> BkImage(std::string_view name) const = 0;
    virtual bool SetBkImage(std::string_view name, const std::string& description) = 0;
};
