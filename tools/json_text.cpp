/*
 * Builds a quoted JSON string by walking the input one UTF-8 sequence at a time. Utf8Length judges
 * the bytes at the current index, and JsonString replaces, escapes or copies them by its answer,
 * then moves on by the bytes used.
 */
#include "tools/json_text.h"

#include <cstdio>

namespace yafa::tool {
namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is not one (overlong
// forms, surrogates and values past U+10FFFF included).
size_t Utf8Length(const std::string& s, size_t i) {
    // Past the end this yields 0, which is no continuation byte, so a sequence cut off by the end
    // of the string fails without a bounds check.
    const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = byte(i);
    const auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned c1 = byte(i + 1);
        // ED A0 80 would decode to U+D800, the first surrogate, so ED allows a second byte only up
        // to 9F.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return 0;
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned c1 = byte(i + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = Utf8Length(s, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out + "\"";
}

}  // namespace yafa::tool
