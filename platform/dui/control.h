#pragma once

// The controls of the window. Every control is backed by a Qt widget that only the control
// layer's sources see; the program talks to controls through this interface alone.
//
// Threads: every control belongs to the window thread (Qt's main thread); none of these
// functions may be called from another thread.
//
// Texts are byte strings. A text set with SetText and not edited by the user reads back from
// GetText as exactly the same bytes, whatever they are (UTF-8, GBK or binary). What the
// control shows: valid UTF-8 as is, otherwise GB18030/GBK when the bytes decode as such,
// otherwise with replacement characters. A text the user typed reads back as UTF-8.
//
// Keyboard: edits, combos, rich edits, buttons and options take the focus, labels and
// containers do not; Tab goes through them in the tree's order, depth first in child order,
// also for controls inserted later (docs/skin-format.md, "Keyboard and screen readers").
//
// Ownership: a container owns the controls added to it and deletes them with itself or on
// RemoveAll. The paint manager owns the root given to AttachDialog. A control that is in no
// container and not attached belongs to whoever created it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dui {

class Container;
class TabLayout;
class Button;
class Option;
class Label;
class Edit;
class Combo;
class RichEdit;
class PaintManager;
struct ControlPrivate;
struct ContainerPrivate;
struct GroupBoxPrivate;
struct ButtonPrivate;
struct OptionPrivate;
struct LabelPrivate;
struct EditPrivate;
struct ComboPrivate;
struct RichEditPrivate;

class Control {
public:
    // A plain control without content (class "ControlUI"): a spacer or an image.
    Control();
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& GetName() const;
    void SetName(const std::string& name);

    // The class name, for example "ButtonUI", "OptionUI", "TextUI", "LabelUI", "EditUI",
    // "ComboUI", "RichEditUI", "ContainerUI", "VerticalLayoutUI", "HorizontalLayoutUI",
    // "GroupBoxUI", "TabLayoutUI", "ControlUI".
    virtual std::string GetClass() const;

    virtual std::string GetText() const;
    virtual void SetText(const std::string& text);

    std::string GetToolTip() const;
    void SetToolTip(const std::string& text);

    // The name screen readers and scripts on the accessibility bus know the control by (as
    // UTF-8); its description there is the control's name. Unless one is set here (attribute
    // "accessiblename"), a button or option is named by its text, or its tooltip when it
    // shows only an image, and an edit, combo or rich edit by the text of the label right
    // before it in its container, following that label's changes. Labels are named by their
    // text. An empty name returns to that rule.
    std::string GetAccessibleName() const;
    void SetAccessibleName(const std::string& name);

    // Visible as the form rules mean it: the control and every container around it are shown.
    // A page of a tab layout that is merely not the current one still counts as shown, so a
    // rule gives the same answer whichever tab the technician has in front.
    bool IsVisible() const;
    void SetVisible(bool visible);

    bool IsEnabled() const;
    void SetEnabled(bool enabled);

    // Attributes of the skin vocabulary (docs/skin-format.md), for example "height" and
    // "width" (fixed size in px, 0 for none), "visible", "enabled", "text", "bkimage",
    // "tooltip", "accessiblename", "padding", "font", "align". Values that do not parse are
    // ignored; unknown names are ignored. Returns whether the name was known and the value
    // accepted.
    bool SetAttribute(const std::string& name, const std::string& value);

    // The background image description: a file name in the resource path, or the form
    // file='name.png' with further fields. The description is kept as given and returned
    // unchanged, also when the file does not exist (then nothing is shown).
    const std::string& GetBkImage() const;
    void SetBkImage(const std::string& description);
    // Whether the image that the description names was found and is shown.
    bool IsBkImageShown() const;

    // Fixed sizes in px; 0 means the layout decides.
    int GetFixedWidth() const;
    int GetFixedHeight() const;
    void SetFixedWidth(int width);
    void SetFixedHeight(int height);

    Container* GetParent() const;
    // The paint manager of the tree this control is in (found through the root), or null.
    PaintManager* GetManager() const;

    // The QWidget* behind the control, for the control layer's own glue and for tests.
    void* GetWidget() const;

    Container* AsContainer();
    TabLayout* AsTabLayout();
    Button* AsButton();
    Option* AsOption();
    Label* AsLabel();
    Edit* AsEdit();
    Combo* AsCombo();
    RichEdit* AsRichEdit();

    // The state every control has, for the control layer's own sources; each kind's class
    // gives its own kind's.
    ControlPrivate* Private() const { return d_.get(); }

protected:
    explicit Control(std::unique_ptr<ControlPrivate> d);
    virtual bool ApplyAttribute(const std::string& name, const std::string& value);

private:
    friend class Container;
    std::unique_ptr<ControlPrivate> d_;
};

