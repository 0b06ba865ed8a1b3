/*
 * Appends converted text to the caller's string, leaving what it already holds in place. Both
 * Windows-1252 converters take each byte through the same table lookup and differ only in the
 * encoding they emit; the UTF-8 decoder puts U+FFFD for a sequence it rejects and reads on. No
 * state is kept between calls.
 */
#include "Codifica.h"

namespace xls {

namespace {

// 0x80..0x9F of Windows-1252; the five bytes it leaves undefined keep their own value.
constexpr char16_t kAlto[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80..0x9F a byte equals its code point: 0xE8 stays U+00E8, while 0x80 becomes U+20AC.
inline char16_t Carattere(unsigned char c) {
    return c >= 0x80 && c < 0xA0 ? kAlto[c - 0x80] : char16_t(c);
}

} // namespace

void Win1252ToUtf16(const char* s, size_t n, std::u16string& out) {
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i)
        out.push_back(Carattere(static_cast<unsigned char>(s[i])));
}

void Win1252ToUtf8(const char* s, size_t n, std::string& out) {
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = Carattere(static_cast<unsigned char>(s[i]));
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // Three bytes are the longest form needed, since a char16_t from the table is a whole
            // character: 0x20AC gives E2 82 AC.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void Utf8ToUtf16(const char* s, size_t n, std::u16string& out) {
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // -1 marks a byte that cannot start a sequence: a continuation byte 0x80..0xBF, or 0xC0
        // and 0xC1, which could only begin overlong forms.
        int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + size_t(k) >= n) {
                ok = false;
                break;
            }
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Well-formed bytes can still spell a forbidden value: E0 80 80 is an overlong zero, ED A0
        // 80 the surrogate 0xD800.
        if (ok && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
                   (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        if (!ok) {
            // Only one byte is given up, so a valid character right after it is still read; a text
            // cut off after E2 82 gives two U+FFFD.
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which
            // gives D83D DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += size_t(extra) + 1;
    }
}

} // namespace xls
