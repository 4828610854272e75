// The form binding's view over the real controls of the generated skin.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/dui_form_view.h"
#include "tests/rules/rules_fixture.h"

namespace {

using rulestest::Form;

// All texts go through the same field in turn, so the empty string at the end must also clear what
// the one before it left. Reading it back has to give an empty text, not an empty optional.
TEST(DuiFormView, TextFieldsKeepTheBytesTheyWereGiven) {
    Form form("zh");
    rules::DuiFormView view(form.manager);
    // GBK from a Chinese terminal, a lone CR and invalid UTF-8.
    for (const std::string& text : {std::string("\xD6\xD0\xCE\xC4"), std::string("a\rb"),
                                    std::string("\xFF\x01", 2), std::string()}) {
        ASSERT_TRUE(view.SetEditText("Server's Ip", text));
        EXPECT_EQ(view.EditText("Server's Ip"), text);
    }
}

// Protocolmodel exists but is not a text field, and NoSuchField does not exist. Both give the same
// refusal from the text operations; only HasControl tells them apart.
TEST(DuiFormView, TextOperationsNeedATextField) {
    Form form("en");
    rules::DuiFormView view(form.manager);
    EXPECT_FALSE(view.EditText("Protocolmodel").has_value());
    EXPECT_FALSE(view.SetEditText("Protocolmodel", "x"));
    EXPECT_FALSE(view.EditText("NoSuchField").has_value());
    EXPECT_FALSE(view.SetEditText("NoSuchField", "x"));
    EXPECT_TRUE(view.HasControl("Protocolmodel"));
    EXPECT_FALSE(view.HasControl("NoSuchField"));
}

TEST(DuiFormView, ListsSelectByIndexAndReportTheirItems) {
    Form form("en");
    rules::DuiFormView view(form.manager);
    // -1 means a list with nothing selected. A name that is no list gives an empty optional
    // instead.
    EXPECT_EQ(view.ComboSelection("ThePPPauthentication"), -1);
    EXPECT_EQ(view.ComboCount("ThePPPauthentication"), 6);
    EXPECT_EQ(view.ComboItemText("ThePPPauthentication", 3), "3");
    // Six items make 0 to 5 the valid indexes, so 6 is the first one outside and reads as an empty
    // text.
    EXPECT_EQ(view.ComboItemText("ThePPPauthentication", 6), "");
    EXPECT_EQ(view.ComboText("ThePPPauthentication"), "");
    EXPECT_TRUE(view.SelectComboItem("ThePPPauthentication", 4));
    EXPECT_EQ(view.ComboSelection("ThePPPauthentication"), 4);
    EXPECT_EQ(view.ComboText("ThePPPauthentication"), "4");
    // A refused index leaves the earlier selection of 4 in place. -1 is not refused: it clears the
    // selection, so -2 is the first invalid value below the range.
    EXPECT_FALSE(view.SelectComboItem("ThePPPauthentication", 6));
    EXPECT_FALSE(view.SelectComboItem("ThePPPauthentication", -2));
    EXPECT_EQ(view.ComboSelection("ThePPPauthentication"), 4);
    EXPECT_TRUE(view.SelectComboItem("ThePPPauthentication", -1));
    EXPECT_EQ(view.ComboSelection("ThePPPauthentication"), -1);
}

TEST(DuiFormView, ListOperationsWithoutAListChangeNothing) {
    Form form("en");
    rules::DuiFormView view(form.manager);
    // One name is missing altogether and the other belongs to a text field; both must behave
    // alike. The count of 0 means a loop over the items simply does not run.
    for (const char* name : {"NoSuchList", "Server's Ip"}) {
        EXPECT_FALSE(view.ComboSelection(name).has_value()) << name;
        EXPECT_FALSE(view.SelectComboItem(name, 0)) << name;
        EXPECT_EQ(view.ComboCount(name), 0) << name;
        EXPECT_EQ(view.ComboItemText(name, 0), "") << name;
        EXPECT_EQ(view.ComboText(name), "") << name;
        EXPECT_EQ(view.AddComboItem(name, "x"), -1) << name;
        EXPECT_FALSE(view.RemoveComboItem(name, 0)) << name;
    }
}

TEST(DuiFormView, AddedItemsKeepTheirBytesAndTheSelection) {
    Form form("en");
    rules::DuiFormView view(form.manager);
    ASSERT_TRUE(view.SelectComboItem("LORA Mode", 1));
    // These two bytes are not valid UTF-8, so a text conversion on the way in or out would change
    // them.
    const std::string odd("\xB2\xE2", 2);
    const int index = view.AddComboItem("LORA Mode", odd);
    // The list had two items, so the new one is appended at index 2 and that index is returned.
    // The selection at 1 lies before it and does not move.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(view.ComboItemText("LORA Mode", index), odd);
    EXPECT_EQ(view.ComboSelection("LORA Mode"), 1);
}

TEST(DuiFormView, RemovingAnItemMovesOrClearsTheSelection) {
    struct Case {
        int selected;
        int removed;
        int after;
    };
    // Removing item 2 shifts a selection of 4 down to 3, leaves 1 as it is, and clears a selection
    // of 2 itself. With nothing selected, removing item 0 keeps -1.
    for (const Case& c : {Case{4, 2, 3}, Case{1, 2, 1}, Case{2, 2, -1}, Case{-1, 0, -1}}) {
        // Each case needs a new form, since the removal changes the list the indexes refer to.
        Form form("en");
        rules::DuiFormView view(form.manager);
        ASSERT_TRUE(view.SelectComboItem("ThePPPauthentication", c.selected));
        ASSERT_TRUE(view.RemoveComboItem("ThePPPauthentication", c.removed));
        EXPECT_EQ(view.ComboSelection("ThePPPauthentication"), c.after) << c.selected;
        std::vector<std::string> items;
        for (int i = 0; i < view.ComboCount("ThePPPauthentication"); ++i) {
            items.push_back(view.ComboItemText("ThePPPauthentication", i));
        }
        std::vector<std::string> expected = {"0", "1", "2", "3", "4", "5"};
        expected.erase(expected.begin() + c.removed);
        EXPECT_EQ(items, expected);
        if (c.after >= 0) {
            // Item texts equal their original indexes, so the text identifies the item after a
            // shift: selection 4 becomes index 3 but must still read "4".
            EXPECT_EQ(view.ComboText("ThePPPauthentication"), std::to_string(c.selected))
                << "the same item stays selected";
        }
    }
    Form form("en");
    rules::DuiFormView view(form.manager);
    // Indexes just outside 0 to 5 are refused and the count stays at 6. Unlike in SelectComboItem,
    // -1 has no special meaning here.
    EXPECT_FALSE(view.RemoveComboItem("ThePPPauthentication", 6));
    EXPECT_FALSE(view.RemoveComboItem("ThePPPauthentication", -1));
    EXPECT_EQ(view.ComboCount("ThePPPauthentication"), 6);
}

TEST(DuiFormView, SwitchesKeepTheirStateInTheBackgroundImage) {
    Form form("en");
    rules::DuiFormView view(form.manager);
    const auto image = view.BkImage("Lora2COM");
    ASSERT_TRUE(image.has_value());
    // "able" occurs in both "enable" and "disable", so the check does not depend on which state
    // the skin starts with.
    EXPECT_NE(image->find("able"), std::string::npos) << *image;
    ASSERT_TRUE(view.SetBkImage("Lora2COM", "ch_enable.png"));
    EXPECT_EQ(view.BkImage("Lora2COM"), "ch_enable.png");
    // A missing control gives an empty optional on reading and false on writing.
    EXPECT_FALSE(view.BkImage("NoSuchSwitch").has_value());
    EXPECT_FALSE(view.SetBkImage("NoSuchSwitch", "ch_enable.png"));
}

}  // namespace
