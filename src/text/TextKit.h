// The text and markup toolkit of the products and the page: the core's number
// writers, and for the plots and the page of drops coordinates in tenths of
// a pixel, XML and HTML escaping, dates and positions. Every writer appends
// to a std::string, or writes through a TextCursor, which checks every
// character against the end of its place, so none can write past the text
// it gives.
#ifndef QUORVEX_TEXTKIT_H
#define QUORVEX_TEXTKIT_H

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "core/NumberText.h"

// ---------------------------------------------------------------------------
// Coordinates, written to a tenth of a pixel

// A coordinate of at least 0 pixels in tenths, rounded half up.
unsigned Tenths(double pixels);

// The place where a short text is written: characters go at a cursor that
// moves on, each checked against the end of the place. The text is cut
// short at the first character or number that does not fit.
class TextCursor {
public:
    TextCursor(char* begin, char* end) : at_(begin), end_(end) {}

    void Put(char c)
    {
        if (at_ != end_) *at_++ = c;
    }
    void PutUInt(unsigned v)
    {
        const std::to_chars_result r = std::to_chars(at_, end_, v);
        if (r.ec == std::errc())
            at_ = r.ptr;
        else
            end_ = at_;  // nothing more fits
    }
    // A coordinate given in tenths: "12.3", or "12" when whole.
    void PutTenths(unsigned tenths)
    {
        PutUInt(tenths / 10);
        if (tenths % 10) {
            Put('.');
            Put(static_cast<char>('0' + tenths % 10));
        }
    }
    // A difference of coordinates given in tenths, as short as it goes:
    // "0", ".3", "-.3", "1.2", "-12".
    void PutSignedTenths(int tenths)
    {
        if (tenths < 0) Put('-');
        const unsigned size = tenths < 0 ? 0u - static_cast<unsigned>(tenths) : static_cast<unsigned>(tenths);
        if (size >= 10) {
            PutTenths(size);
        } else if (size == 0) {
            Put('0');
        } else {
            Put('.');
            Put(static_cast<char>('0' + size));
        }
    }
    // Where the next character would go.
    char* At() const { return at_; }

private:
    char* at_;
    char* end_;
};

// Short texts gathered in a fixed array and appended to a string whenever
// the array is full, and at the end: the thousands of moves between the
// dots of a plot are written about twice as fast so as a character at a
// time into the string. Nothing else may write to the string while a
// buffer holds text for it: its text goes in on Flush(), and when the
// buffer goes. The last flush may run out of memory like any append, and
// then throws as an append does; a buffer that goes while an exception
// leaves the text unfinished appends nothing.
class TextBuffer {
public:
    static constexpr size_t kRoom = 4096;

    explicit TextBuffer(std::string& out) : out_(out), leaving_(std::uncaught_exceptions()) {}
    ~TextBuffer() noexcept(false)
    {
        if (std::uncaught_exceptions() == leaving_) Flush();
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // A cursor for the next text, of at most `most` characters (at most
    // kRoom); Keep() takes in what was written with it.
    TextCursor Next(size_t most)
    {
        if (kRoom - size_ < most) Flush();
        return TextCursor(text_ + size_, text_ + size_ + std::min(most, kRoom));
    }
    void Keep(const TextCursor& c) { size_ = static_cast<size_t>(c.At() - text_); }
    void Flush()
    {
        out_.append(text_, size_);
        size_ = 0;
    }

private:
    std::string& out_;
    int leaving_;  // exceptions under way when the buffer was made
    size_t size_ = 0;
    char text_[kRoom];
};

// The same as TextCursor::PutTenths and PutSignedTenths, appended to a
// string.
void AppendTenths(std::string& s, unsigned tenths);
void AppendSignedTenths(std::string& s, int tenths);

// A coordinate in pixels to a tenth; one below 0 is written as 0 and one
// above 99999 as 99999.
void AppendPixels(std::string& s, double pixels);

// ---------------------------------------------------------------------------
// Markup

// Length of the well-formed UTF-8 sequence of a character XML admits that
// starts at text[i] (a byte of 0x80 or more); 0 when there is none.
size_t Utf8Length(const std::string& text, size_t i);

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
// missing and time missing".
void AppendDateTime(std::string& s, int year, int month, int day, int hour, int minute);
std::string DateTimeText(int year, int month, int day, int hour, int minute);

// "12.3456° S, 45.6789° E" from degrees north and east.
void AppendPosition(std::string& s, double lat, double lon);
std::string PositionText(double lat, double lon);

// ---------------------------------------------------------------------------
// Codes

// A code of a code table with the name the table gives it: "Sippican Deep
// Blue (52)"; "code 999" for a code without a name; empty without a code.
std::string CodeText(const std::optional<int>& code, const std::optional<std::string>& name);

#endif
