/*
 * Checks how page elements of a skin become page controls and how the strip of tab headers is
 * shown, hidden and paged. The callback tests write page files into a temporary folder, make that
 * the resource path and ask CDialogBuilderCallbackEx for a page by element name. The strip tests
 * build a skin from the list MakePageList returns, call LayoutTabStrip with a mode and read back
 * which headers are visible and which page is selected. An entry's index in that list is also its
 * page index in "switch", so the order of the list matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dui/control.h"
#include "platform/dui/dialog_builder.h"
#include "platform/dui/paint_manager.h"
#include "tests/ui/ui_test_support.h"
#include "ui/tab_pages.h"

namespace {

// The file name cannot be derived from the element name: "SerialPort" belongs to "Serial port.xml"
// and "Global_Parameter" to "Global Parameter.xml".
struct PageCase {
    const char* element;
    const char* file;
};

class PageCallbackTest : public testing::TestWithParam<PageCase> {};

TEST_P(PageCallbackTest, ElementNameLoadsItsOwnFile) {
    TempDir dir;
    // The resource path is static and outlasts the test, so each test that loads pages sets it to
    // its own folder first.
    dui::PaintManager::SetResourcePath(dir.Folder());
    const PageCase& page = GetParam();
    WriteFile(dir.File(page.file), R"(<VerticalLayout name="pageroot"/>)");

    CDialogBuilderCallbackEx callback;
    std::unique_ptr<dui::Control> control(callback.CreatePage(page.element));
    ASSERT_NE(control, nullptr);
    // CreatePage's result is held as a plain Control; the cast proves the concrete page class and
    // gives access to FileName().
    auto* built = dynamic_cast<CPageUI*>(control.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->FileName(), page.file);
    ASSERT_EQ(built->GetCount(), 1);
    EXPECT_EQ(built->GetItemAt(0)->GetName(), "pageroot");
}

// "WorkTab" and "workTab" differ only in case and must keep their own files, so the element name
// is matched with its case.
INSTANTIATE_TEST_SUITE_P(
    AllPageClasses, PageCallbackTest,
    testing::Values(PageCase{"ComputerExamine", "ComputerExamine.xml"},
                    PageCase{"WorkTab", "WorkTab.xml"}, PageCase{"Wireless", "Wireless.xml"},
                    PageCase{"ServiceCentre", "Service Centre.xml"},
                    PageCase{"SerialPort", "Serial port.xml"},
                    PageCase{"Global_Parameter", "Global Parameter.xml"},
                    PageCase{"Equipment_Management", "Equipment Management.xml"},
                    PageCase{"LoraTab", "LoraTab.xml"}, PageCase{"workTab", "workTab.xml"}));

TEST(PageCallback, MissingOrInvalidPageFileGivesAnEmptyPage) {
    TempDir dir;
    dui::PaintManager::SetResourcePath(dir.Folder());
    // The tag is never closed, so this file exists but cannot be parsed, while "Misspelt_Page" has
    // no file at all. Both must still give a container with no children, not null.
    WriteFile(dir.File("Wireless.xml"), "<VerticalLayout name=\"broken\"");
    CDialogBuilderCallbackEx callback;
    for (const char* element : {"Wireless", "Misspelt_Page"}) {
        std::unique_ptr<dui::Control> control(callback.CreatePage(element));
        ASSERT_NE(control, nullptr) << element;
        ASSERT_NE(control->AsContainer(), nullptr) << element;
        EXPECT_EQ(control->AsContainer()->GetCount(), 0) << element;
    }
}

TEST(PageCallback, CustomElementsInsideAPageFileAreNotResolved) {
    TempDir dir;
    dui::PaintManager::SetResourcePath(dir.Folder());
    WriteFile(dir.File("WorkTab.xml"),
              R"(<VerticalLayout name="outer"><LoraTab/><Edit name="inner"/></VerticalLayout>)");
    // The nested element's file exists and is valid, so the missing control shows that the element
    // was not resolved, not that its file was absent. Finding "inner", which follows <LoraTab/>,
    // shows that the rest of the page was still built.
    WriteFile(dir.File("LoraTab.xml"), R"(<Edit name="shouldNotAppear"/>)");
    CDialogBuilderCallbackEx callback;
    std::unique_ptr<dui::Control> page(callback.CreatePage("WorkTab"));
    dui::PaintManager manager;
    // The manager takes over the page here, hence release(); keeping it in the unique_ptr as well
    // would delete it twice.
    manager.AttachDialog(page.release());
    EXPECT_NE(manager.FindControl("inner"), nullptr);
    EXPECT_EQ(manager.FindControl("shouldNotAppear"), nullptr);
}

TEST(PageList, ElevenEnabledEntriesInTabOrder) {
    const PageList pages = MakePageList();
    // The spelling counts, "EquimentTab" included, because controls are looked up by these names.
    const char* const expected[] = {"WorkModeTab", "ServerTab", "SerialTab",   "IOTab",
                                    "WirelessTab", "GlobalTab", "EquimentTab", "LoraTab",
                                    "ZigbeeTab",   "GPSTab",    "OperationTab"};
    for (int i = 0; i < PAGE_COUNT; ++i) {
        EXPECT_EQ(pages[i].name, expected[i]);
        EXPECT_TRUE(pages[i].enabled) << i;
    }
}

// The strip of the test skin: eleven headers of 100 px, each holding its option, in a strip
// of `stripWidth`, above the "switch" pages.
class TabStrip : public testing::Test {
protected:
    void Build(int stripWidth) {
        std::string headers;
        std::string pageElements;
        for (const PageEntry& entry : MakePageList()) {
            // Cuts the three letters of "Tab" off the entry name, so header "WorkModeTab" holds
            // option "WorkMode". An entry name without that ending would give a wrong option name.
            const std::string option = entry.name.substr(0, entry.name.size() - 3);
            headers += "<HorizontalLayout name=\"" + entry.name +
                       "\" width=\"100\"><Option name=\"" + option +
                       "\" group=\"tabs\"/></HorizontalLayout>";
            pageElements += "<Container/>";
        }
        // The pages start at index 5, so a test that expects page 0 or 1 proves that the layout
        // selected it.
        const std::string xml =
            "<VerticalLayout><HorizontalLayout name=\"HorizontalLayoutUI6\" width=\"" +
            std::to_string(stripWidth) + "\">" + headers +
            "</HorizontalLayout><TabLayout name=\"switch\" selectedid=\"5\">" + pageElements +
            "</TabLayout></VerticalLayout>";
        dui::DialogBuilder builder;
        manager_.AttachDialog(builder.CreateFromText(xml));
        // A failed ASSERT leaves only Build, not the test that called it.
        ASSERT_NE(manager_.GetRoot(), nullptr);
    }
    // One letter per header: 'v' shown, '-' hidden.
    std::string Shown() const {
        std::string shown;
        for (const PageEntry& entry : pages_) {
            shown += manager_.FindControl(entry.name)->IsVisible() ? 'v' : '-';
        }
        return shown;
    }
    int SelectedPage() const { return manager_.FindControl("switch")->AsTabLayout()->GetCurSel(); }
    bool OptionSelected(const char* name) const {
        return manager_.FindControl(name)->AsOption()->IsSelected();
    }
    // Passes the test's own pages_, so entries disabled there before the call take effect in it.
    void Layout(TabStripMode mode) { LayoutTabStrip(manager_, pages_, static_cast<int>(mode)); }

    dui::PaintManager manager_;
    PageList pages_ = MakePageList();
};

TEST_F(TabStrip, RefreshShowsAllEnabledHeadersAndSelectsTheFirstPage) {
    Build(500);
    // Hidden by hand first, so that the refresh has something to show again.
    manager_.FindControl("GPSTab")->SetVisible(false);
    Layout(TabStripMode::REFRESH);
    EXPECT_EQ(Shown(), "vvvvvvvvvvv");
    EXPECT_EQ(SelectedPage(), 0);
    EXPECT_TRUE(OptionSelected("WorkMode"));
}

TEST_F(TabStrip, ScrollingRightHidesOneHeaderMoreEachTimeAndLeftShowsItAgain) {
    Build(500);
    Layout(TabStripMode::REFRESH);
    // The headers need 1100 px and the strip has 500, so there is more to page to.
    Layout(TabStripMode::SCROLL_RIGHT);
    EXPECT_EQ(Shown(), "-vvvvvvvvvv");
    Layout(TabStripMode::SCROLL_RIGHT);
    EXPECT_EQ(Shown(), "--vvvvvvvvv");
    Layout(TabStripMode::SCROLL_LEFT);
    EXPECT_EQ(Shown(), "-vvvvvvvvvv");
    EXPECT_EQ(SelectedPage(), 0) << "paging never changes the page";
}

TEST_F(TabStrip, ScrollingRightHidesNothingWhenAllHeadersFit) {
    // 1100 is the exact width of eleven headers and must already count as fitting.
    for (int width : {1100, 2000}) {
        Build(width);
        Layout(TabStripMode::REFRESH);
        Layout(TabStripMode::SCROLL_RIGHT);
        EXPECT_EQ(Shown(), "vvvvvvvvvvv") << width;
    }
}

TEST_F(TabStrip, ScrollingLeftWithTheFirstHeaderShownChangesNothing) {
    Build(500);
    Layout(TabStripMode::REFRESH);
    Layout(TabStripMode::SCROLL_LEFT);
    EXPECT_EQ(Shown(), "vvvvvvvvvvv");
}

TEST_F(TabStrip, RefreshWithTheFirstPageDisabledSelectsTheServerPage) {
    Build(500);
    pages_[0].enabled = false;
    Layout(TabStripMode::REFRESH);
    EXPECT_EQ(Shown(), "-vvvvvvvvvv");
    EXPECT_EQ(SelectedPage(), 1);
    EXPECT_TRUE(OptionSelected("Server"));
    EXPECT_FALSE(OptionSelected("WorkMode"));
}

TEST_F(TabStrip, DisabledPagesAreSkippedWhenPaging) {
    Build(500);
    pages_[1].enabled = false;
    pages_[3].enabled = false;
    Layout(TabStripMode::REFRESH);
    EXPECT_EQ(Shown(), "v-v-vvvvvvv");
    // Shown widths of entries 0, 2, 4, 5, 6 reach 500 at entry 6; the walk from entry 7 down
    // passes 500 only at entry 0.
    Layout(TabStripMode::SCROLL_RIGHT);
    EXPECT_EQ(Shown(), "--v-vvvvvvv");
    // Scrolling left skips the disabled entry 1.
    Layout(TabStripMode::SCROLL_LEFT);
    EXPECT_EQ(Shown(), "v-v-vvvvvvv");
}

TEST_F(TabStrip, WithoutTheStripNothingChanges) {
    dui::DialogBuilder builder;
    manager_.AttachDialog(builder.CreateFromText(
        R"(<VerticalLayout><HorizontalLayout name="WorkModeTab" width="100"/></VerticalLayout>)"));
    // With the strip present, this disabled entry would lose its header on a refresh. The header
    // staying visible shows that nothing is done without "HorizontalLayoutUI6".
    pages_[0].enabled = false;
    Layout(TabStripMode::REFRESH);
    EXPECT_TRUE(manager_.FindControl("WorkModeTab")->IsVisible());
}

}  // namespace
