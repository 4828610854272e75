#include "platform/dui/font_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace dui {

// fontconfig's set-up is safe from any thread: had Qt asked first, the losing set-up would be
// dropped, not the font list spoiled.
FontConfigWarmUp::FontConfigWarmUp() : reader_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    Join();
}

void FontConfigWarmUp::Join() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

}  // namespace dui