// A container lays out its children top to bottom ("ContainerUI").
class Container : public Control {
public:
    Container();
    ~Container() override;
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    ContainerPrivate* Private() const;

    // Takes ownership; a control that already has a parent is moved. Null is ignored.
    bool Add(Control* control);
    bool AddAt(Control* control, int index);
    // Removes and deletes the control if it is a child of this container.
    bool Remove(Control* control);
    // Removes and deletes every child.
    void RemoveAll();
    int GetCount() const;
    Control* GetItemAt(int index) const;
    int GetItemIndex(const Control* control) const;

    // Space between children in px.
    void SetChildPadding(int px);

protected:
    explicit Container(std::unique_ptr<ContainerPrivate> d);
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// Children top to bottom ("VerticalLayoutUI").
class VerticalLayout : public Container {
public:
    VerticalLayout();
    std::string GetClass() const override;
};

// Children left to right ("HorizontalLayoutUI").
class HorizontalLayout : public Container {
public:
    HorizontalLayout();
    std::string GetClass() const override;
};

// A titled group ("GroupBoxUI"): a 35 px title band and the children top to bottom below it,
// so a group of height H holds (H - 35) / 25 rows of 25 px. The title is the control's text.
class GroupBox : public Container {
public:
    GroupBox();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    GroupBoxPrivate* Private() const;
    std::string GetText() const override;
    void SetText(const std::string& text) override;

    static constexpr int TITLE_HEIGHT = 35;
};

// Pages on top of each other, one shown at a time ("TabLayoutUI"); the pages are its children.
class TabLayout : public Container {
public:
    TabLayout();
    std::string GetClass() const override;
    // Shows page index; an index out of range changes nothing and returns false.
    bool SelectItem(int index);
    // The shown page, -1 when there are no pages.
    int GetCurSel() const;

protected:
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// A push button ("ButtonUI"); reports "click". With a background image it shows the image.
// Attribute shortcut="Ctrl+L" gives it a key combination (SetShortcut).
//
// A button with a checked-image marker (attribute "checkedimage") is a switch whose on/off
// state lives in its background image: it is on while the image description contains the
// marker. Screen readers see a check box, checked or not, named like any button; its action
// on the bus, Space and Enter click it like the mouse. The program swaps the image on "click".
class Button : public Control {
public:
    Button();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    ButtonPrivate* Private() const;
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    // The key combination that clicks the button from anywhere in its window while it is
    // shown and enabled ("Ctrl+L", "Ctrl+Shift+S"; empty removes it). Its tooltip names it.
    // False, and nothing changes, for a text that is not one key combination.
    bool SetShortcut(const std::string& keys);
    std::string GetShortcut() const;

    // An empty marker makes the button a plain button again.
    void SetCheckedImage(const std::string& marker);
    const std::string& GetCheckedImage() const;
    // A switch whose image holds the marker; false for a plain button.
    bool IsSwitchedOn() const;

protected:
    explicit Button(std::unique_ptr<ButtonPrivate> d);
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// A selectable button, a tab header for instance ("OptionUI"). Options with the same group
// name in one tree are exclusive. A click reports "click"; becoming selected, by the user or by
// Selected(true), reports "selectchanged". Clicking a selected option of a group keeps it
// selected; an option without a group toggles.
class Option : public Button {
public:
    Option();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    OptionPrivate* Private() const;
    bool IsSelected() const;
    void Selected(bool selected);
    const std::string& GetGroup() const;
    void SetGroup(const std::string& group);

protected:
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// A static text ("LabelUI"). In the caption band a label is part of the draggable caption.
class Label : public Control {
public:
    Label();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    LabelPrivate* Private() const;
    std::string GetText() const override;
    void SetText(const std::string& text) override;

protected:
    explicit Label(std::unique_ptr<LabelPrivate> d);
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// A static text that is clickable in the caption band ("TextUI").
class Text : public Label {
public:
    Text();
    std::string GetClass() const override;
};

// A single-line text field ("EditUI"); reports "setfocus" and "killfocus", and "return",
// "arrowup" and "arrowdown" for those keys. Attribute password="true" masks the text; a
// small eye button beside it reveals it, and revealtext="..." is what that button says it
// does (tooltip and accessible name).
class Edit : public Control {
public:
    Edit();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    EditPrivate* Private() const;
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly);
    bool IsPasswordMode() const;
    void SetPasswordMode(bool password);
    // Whether the eye button currently shows the masked text in clear.
    bool IsPasswordRevealed() const;
    void SetPasswordRevealed(bool revealed);

protected:
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// A drop-down list ("ComboUI"). No item is selected until one is selected. A changed
// selection, by the user or the program, reports "itemselect"; opening the list reports
// "dropdown". An editable combo (attribute editable="true") also takes free text and reports
// "setfocus"/"killfocus".
class Combo : public Control {
public:
    Combo();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    ComboPrivate* Private() const;

