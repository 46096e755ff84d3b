/*
 * Compares two images by their mean squared component difference, expressed in decibels.
 */
#include "encode/rgb_image.h"

#include <cmath>
#include <limits>

namespace yafa::encode {

double Psnr(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    // Returning here avoids dividing by zero; a mean error of 1 gives about 48.13 dB.
    if (sum == 0 || a.rgb.empty()) return std::numeric_limits<double>::infinity();
    const double mse = sum / double(a.rgb.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace yafa::encode
