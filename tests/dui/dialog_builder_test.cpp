/*
 * Feeds skins to DialogBuilder, from files or directly as text, and checks the control tree that
 * comes out. Window is not a control itself: its attributes go to the manager passed in, and the
 * single element inside it becomes the root. Elements the builder does not know are offered to a
 * callback, broken input gives a null root, and bad attribute values leave the defaults. A root
 * attached to manager_ can then be searched by name, while one built without a parent or manager
 * belongs to the caller.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "platform/dui/dui.h"
#include "tests/dui/skin_fixture.h"

namespace dui::test {
namespace {

class DialogBuilderTest : public SkinTest {};

// Stands in for the program's page classes: a container that fills itself from its own file.
class PageCallback : public IDialogBuilderCallback {
public:
    // Element names in the order they were asked for, including those answered with null.
    std::vector<std::string> asked;
    // Returns a new container that the builder places in the tree, or null to have the element
    // left out.
    Control* CreateControl(const std::string& elementName) override {
        asked.push_back(elementName);
        if (elementName == "Nothing") {
            return nullptr;
        }
        auto* page = new Container();
        // The inner builder gets no callback, so unknown elements in the page's file would be
        // skipped. If the file gives no root, the page stays empty but is still returned.
        if (Control* content = DialogBuilder().Create(elementName + ".xml")) {
            page->Add(content);
        }
        return page;
    }
};

TEST_F(DialogBuilderTest, BuildsTheNestedTreeWithItsAttributes) {
    WriteFile("skin.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="900,640" mininfo="700,500" caption="0,0,0,40">
  <VerticalLayout name="root">
    <HorizontalLayout name="row" height="25">
      <Label name="label" text="端口" width="120"/>
      <Edit name="field" text="COM1" tooltip="the port"/>
    </HorizontalLayout>
    <GroupBox name="group" text="Server" height="85" visible="false"/>
    <Combo name="combo" items="a|b">
      <Item text="c"/>
    </Combo>
    <TabLayout name="switch" selectedid="1">
      <Container name="page0"/>
      <Container name="page1"/>
    </TabLayout>
    <RichEdit name="richedit" readonly="true" maxchar="500"/>
    <Button name="btn" text="Save &amp; go" enabled="false"/>
  </VerticalLayout>
</Window>)");
    Control* root = Attach("skin.xml");
    ASSERT_NE(root, nullptr);
    // The root is the layout inside Window, not Window itself.
    EXPECT_EQ(root->GetName(), "root");
    EXPECT_EQ(root->GetClass(), "VerticalLayoutUI");
    // Counts direct children only: row, group, combo, switch, richedit and btn. The combo's Item
    // elements become list entries rather than controls.
    ASSERT_EQ(root->AsContainer()->GetCount(), 6);

    auto* row = Find<HorizontalLayout>("row");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetParent(), root);
    EXPECT_EQ(row->GetFixedHeight(), 25);
    ASSERT_EQ(row->GetCount(), 2);
    EXPECT_EQ(row->GetItemAt(0)->GetClass(), "LabelUI");
    EXPECT_EQ(row->GetItemAt(0)->GetText(), "端口");
    EXPECT_EQ(row->GetItemAt(0)->GetFixedWidth(), 120);
    EXPECT_EQ(row->GetItemAt(1)->GetClass(), "EditUI");
    EXPECT_EQ(row->GetItemAt(1)->GetText(), "COM1");
    EXPECT_EQ(row->GetItemAt(1)->GetToolTip(), "the port");

    auto* group = Find<GroupBox>("group");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetText(), "Server");
    EXPECT_EQ(group->GetFixedHeight(), 85);
    EXPECT_FALSE(group->IsVisible());

    auto* combo = Find<Combo>("combo");
    ASSERT_NE(combo, nullptr);
    // The two entries of the items attribute come first, then the Item child. Filling the list
    // selects nothing.
    ASSERT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetItemText(0), "a");
    EXPECT_EQ(combo->GetItemText(1), "b");
    EXPECT_EQ(combo->GetItemText(2), "c");
    EXPECT_EQ(combo->GetCurSel(), -1);

    auto* tabs = Find<TabLayout>("switch");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetCount(), 2);
    // The attribute is read from the opening tag, ahead of the pages, but has to take effect once
    // the second page is there.
    EXPECT_EQ(tabs->GetCurSel(), 1);

    auto* log = Find<RichEdit>("richedit");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->IsReadOnly());
    EXPECT_EQ(log->GetLimitText(), 500);

    auto* button = Find<Button>("btn");
    ASSERT_NE(button, nullptr);
    // The XML entity is decoded before the text reaches the button.
    EXPECT_EQ(button->GetText(), "Save & go");
    EXPECT_FALSE(button->IsEnabled());

    // The four numbers are left, top, right and bottom in that order, so 40 ends up as the bottom.
    const Rect caption = manager_.GetCaptionRect();
    EXPECT_EQ(caption.left, 0);
    EXPECT_EQ(caption.top, 0);
    EXPECT_EQ(caption.right, 0);
    EXPECT_EQ(caption.bottom, 40);
    EXPECT_EQ(manager_.GetInitSize().width, 900);
    EXPECT_EQ(manager_.GetInitSize().height, 640);
    EXPECT_EQ(manager_.GetMinInfo().width, 700);
    EXPECT_EQ(manager_.GetMinInfo().height, 500);
}

TEST_F(DialogBuilderTest, AsksTheCallbackForUnknownElementsAndInsertsWhatItReturns) {
    // Named after the element, because PageCallback adds ".xml" to the element name to find its
    // content.
    WriteFile("LoraTab.xml", R"(<VerticalLayout><Edit name="LORA Rate"/></VerticalLayout>)");
    WriteFile("skin.xml", R"(<Window><TabLayout name="switch">
        <Container name="first"/>
        <LoraTab name="lorapage" height="300"><Button name="ignored"/></LoraTab>
        <Nothing name="skipped"/>
        <Container name="last"/>
      </TabLayout></Window>)");
    PageCallback callback;
    ASSERT_NE(Attach("skin.xml", &callback), nullptr);

    // Known elements such as Container are built without asking.
    EXPECT_EQ(callback.asked, (std::vector<std::string>{"LoraTab", "Nothing"}));
    auto* tabs = Find<TabLayout>("switch");
    ASSERT_NE(tabs, nullptr);
    // Of the four elements in the skin, "Nothing" got a null answer and leaves no gap, so "last"
    // moves to index 2.
    ASSERT_EQ(tabs->GetCount(), 3);
    EXPECT_EQ(tabs->GetItemAt(0)->GetName(), "first");
    // The callback set neither name nor height; the builder applies the element's attributes to
    // the control it got back.
    EXPECT_EQ(tabs->GetItemAt(1)->GetName(), "lorapage");
    EXPECT_EQ(tabs->GetItemAt(1)->GetFixedHeight(), 300);
    EXPECT_EQ(tabs->GetItemAt(2)->GetName(), "last");
    // The page's own file is part of the tree; the unknown element's children are not.
    Control* rate = manager_.FindControl("LORA Rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->GetClass(), "EditUI");
    EXPECT_EQ(manager_.FindControl("ignored"), nullptr);
    EXPECT_EQ(manager_.FindControl("skipped"), nullptr);
}

TEST_F(DialogBuilderTest, SkipsUnknownElementsWithoutACallback) {
    WriteFile("page.xml",
              R"(<VerticalLayout><WorkTab name="w"/><Label name="after"/></VerticalLayout>)");
    Control* root = DialogBuilder().Create("page.xml");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->AsContainer()->GetCount(), 1);
    EXPECT_EQ(root->AsContainer()->GetItemAt(0)->GetName(), "after");
    // Neither a parent nor a manager took the tree over, so the test has to delete it.
    delete root;
}

// A skin is accepted whole or not at all. A failure must leave no trace in the parent or the
// manager, even when the error comes after a root has already been read, as in "broken after
// root".
TEST_F(DialogBuilderTest, GivesNoRootForMissingOrBrokenFiles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not xml", "\x80\x81 hello"},
        {"unclosed", "<Window><VerticalLayout><Button name=\"a\"></VerticalLayout></Window>"},
        {"bad attribute", "<VerticalLayout name=\"a></VerticalLayout>"},
        {"trailing garbage", "<VerticalLayout/><Label/>"},
        {"window without root", "<Window caption=\"0,0,0,40\"></Window>"},
        {"broken after root", "<Window><VerticalLayout/><Label></Window>"},
        {"only a declaration", "<?xml version=\"1.0\"?>"},
    };
    // Shared by the cases, so a control left behind by one of them would show in the count.
    Container parent;
    for (const auto& [what, bytes] : cases) {
        WriteFile("broken.xml", bytes);
        EXPECT_EQ(DialogBuilder().Create("broken.xml", nullptr, &manager_, &parent), nullptr)
            << what;
        EXPECT_EQ(parent.GetCount(), 0) << what;
    }
    EXPECT_EQ(DialogBuilder().Create("no such file.xml", nullptr, &manager_, &parent), nullptr);
    EXPECT_EQ(DialogBuilder().Create("", nullptr, &manager_, &parent), nullptr);
    // One of the broken skins carries a caption with a bottom of 40; it must not have reached the
    // manager.
    EXPECT_EQ(manager_.GetCaptionRect().bottom, 0);
}

// The text is well formed, with 200 opening and 200 closing tags, so depth is the one reason to
// refuse it. A limit keeps a recursive reader from exhausting the stack.
TEST_F(DialogBuilderTest, RefusesNestingDeeperThanAnySkin) {
    std::string deep;
    for (int i = 0; i < 200; ++i) {
        deep += "<Container>";
    }
    for (int i = 0; i < 200; ++i) {
        deep += "</Container>";
    }
    EXPECT_EQ(DialogBuilder().CreateFromText(deep), nullptr);
}

TEST_F(DialogBuilderTest, AddsTheRootToTheGivenParent) {
    WriteFile("page.xml", R"(<HorizontalLayout name="inner"/>)");
    Container parent;
    // The parent owns the returned root and deletes it, so the test must not.
    Control* root = DialogBuilder().Create("page.xml", nullptr, nullptr, &parent);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetParent(), &parent);
    EXPECT_EQ(parent.GetItemAt(0), root);
}

// A bad value costs just its own attribute, and the control is still built. Lists of numbers count
// as a whole: the "x" voids the entire caption, and the -1 in mininfo also discards the valid 300.
TEST_F(DialogBuilderTest, ToleratesBadAttributeValues) {
    Control* root =
        DialogBuilder().CreateFromText(R"(<Window caption="0,0,x,40" size="big" mininfo="-1,300">
        <VerticalLayout padding="1,2" childpadding="-3">
          <Label name="l" height="abc" width="-5" visible="maybe" font="huge" textcolor="nocolor"/>
          <Combo name="c" select="7" items="x"/>
          <Option name="o" selected="perhaps"/>
        </VerticalLayout></Window>)",
                                       nullptr, &manager_);
    ASSERT_NE(root, nullptr);
    manager_.AttachDialog(root);
    auto* label = Find<Label>("l");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetFixedHeight(), 0);
    EXPECT_EQ(label->GetFixedWidth(), 0);
    // "maybe" is no truth value, so the default remains: visible here, and not selected for the
    // option below.
    EXPECT_TRUE(label->IsVisible());
    // Index 7 does not exist in a list of one item, so nothing is selected.
    EXPECT_EQ(Find<Combo>("c")->GetCurSel(), -1);
    EXPECT_FALSE(Find<Option>("o")->IsSelected());
    EXPECT_EQ(manager_.GetCaptionRect().bottom, 0);
    EXPECT_EQ(manager_.GetInitSize().width, 0);
    EXPECT_EQ(manager_.GetMinInfo().width, 0);
    EXPECT_EQ(manager_.GetMinInfo().height, 0);
}

TEST_F(DialogBuilderTest, SelectsWhatTheSkinSelects) {
    Control* root = DialogBuilder().CreateFromText(R"(<HorizontalLayout>
        <Option name="a" group="tabs" selected="true"/>
        <Option name="b" group="tabs" selected="true"/>
        <Option name="free" selected="true"/>
        <Combo name="c" select="1"><Item text="x"/><Item text="y"/></Combo>
      </HorizontalLayout>)");
    ASSERT_NE(root, nullptr);
    manager_.AttachDialog(root);
    // Options "a" and "b" share a group, where one at most is selected, and the later one wins.
    // "free" names no group and is left alone.
    EXPECT_FALSE(Find<Option>("a")->IsSelected());
    EXPECT_TRUE(Find<Option>("b")->IsSelected());
    EXPECT_TRUE(Find<Option>("free")->IsSelected());
    // The index is given on the Combo element before its items are read, so it has to be applied
    // after them.
    EXPECT_EQ(Find<Combo>("c")->GetCurSel(), 1);
    EXPECT_EQ(Find<Combo>("c")->GetText(), "y");
}

TEST_F(DialogBuilderTest, KeepsTheImageDescriptionAndShowsTheImageWhenItExists) {
    // Only this image exists; "ch_disable.png" is missing on purpose.
    WriteImage("ch_enable.png");
    Control* root = DialogBuilder().CreateFromText(R"(<HorizontalLayout>
        <Button name="there" bkimage="ch_enable.png"/>
        <Button name="missing" bkimage="file='ch_disable.png' corner='2,2,2,2'"/>
      </HorizontalLayout>)");
    ASSERT_NE(root, nullptr);
    manager_.AttachDialog(root);
    auto* there = Find<Button>("there");
    auto* missing = Find<Button>("missing");
    EXPECT_EQ(there->GetBkImage(), "ch_enable.png");
    EXPECT_TRUE(there->IsBkImageShown());
    // The description comes back exactly as written, with its quotes and corner values, whether or
    // not the file in it could be loaded.
    EXPECT_EQ(missing->GetBkImage(), "file='ch_disable.png' corner='2,2,2,2'");
    EXPECT_FALSE(missing->IsBkImageShown());

    // The channel switch flips its description; the file it names now exists.
    missing->SetBkImage("file='ch_enable.png' corner='2,2,2,2'");
    EXPECT_EQ(missing->GetBkImage(), "file='ch_enable.png' corner='2,2,2,2'");
    EXPECT_TRUE(missing->IsBkImageShown());
    // Switching to a missing file must also take away the image shown until now, or the button
    // would display a state its description no longer names.
    there->SetBkImage("ch_disable.png");
    EXPECT_EQ(there->GetBkImage(), "ch_disable.png");
    EXPECT_FALSE(there->IsBkImageShown());
}

}  // namespace
}  // namespace dui::test
