// Numbers as text.
#include "core/NumberText.h"

#include <charconv>
#include <cmath>

// Turns integers and rounded reals into text appended to a caller's string. Everything ends in
// integer digits: reals are scaled and rounded to an integer first, and dates and fractions go
// through the zero-padding routine. The functions that return a string wrap the appending ones.
void AppendUInt(std::string& s, unsigned long long v)
{
    char digits[24];  // 2^64 has 20 digits; to_chars checks the room anyway
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
    s.append(digits, r.ptr);
}

void AppendInt(std::string& s, long long v)
{
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
    s.append(digits, r.ptr);
}

std::string IntText(long long v)
{
    std::string s;
    AppendInt(s, v);
    return s;
}

void AppendPadded(std::string& s, long long v, int digits)
{
    // Filled from the back; the padding loop stops one place short of the front, so the minus sign
    // has room however large the requested width.
    char field[48];
    char* const end = field + sizeof field;
    char* p = end;
    // Negating in unsigned arithmetic also covers the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    while (end - p < digits && p > field + 1) *--p = '0';
    if (v < 0) *--p = '-';
    s.append(p, end);
}

void AppendDate(std::string& s, int year, int month, int day)
{
    AppendPadded(s, year, 4);
    s += '-';
    AppendPadded(s, month, 2);
    s += '-';
    AppendPadded(s, day, 2);
}

void AppendFixed(std::string& s, double v, int decimals)
{
    static const long long kScale[] = {1, 10, 100, 1000, 10000, 100000};
    // Rounding happens on the scaled value: -1.25 with one decimal gives -12.5, then -13, written
    // "-1.3". A negative value that rounds to zero gets no sign.
    const long long n = llround(v * static_cast<double>(kScale[decimals]));
    if (n < 0) s += '-';
    const unsigned long long size = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    const unsigned long long scale = static_cast<unsigned long long>(kScale[decimals]);
    AppendUInt(s, size / scale);
    if (decimals > 0) {
        s += '.';
        // The remainder needs its leading zeros: 105 at scale 100 leaves 5, written as "05".
        AppendPadded(s, static_cast<long long>(size % scale), decimals);
    }
}

std::string Fixed(double v, int decimals)
{
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

void AppendPlural(std::string& s, long long n, const char* one, const char* many)
{
    AppendInt(s, n);
    s += ' ';
    s += n == 1 ? one : many;
}

std::string Plural(long long n, const char* one, const char* many)
{
    std::string s;
    AppendPlural(s, n, one, many);
    return s;
}
