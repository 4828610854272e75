#pragma once

// The tab pages as the form rules see them: the name of each page's tab button and whether the
// page takes part in writing. The main window keeps the page list; the rules reach it only
// through this interface, so they do not depend on the window's own types.
//
// Threads: window thread only.

#include <cstddef>
#include <iterator>
#include <string>

namespace rules {

class PageFlags {
public:
    virtual ~PageFlags() = default;
    // The name of page `page`'s tab button ("ServerTab" for page 1); "" for a page that does
    // not exist.
    [[nodiscard]] virtual std::string TabName(int page) const = 0;
    [[nodiscard]] virtual bool IsPageEnabled(int page) const = 0;
    // A page that does not exist is ignored.
    virtual void SetPageEnabled(int page, bool enabled) = 0;
};

// PageFlags over any indexable list whose entries have `name` and `enabled`, such as the main
// window's page list. The list must outlive the adapter.
template <class List>
class PageListFlags : public PageFlags {
public:
    explicit PageListFlags(List& pages) : pages_(pages) {}

    std::string TabName(int page) const override {
        return Valid(page) ? std::string(pages_[Index(page)].name) : std::string();
    }
    bool IsPageEnabled(int page) const override {
        return Valid(page) && pages_[Index(page)].enabled;
    }
    void SetPageEnabled(int page, bool enabled) override {
        if (Valid(page)) {
            pages_[Index(page)].enabled = enabled;
        }
    }

private:
    bool Valid(int page) const { return page >= 0 && Index(page) < std::size(pages_); }
    static std::size_t Index(int page) { return static_cast<std::size_t>(page); }

    List& pages_;
};

}  // namespace rules
