#pragma once

// Whether the skin the window was built from is this program's, whole: the window and the
// batch commands refuse a damaged one (status 5) instead of running with fields missing.
//
// Threads: window thread, after the window has been created.

#include <optional>
#include <string>

class CM3Q27FrameWnd;

struct SkinDamage {
    // The damaged file (or, when no page can be blamed, the skin folder).
    std::string file;
    bool folder = false;
    // What is wrong with it: "no window can be built from it", "it has no "quit" control",
    // "the field "Access Point Name" is missing from it".
    std::string what;
};

// The first fault of the skin in `skinFolder` that `frame` was created from: no window, a
// control every step needs, or the field of a parameter (a page file cut short builds an empty
// page). Nothing when the skin is whole.
[[nodiscard]] std::optional<SkinDamage> FindSkinDamage(CM3Q27FrameWnd& frame,
                                                       const std::string& skinFolder);
