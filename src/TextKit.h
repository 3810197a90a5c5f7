// The text and markup toolkit of the plots and the page of drops: numbers,
// coordinates in tenths of a pixel, XML and HTML escaping, dates and
// positions. Every writer appends to a std::string, so none can write past
// the text it returns.
//
// Numbers are written from integers (real numbers rounded first, half away
// from zero, with exact functions of the C library only), so that every
// build writes the same bytes.
#ifndef QUORVEX_TEXTKIT_H
#define QUORVEX_TEXTKIT_H

#include <string>

// ---------------------------------------------------------------------------
// Numbers

void AppendUInt(std::string& s, unsigned long long v);
void AppendInt(std::string& s, long long v);
std::string IntText(long long v);

// v with at least `width` digits, zeros in front.
void AppendPadded(std::string& s, unsigned long long v, int width);

// v with `decimals` (0 to 5) decimals, rounded half away from zero.
void AppendFixed(std::string& s, double v, int decimals);
std::string Fixed(double v, int decimals);

// "1 sample", "2 samples".
void AppendPlural(std::string& s, long long n, const char* one, const char* many);
std::string Plural(long long n, const char* one, const char* many);

// ---------------------------------------------------------------------------
// Coordinates, written to a tenth of a pixel

// A coordinate of at least 0 pixels in tenths, rounded half up.
unsigned Tenths(double pixels);

// A coordinate given in tenths: "12.3", or "12" when whole.
void AppendTenths(std::string& s, unsigned tenths);

// A difference of coordinates given in tenths, as short as it goes: "0",
// ".3", "-.3", "1.2", "-12".
void AppendSignedTenths(std::string& s, int tenths);

// A coordinate in pixels to a tenth; one below 0 is written as 0 and one
// above 99999 as 99999.
void AppendPixels(std::string& s, double pixels);

// ---------------------------------------------------------------------------
// Markup

// Text for XML and HTML, appended to s: markup characters as references,
// well-formed UTF-8 as it is, control bytes as U+FFFD and any other byte
// read as Latin-1, so that any call sign or ship name gives a well-formed
// document.
void AppendEscaped(std::string& s, const std::string& text);
std::string XmlEscape(const std::string& text);

// ---------------------------------------------------------------------------
// Dates and positions

// "2026-12-14 16:45 UTC"; a field below 0 is missing, and the text says
// what is: "2026-12-14, time missing", "date missing 16:45 UTC" and "date
// and time missing".
void AppendDateTime(std::string& s, int year, int month, int day, int hour, int minute);
std::string DateTimeText(int year, int month, int day, int hour, int minute);

// "12.3456° S, 45.6789° E" from degrees north and east.
void AppendPosition(std::string& s, double lat, double lon);
std::string PositionText(double lat, double lon);

#endif