    // Editable: the edit text. Otherwise the selected item's text, empty when none is selected.
    std::string GetText() const override;
    // Editable: sets the edit text. Otherwise selects the first item with exactly this text,
    // if there is one, and changes nothing if not.
    void SetText(const std::string& text) override;

    int GetCurSel() const;
    // Selects item index without taking the focus; -1 clears the selection. An index out of
    // range changes nothing and returns false. Reports "itemselect" only when the selection
    // changes.
    bool SelectItem(int index);
    int GetCount() const;
    // The item's text, exactly the bytes it was added with; empty for an index out of range.
    std::string GetItemText(int index) const;
    bool SetItemText(int index, const std::string& text);
    // Appends an item; the selection does not change. Returns the new item's index.
    int AddItem(const std::string& text);
    // Removes every item; the selection becomes -1 (reported as "itemselect" if it changes).
    void RemoveAll();

    bool IsEditable() const;
    void SetEditable(bool editable);

protected:
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

// A multi-line text pane ("RichEditUI"), the communication log for instance. Plain text;
// a CR LF pair or a lone CR is shown as one line break and counts as one character.
class RichEdit : public Control {
public:
    RichEdit();
    std::string GetClass() const override;
    // The state of this kind of control, for the control layer's own sources.
    RichEditPrivate* Private() const;
    // The pane's text as UTF-8 (line breaks as "\n").
    std::string GetText() const override;
    // Replaces the whole text (cut at the limit); not recorded for undo.
    void SetText(const std::string& text) override;

    // The most characters the pane holds; appends and SetText are cut there. The default is
    // unlimited (the largest int).
    void SetLimitText(int limit);
    int GetLimitText() const;
    // The number of characters in the pane.
    int GetTextLength() const;
    // Keeps only the newest `lines` lines (0: all): once more have been appended, the oldest
    // go (a hundredth more than needed, so that a long stream does not trim at every append)
    // and the first line becomes `mark` with "%1" replaced by the number of lines dropped so
    // far. SetText starts the count again.
    void SetLineLimit(int lines, const std::string& mark);
    [[nodiscard]] int GetLineLimit() const;
    [[nodiscard]] long long DroppedLines() const;
    // Appends at the end, not recorded for undo; whatever would pass the limit is cut. A
    // character split between two appends (UTF-8 or GBK) is shown whole with the second.
    void AppendText(const std::string& text);
    // Scrolls to the end; not while the search bar is open, so that a match stays in view.
    void EndDown();
    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly);

    // The search bar over the pane: text as the pane shows it, or hexadecimal bytes; every
    // match highlighted, the current one selected and scrolled into view.
    struct SearchTexts {
        std::string placeholder = "Find in the log";
        std::string hex = "Hex bytes";
        std::string matchCase = "Match case";
        std::string previous = "Previous";
        std::string next = "Next";
        std::string close = "Close";
        // "%1 of %2"
        std::string count = "%1 of %2";
        std::string none = "No match";
        std::string badHex = "Give bytes as hexadecimal pairs, e.g. 41 54 0D";
    };
    void SetSearchTexts(const SearchTexts& texts);
    // The texts asked for only when the bar is first made, so that a window that never
    // searches never looks them up.
    void SetSearchTextsSource(std::function<SearchTexts()> source);
    // How bytes look in the pane (control bytes as escapes, CR LF as a line break): a hex
    // search looks for that; without it, for the bytes as text.
    void SetPaneForm(std::function<std::string(std::string_view bytes)> paneForm);
    // Opens the bar (on `shortcut` too, while the pane's window is active: "Ctrl+F") and puts
    // the keyboard focus into its field.
    void SetSearchShortcut(const std::string& shortcut);
    void OpenSearch();
    void CloseSearch();
    [[nodiscard]] bool IsSearchOpen() const;
    // Searches as the bar does when its field, its hex or case switch changes: returns the
    // number of matches (-1: the hex is not bytes) and makes the first one at or after the
    // cursor the current one.
    int Search(const std::string& query, bool hex, bool matchCase);
    // Moves to the next (or previous) match, wrapping around; the current match, 1 based
    // (0: none).
    int SearchStep(bool forward);
    [[nodiscard]] int CurrentMatch() const;
    [[nodiscard]] int MatchCount() const;
    // The bar's status text ("3 of 12", "No match").
    [[nodiscard]] std::string SearchStatus() const;
    // Whether the view currently shows the end of the text.
    bool IsScrolledToEnd() const;

protected:
    bool ApplyAttribute(const std::string& name, const std::string& value) override;
};

}  // namespace dui
