// The text and markup toolkit of the products and the page.
//
// Divisions, in order:
//   Coordinates   tenths of a pixel, as they stand and as differences
//   Markup        XML and HTML escaping of any bytes
//   Dates and positions
//   Codes         a code with the name its table gives it
#include "text/TextKit.h"

#include <charconv>
#include <cmath>

// ---------------------------------------------------------------------------
// Coordinates

unsigned Tenths(double pixels)
{
    // Adding 0.5 before the cast drops the fraction rounds half up: 12.34 pixels give 123.9 and so
    // 123. The cast is undefined for a value outside the range of unsigned, so a caller has to
    // limit the pixels first, as AppendPixels does.
    return static_cast<unsigned>(pixels * 10.0 + 0.5);
}

void AppendTenths(std::string& s, unsigned tenths)
{
    // With a 32-bit unsigned the longest text is 429496729.5, 11 characters, so nothing is cut
    // short. No NUL is written; At() marks the end.
    char text[16];
    TextCursor c(text, text + sizeof text);
    c.PutTenths(tenths);
    s.append(text, c.At());
}

void AppendSignedTenths(std::string& s, int tenths)
{
    char text[16];
    TextCursor c(text, text + sizeof text);
    c.PutSignedTenths(tenths);
    s.append(text, c.At());
}

void AppendPixels(std::string& s, double pixels)
{
    // The test is negated so that NaN, for which > is false, becomes 0 as well.
    if (!(pixels > 0.0)) pixels = 0.0;
    // Infinity ends here too, and the largest product in Tenths, 999990, fits an unsigned.
    if (pixels > 99999.0) pixels = 99999.0;
    AppendTenths(s, Tenths(pixels));
}

// ---------------------------------------------------------------------------
// Markup

size_t Utf8Length(const std::string& text, size_t i)
{
    // Past the end a byte reads as 0, which is no continuation byte, so a sequence cut off by the
    // end of the text fails without a length check.
    auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    auto continues = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
    const unsigned c = byte(i);
    // 0xC0 and 0xC1 could only start overlong forms, so they are left out and fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) return continues(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned c1 = byte(i + 1);
        if (!continues(i + 1) || !continues(i + 2)) return 0;
        if (c == 0xE0 && c1 < 0xA0) return 0;                           // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;                          // surrogates
        if (c == 0xEF && c1 == 0xBF && byte(i + 2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned c1 = byte(i + 1);
        if (!continues(i + 1) || !continues(i + 2) || !continues(i + 3)) return 0;
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;  // overlong, past U+10FFFF
        return 4;
    }
    return 0;
}

void AppendEscaped(std::string& s, const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&#39;";
            break;
        default:
            // Tab, line feed and carriage return are below 0x20 and are replaced as well.
            if (c < 0x20 || c == 0x7F) {
                s += "&#xFFFD;";
            } else if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (const size_t length = Utf8Length(text, i)) {
                s.append(text, i, length);
                // The loop adds the last step: for a sequence of 3 bytes i moves on by 2 here and
                // by 1 there.
                i += length - 1;
            } else {
                // Only this byte is used up, and the next one is judged afresh. A lone 0xE9 is
                // written as the reference to character 233.
                s += "&#";
                AppendUInt(s, c);
                s += ';';
            }
        }
    }
}

std::string XmlEscape(const std::string& text)
{
    std::string s;
    s.reserve(text.size());
    AppendEscaped(s, text);
    return s;
}

// ---------------------------------------------------------------------------
// Dates and positions

void AppendDateTime(std::string& s, int year, int month, int day, int hour, int minute)
{
    // One missing field drops its whole half: without a day, the year and month are not written
    // either.
    const bool date = year >= 0 && month >= 0 && day >= 0;
    const bool time = hour >= 0 && minute >= 0;
    if (date) {
        AppendDate(s, year, month, day);
    } else {
        s += "date missing";
    }
    if (time) {
        s += ' ';
        AppendPadded(s, hour, 2);
        s += ':';
        AppendPadded(s, minute, 2);
        s += " UTC";
    } else {
        s += date ? ", time missing" : " and time missing";
    }
}

std::string DateTimeText(int year, int month, int day, int hour, int minute)
{
    std::string s;
    AppendDateTime(s, year, month, day, hour, minute);
    return s;
}

void AppendPosition(std::string& s, double lat, double lon)
{
    // The letter carries the sign, so the number goes without it: -12.3456 is written as 12.3456
    // and S. Zero counts as N or E. The bytes C2 B0 are the degree sign in UTF-8.
    AppendFixed(s, std::fabs(lat), 4);
    s += lat < 0 ? "\xC2\xB0 S, " : "\xC2\xB0 N, ";
    AppendFixed(s, std::fabs(lon), 4);
    s += lon < 0 ? "\xC2\xB0 W" : "\xC2\xB0 E";
}

std::string PositionText(double lat, double lon)
{
    std::string s;
    AppendPosition(s, lat, lon);
    return s;
}

// ---------------------------------------------------------------------------
// Codes

std::string CodeText(const std::optional<int>& code, const std::optional<std::string>& name)
{
    // Without a code the name is ignored, even when there is one.
    if (!code) return std::string();
    if (!name) return "code " + IntText(*code);
    return *name + " (" + IntText(*code) + ")";
}
