#pragma once

// Loads a generated skin folder the way the program does: skin.xml with a page callback that
// maps the page elements to their files, into a paint manager. Plus small tree helpers.

#include "platform/dui/dui.h"

#include <memory>
#include <string>
#include <vector>

namespace skintest {

struct Language {
    std::string id;      // "en" or "zh"
    std::string folder;  // the folder name under <program>/skin
    std::string Catalogue() const;
    std::string Path() const;
};

const std::vector<Language>& Languages();

class LoadedSkin {
public:
    explicit LoadedSkin(const Language& language);
    ~LoadedSkin();

    dui::PaintManager& Manager() { return *manager_; }
    dui::Control* Find(const std::string& name) const { return manager_->FindControl(name); }
    dui::TabLayout* Pages() const;
    // The page index of "switch" that holds the control, or -1.
    int PageOf(const dui::Control* control) const;
    // Shows the window (offscreen) so that the layout gives every control its geometry.
    void Show();
    // Resizes the shown window; the skin's own size when `width` or `height` is 0.
    void Resize(int width, int height);
    void SelectPage(int page);
    const Language& SkinLanguage() const { return language_; }

private:
    Language language_;
    std::unique_ptr<dui::PaintManager> manager_;
    std::unique_ptr<dui::HostWindow> window_;
};

// Builds each language's skin once for the whole run.
LoadedSkin& Skin(const std::string& languageId);
// Deletes the loaded skins; called before the application object goes.
void ReleaseSkins();

bool IsDescendant(const dui::Control* control, const dui::Control* ancestor);
// The control and everything below it, depth first in child order.
std::vector<dui::Control*> Tree(dui::Control* root);
// Visible itself and through every container up to (and including) `top`.
bool ShownWithin(const dui::Control* control, const dui::Control* top);
std::vector<std::string> Items(const dui::Control* combo);
std::string CatalogueText(const Language& language, const std::string& section,
                          const std::string& key);

}  // namespace skintest
