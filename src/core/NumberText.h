// Numbers as text, written from integers (real numbers rounded first, half
// away from zero, with exact functions of the C library only), so that every
// build writes the same bytes: the zero-padded groups of the NODC and BATHY
// texts, dates, and the numbers of every product.
#ifndef QUORVEX_NUMBERTEXT_H
#define QUORVEX_NUMBERTEXT_H

#include <string>

void AppendUInt(std::string& s, unsigned long long v);
void AppendInt(std::string& s, long long v);
std::string IntText(long long v);

// v with at least `digits` digits, zeros in front and the sign before
// them, as printf's "%.*lld" writes it: "0005", "-05", "12345".
void AppendPadded(std::string& s, long long v, int digits);

// "2026-12-14": the year in four digits at least, month and day in two.
void AppendDate(std::string& s, int year, int month, int day);

// v with `decimals` (0 to 5) decimals, rounded half away from zero.
void AppendFixed(std::string& s, double v, int decimals);
std::string Fixed(double v, int decimals);

// "1 sample", "2 samples".
void AppendPlural(std::string& s, long long n, const char* one, const char* many);
std::string Plural(long long n, const char* one, const char* many);

#endif
