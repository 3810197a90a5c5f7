// The text toolkit of the plots and the page: numbers rounded half away
// from zero, coordinates in tenths of a pixel, dates and positions with
// their missing fields, XML escaping of any bytes; and the checked cursor
// and buffer the dots of a plot are written through, which never write
// past their room and lose nothing across the buffer's flushes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "text/TextKit.h"
#include "xml_reader.h"

namespace {

TEST(TextKit, NumbersAndCoordinates)
{
    struct Case {
        std::function<void(std::string&)> write;
        std::string text;
    };
    const Case cases[] = {
        {[](std::string& s) { AppendInt(s, 0); }, "0"},
        {[](std::string& s) { AppendInt(s, LLONG_MIN); }, "-9223372036854775808"},
        {[](std::string& s) { AppendUInt(s, ULLONG_MAX); }, "18446744073709551615"},
        {[](std::string& s) { AppendPadded(s, 5, 4); }, "0005"},
        {[](std::string& s) { AppendPadded(s, 0, 2); }, "00"},
        {[](std::string& s) { AppendPadded(s, 12345, 4); }, "12345"},
        {[](std::string& s) { AppendPadded(s, -5, 2); }, "-05"},
        {[](std::string& s) { AppendPadded(s, LLONG_MIN, 3); }, "-9223372036854775808"},
        {[](std::string& s) { AppendDate(s, 987, 3, 9); }, "0987-03-09"},
        // Fixed point, half away from zero, no sign on a zero.
        {[](std::string& s) { AppendFixed(s, 2.5, 0); }, "3"},
        {[](std::string& s) { AppendFixed(s, -2.5, 0); }, "-3"},
        {[](std::string& s) { AppendFixed(s, 0.125, 2); }, "0.13"},
        {[](std::string& s) { AppendFixed(s, -0.125, 2); }, "-0.13"},
        {[](std::string& s) { AppendFixed(s, -0.004, 2); }, "0.00"},
        {[](std::string& s) { AppendFixed(s, 7, 3); }, "7.000"},
        {[](std::string& s) { AppendFixed(s, -0.0625, 4); }, "-0.0625"},
        {[](std::string& s) { AppendFixed(s, 179.99999, 4); }, "180.0000"},
        {[](std::string& s) { AppendPlural(s, 1, "sample", "samples"); }, "1 sample"},
        {[](std::string& s) { AppendPlural(s, 0, "sample", "samples"); }, "0 samples"},
        // Tenths of a pixel, as they stand and as differences.
        {[](std::string& s) { AppendTenths(s, 0); }, "0"},
        {[](std::string& s) { AppendTenths(s, 5); }, "0.5"},
        {[](std::string& s) { AppendTenths(s, 120); }, "12"},
        {[](std::string& s) { AppendTenths(s, 123); }, "12.3"},
        {[](std::string& s) { AppendTenths(s, UINT_MAX); }, "429496729.5"},
        {[](std::string& s) { AppendSignedTenths(s, 0); }, "0"},
        {[](std::string& s) { AppendSignedTenths(s, 3); }, ".3"},
        {[](std::string& s) { AppendSignedTenths(s, -3); }, "-.3"},
        {[](std::string& s) { AppendSignedTenths(s, 10); }, "1"},
        {[](std::string& s) { AppendSignedTenths(s, -12); }, "-1.2"},
        {[](std::string& s) { AppendSignedTenths(s, -120); }, "-12"},
        {[](std::string& s) { AppendSignedTenths(s, INT_MIN); }, "-214748364.8"},
        // Pixels: rounded to a tenth, half up, held to 0 to 99999.
        {[](std::string& s) { AppendPixels(s, 12.25); }, "12.3"},
        {[](std::string& s) { AppendPixels(s, 12.04); }, "12"},
        {[](std::string& s) { AppendPixels(s, -1); }, "0"},
        {[](std::string& s) { AppendPixels(s, NAN); }, "0"},
        {[](std::string& s) { AppendPixels(s, 1e12); }, "99999"},
    };
    for (const Case& c : cases) {
        std::string s = "<";
        c.write(s);
        EXPECT_EQ(s, "<" + c.text);
    }
}

TEST(TextKit, DatesAndPositions)
{
    struct Case {
        int year, month, day, hour, minute;
        std::string text;
    };
    const Case dates[] = {
        {2026, 12, 14, 16, 45, "2026-12-14 16:45 UTC"},
        {2026, 3, 7, 4, 5, "2026-03-07 04:05 UTC"},
        {5, 1, 2, 0, 0, "0005-01-02 00:00 UTC"},
        {2026, 12, 14, -1, 45, "2026-12-14, time missing"},
        {-1, 12, 14, 16, 45, "date missing 16:45 UTC"},
        {2026, -1, 14, 16, -1, "date missing and time missing"},
    };
    for (const Case& c : dates) EXPECT_EQ(DateTimeText(c.year, c.month, c.day, c.hour, c.minute), c.text);
    EXPECT_EQ(PositionText(-12.3456, 45.6789), "12.3456\xC2\xB0 S, 45.6789\xC2\xB0 E");
    EXPECT_EQ(PositionText(47.56121, -179.99996), "47.5612\xC2\xB0 N, 180.0000\xC2\xB0 W");
    EXPECT_EQ(PositionText(0, 0), "0.0000\xC2\xB0 N, 0.0000\xC2\xB0 E");
}

TEST(TextKit, XmlEscapeGivesWellFormedTextOfAnyBytes)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "ZZ99 MV OCEAN", "ZZ99 MV OCEAN"},
        {"markup", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
        {"well-formed UTF-8 kept", "\xC2\xB0 \xE2\x80\x93 \xF0\x9F\x8C\x8A", "\xC2\xB0 \xE2\x80\x93 \xF0\x9F\x8C\x8A"},
        {"Latin-1 byte", "F\xE9nix", "F&#233;nix"},
        {"control bytes", std::string("a\x01\x1F\x7F", 4) + std::string(1, '\0'), "a&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
        {"truncated sequence at the end", "ab\xE2\x80", "ab&#226;&#128;"},
        {"overlong", "\xC0\xAF", "&#192;&#175;"},
        {"surrogate", "\xED\xA0\x80", "&#237;&#160;&#128;"},
        {"not a character", "\xEF\xBF\xBE", "&#239;&#191;&#190;"},
        {"past the last plane", "\xF4\x90\x80\x80", "&#244;&#144;&#128;&#128;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string escaped = XmlEscape(c.in);
        EXPECT_EQ(escaped, c.out);
        XmlNode root;
        std::string error;
        ASSERT_TRUE(XmlReader::Read("<t a=\"" + escaped + "\">" + escaped + "</t>", &root, &error)) << error;
        EXPECT_EQ(root.text, root.Attr("a"));
    }
}

// A cursor writes what fits in its place, cut short at the first thing
// that does not fit, and nothing past it.
TEST(TextKit, CursorStopsAtTheEndOfItsPlace)
{
    for (size_t room = 0; room <= 12; ++room) {
        SCOPED_TRACE(room);
        char text[16];
        std::memset(text, '#', sizeof text);
        TextCursor c(text, text + room);
        c.Put('m');
        c.PutSignedTenths(-12345);
        c.Put(' ');
        c.PutTenths(67);
        c.Put('h');
        ASSERT_LE(static_cast<size_t>(c.At() - text), room);
        const std::string written(text, c.At());
        EXPECT_EQ(written, std::string("m-1234.5 6.7h").substr(0, written.size()));
        for (size_t k = room; k < sizeof text; ++k) EXPECT_EQ(text[k], '#') << "written past the place at " << k;
    }
}

// The texts of a buffer reach its string whole and in order, however many
// times it fills up.
TEST(TextKit, BufferKeepsEveryTextInOrder)
{
    std::string direct = "d=\"", buffered = "d=\"";
    {
        TextBuffer buffer(buffered);
        for (int k = 0; k < 5000; ++k) {
            const int dx = (k * 7919) % 2001 - 1000, dy = k % 13;
            direct += 'm';
            AppendSignedTenths(direct, dx);
            direct += ' ';
            AppendSignedTenths(direct, dy);
            direct += "h0";
            TextCursor c = buffer.Next(32);
            c.Put('m');
            c.PutSignedTenths(dx);
            c.Put(' ');
            c.PutSignedTenths(dy);
            c.Put('h');
            c.Put('0');
            buffer.Keep(c);
        }
        // A text longer than the buffer is cut to it.
        TextCursor c = buffer.Next(2 * TextBuffer::kRoom);
        for (size_t k = 0; k < 2 * TextBuffer::kRoom; ++k) c.Put('x');
        buffer.Keep(c);
        direct += std::string(TextBuffer::kRoom, 'x');
    }
    EXPECT_GT(direct.size(), 8 * TextBuffer::kRoom);
    EXPECT_EQ(buffered, direct);
}

}  // namespace
