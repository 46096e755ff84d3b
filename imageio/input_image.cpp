// What every image reader shares: the size the plug-in accepts, and pixels
// composed over the background.
#include "container/yafa_anim.h"
#include "imageio/image_readers.h"

namespace yafa::imageio {

std::string SizeProblem(const std::string& what, uint64_t width, uint64_t height) {
    if (width <= 65535 && height <= 65535 && width * height * 4 <= kHandleBudget) return "";
    return what + " is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the plug-in accepts (at most 65535 a side and " +
           std::to_string(kHandleBudget / 4) + " pixels)";
}

void ComposeOver(const uint8_t* rgba, const uint8_t* background, uint8_t* rgb) {
    const unsigned alpha = rgba[3];
    for (int c = 0; c < 3; ++c) rgb[c] = uint8_t((rgba[c] * alpha + background[c] * (255 - alpha) + 127) / 255);
}

}  // namespace yafa::imageio
