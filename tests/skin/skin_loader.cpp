/*
 * Loads a skin into a control tree, hosts it in a window on demand and offers helpers that walk
 * the tree. The tree can be searched without a window; Show() makes one on first use, and Resize()
 * and SelectPage() call it themselves, so tests may start with either. Skin() keeps one LoadedSkin
 * per language for tests to share, until ReleaseSkins() destroys them.
 */
#include "tests/skin/skin_loader.h"

#include "platform/ini_file.h"
#include "tests/support/program_folder.h"
#include "tools/skin-preview/skin_pages.h"

#include <QApplication>

#include <map>

namespace skintest {

std::string Language::Path() const {
    return m3qtest::ProgramDir() + "/skin/" + folder;
}

std::string Language::Catalogue() const {
    return Path() + "/Language.ini";
}

const std::vector<Language>& Languages() {
    static const std::vector<Language> LANGUAGES = {{"en", "M3Q27conifgENRes"},
                                                    {"zh", "M3Q27conifgRes"}};
    return LANGUAGES;
}

// If BuildSkin returns null, nothing is attached and no error is raised here, so a test has to
// check what it looks up.
LoadedSkin::LoadedSkin(const Language& language)
    : language_(language), manager_(std::make_unique<dui::PaintManager>()) {
    if (dui::Control* root = skinpages::BuildSkin(language.Path(), *manager_)) {
        manager_->AttachDialog(root);
    }
}

// The window was built on the manager and so has to go first.
LoadedSkin::~LoadedSkin() {
    window_.reset();
    manager_.reset();
}

dui::TabLayout* LoadedSkin::Pages() const {
    dui::Control* tabs = Find("switch");
    return tabs != nullptr ? tabs->AsTabLayout() : nullptr;
}

// Climbs to the ancestor that is a direct child of the tab layout and gives its index; null, or a
// control outside the pages, gives -1.
int LoadedSkin::PageOf(const dui::Control* control) const {
    dui::TabLayout* pages = Pages();
    if (pages == nullptr) {
        return -1;
    }
    for (const dui::Control* c = control; c != nullptr; c = c->GetParent()) {
        if (c->GetParent() == pages) {
            return pages->GetItemIndex(c);
        }
    }
    return -1;
}

void LoadedSkin::Show() {
    if (!window_) {
        window_ = std::make_unique<dui::HostWindow>(*manager_);
        window_->Show();
    }
    QApplication::processEvents();
}

// A width or height of 0 or less stands for the skin's initial one: Resize(800, 0) gives 800 by
// the initial height.
void LoadedSkin::Resize(int width, int height) {
    Show();
    const dui::Size size = manager_->GetInitSize();
    window_->Resize(width > 0 ? width : size.width, height > 0 ? height : size.height);
    QApplication::processEvents();
}

void LoadedSkin::SelectPage(int page) {
    Show();
    if (dui::TabLayout* pages = Pages()) {
        pages->SelectItem(page);
    }
    QApplication::processEvents();
}

namespace {
// Widgets must go before the application object does.
std::map<std::string, std::unique_ptr<LoadedSkin>>& LoadedSkins() {
    static std::map<std::string, std::unique_ptr<LoadedSkin>> skins;
    return skins;
}
}  // namespace

// References got from Skin() are dead after this; the next call builds a new skin.
void ReleaseSkins() {
    LoadedSkins().clear();
}

// Builds the skin on first use. languageId has to be the id of an entry in Languages().
LoadedSkin& Skin(const std::string& languageId) {
    auto& skin = LoadedSkins()[languageId];
    if (!skin) {
        for (const Language& language : Languages()) {
            if (language.id == languageId) {
                skin = std::make_unique<LoadedSkin>(language);
            }
        }
    }
    return *skin;
}

// A control counts as its own descendant.
bool IsDescendant(const dui::Control* control, const dui::Control* ancestor) {
    for (const dui::Control* c = control; c != nullptr; c = c->GetParent()) {
        if (c == ancestor) {
            return true;
        }
    }
    return false;
}

// Lists a parent before its children, in item order; null gives an empty list.
std::vector<dui::Control*> Tree(dui::Control* root) {
    std::vector<dui::Control*> all;
    if (root == nullptr) {
        return all;
    }
    all.push_back(root);
    if (dui::Container* container = root->AsContainer()) {
        for (int i = 0; i < container->GetCount(); ++i) {
            const auto below = Tree(container->GetItemAt(i));
            all.insert(all.end(), below.begin(), below.end());
        }
    }
    return all;
}

// Each control on the way up to top, top included, has to be visible; what lies above top does not
// matter, and a top that is not an ancestor gives false.
bool ShownWithin(const dui::Control* control, const dui::Control* top) {
    for (const dui::Control* c = control; c != nullptr; c = c->GetParent()) {
        if (!c->IsVisible()) {
            return false;
        }
        if (c == top) {
            return true;
        }
    }
    return false;
}

// The cast only serves to call AsCombo(); a control that is not a combo gives an empty list.
std::vector<std::string> Items(const dui::Control* combo) {
    std::vector<std::string> items;
    if (const dui::Combo* c = const_cast<dui::Control*>(combo)->AsCombo()) {
        for (int i = 0; i < c->GetCount(); ++i) {
            items.push_back(c->GetItemText(i));
        }
    }
    return items;
}

std::string CatalogueText(const Language& language, const std::string& section,
                          const std::string& key) {
    // The program reads catalogue texts into 200-byte buffers.
    return ReadProfileString(language.Catalogue(), section, key, "", 200);
}

}  // namespace skintest
