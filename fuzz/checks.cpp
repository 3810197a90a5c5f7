// Checks of the fuzzed products: a BUFR message must hold together, a plot
// must be well-formed XML.
#include "checks.h"

#include <cstddef>
#include <cstdint>
#include <set>

namespace quorvex_fuzz {

namespace {

// Reads n octets from `at` as one big-endian number: 00 01 2C gives 300. Nothing is bounds-checked
// here, so callers must first make sure that at + n stays within m; with n up to 4 the value fits.
unsigned Octets(const std::vector<unsigned char>& m, size_t at, int n)
{
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | m[at + static_cast<size_t>(i)];
    return v;
}

bool XmlChar(uint32_t c)
{
    // Surrogates, 0xFFFE, 0xFFFF and the control characters other than tab, line feed and carriage
    // return are left out. Raw characters and numeric references are both held to this range.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The offset of the first byte that is no UTF-8 or starts a character XML
// does not allow; the size when there is none.
size_t Utf8Fault(const std::string& s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    // Indexed by the number of continuation bytes: the least code point that needs that many. A
    // smaller value is an overlong form, as C0 80, which decodes to 0 where two bytes start at
    // 0x80.
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A stray continuation byte or a lead byte from 0xF8 up gives -1, tested before the cast.
        // The second test catches a sequence cut by the end: a two-byte lead as the last byte has
        // n - i = 1, not more than 1.
        if (more < 0 || n - i <= static_cast<size_t>(more)) return i;
        // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        if (more > 0) c &= 0x3Fu >> more;
        for (int k = 1; k <= more; ++k) {
            unsigned char b = p[i + static_cast<size_t>(k)];
            if ((b & 0xC0) != 0x80) return i;
            c = c << 6 | (b & 0x3F);
        }
        if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || !XmlChar(c)) return i;
        i += static_cast<size_t>(more) + 1;
    }
    return n;
}

// A parser over the bytes of a text already known to be good UTF-8: all
// markup is ASCII, and a byte of a longer character only ever counts as
// part of a name or of text.
class XmlChecker {
public:
    // Only a reference is kept, so the text must outlive the checker.
    explicit XmlChecker(const std::string& text) : t_(text) {}

    // One forward pass with a stack of open element names, returning an empty string or the first
    // fault. Each branch moves i_ forward or returns, so the loop ends. i_ is not reset, so a
    // checker serves for one call.
    std::string Check()
    {
        // Stays true once the root is closed; with an empty stack it then tells what follows the
        // root from what precedes it.
        bool root = false;
        std::vector<std::string> open;
        while (i_ < t_.size()) {
            char c = t_[i_];
            if (c != '<') {
                if (open.empty()) {
                    if (!Space(c)) return Error("text outside the root element");
                    ++i_;
                } else if (c == '&') {
                    if (!Reference()) return Error("bad reference");
                } else {
                    if (At("]]>")) return Error("]]> in text");
                    ++i_;
                }
                continue;
            }
            if (At("<?")) {
                if (!SkipPast("?>")) return Error("unclosed processing instruction");
            } else if (At("<!--")) {
                // Stepping over the opening first keeps "<!-->" from passing as closed, since its
                // "-->" would share dashes with the opening.
                i_ += 4;
                size_t start = i_;
                if (!SkipPast("-->")) return Error("unclosed comment");
                size_t end = i_ - 3;
                if (t_.substr(start, end - start).find("--") != std::string::npos) return Error("-- inside a comment");
                // The search above sees only the body, so "<!--a--->", whose body is "a-", needs
                // this test. In an empty comment the byte before `end` belongs to the opening,
                // hence end > start.
                if (end > start && t_[end - 1] == '-') return Error("comment ends in ---");
            } else if (At("<![CDATA[")) {
                if (open.empty()) return Error("CDATA outside the root element");
                if (!SkipPast("]]>")) return Error("unclosed CDATA");
            } else if (At("<!DOCTYPE")) {
                if (root) return Error("DOCTYPE after the root element");
                if (!SkipPast(">")) return Error("unclosed DOCTYPE");
            } else if (At("</")) {
                i_ += 2;
                std::string name;
                if (!Name(&name)) return Error("bad end tag name");
                SkipSpace();
                if (i_ >= t_.size() || t_[i_] != '>') return Error("bad end tag");
                ++i_;
                // An end tag must name the innermost open element; the empty test comes first
                // because back() needs an entry.
                if (open.empty() || open.back() != name) return Error("end tag </" + name + "> does not match");
                open.pop_back();
            } else {
                ++i_;
                std::string name;
                if (!Name(&name)) return Error("bad tag name");
                if (open.empty() && root) return Error("a second root element");
                bool empty = false;
                std::string fault = Attributes(&empty);
                // Attributes has already added the byte offset, so its message goes up unchanged.
                if (!fault.empty()) return fault;
                // Set for an empty element too, so that "<a/><b/>" is refused as having two roots.
                root = true;
                if (!empty) open.push_back(name);
            }
        }
        if (!open.empty()) return Error("element <" + open.back() + "> left open");
        if (!root) return Error("no root element");
        return std::string();
    }

private:
    const std::string& t_;
    size_t i_ = 0;

    static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool NameStart(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c & 0x80) != 0;
    }
    static bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    // The offset is where the scan stands, which may lie past the start of the fault.
    std::string Error(const std::string& what) const { return what + " at byte " + std::to_string(i_); }

    bool At(const char* s) const
    {
        for (size_t k = 0; s[k]; ++k)
            if (i_ + k >= t_.size() || t_[i_ + k] != s[k]) return false;
        return true;
    }

    // Leaves i_ just after the next `s`, or unmoved when there is none.
    bool SkipPast(const char* s)
    {
        size_t at = t_.find(s, i_);
        if (at == std::string::npos) return false;
        i_ = at + std::char_traits<char>::length(s);
        return true;
    }

    void SkipSpace()
    {
        while (i_ < t_.size() && Space(t_[i_])) ++i_;
    }

    bool Name(std::string* name)
    {
        size_t start = i_;
        if (i_ >= t_.size() || !NameStart(t_[i_])) return false;
        while (i_ < t_.size() && NameChar(t_[i_])) ++i_;
        name->assign(t_, start, i_ - start);
        return true;
    }

    // "&name;" of a predefined entity, or a character reference of a
    // character XML allows.
    bool Reference()
    {
        ++i_;
        if (i_ < t_.size() && t_[i_] == '#') {
            ++i_;
            bool hex = i_ < t_.size() && t_[i_] == 'x';
            if (hex) ++i_;
            uint32_t v = 0;
            size_t digits = 0;
            for (; i_ < t_.size() && t_[i_] != ';'; ++i_, ++digits) {
                char c = t_[i_];
                int d = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
                if (d < 0) return false;
                v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                // Tested at each digit, so v is at most 0x10FFFF before the next multiplication
                // and cannot overflow 32 bits.
                if (v > 0x10FFFF) return false;
            }
            // The loop also stops at the end of the text, and "&#;" has no digits; both are
            // refused, as is "&#0;".
            if (i_ >= t_.size() || digits == 0 || !XmlChar(v)) return false;
            ++i_;
            return true;
        }
        std::string name;
        if (!Name(&name) || i_ >= t_.size() || t_[i_] != ';') return false;
        ++i_;
        return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
    }

    // The attributes of a start tag up to its '>' or '/>'.
    std::string Attributes(bool* empty)
    {
        std::set<std::string> seen;
        for (;;) {
            // Noted before the space is skipped: an attribute needs space before it, but '>' and
            // '/>' do not. So a="1"b="2" fails.
            bool spaced = i_ < t_.size() && Space(t_[i_]);
            SkipSpace();
            if (i_ >= t_.size()) return Error("unclosed start tag");
            if (t_[i_] == '>') {
                ++i_;
                return std::string();
            }
            if (At("/>")) {
                i_ += 2;
                *empty = true;
                return std::string();
            }
            if (!spaced) return Error("no space before an attribute");
            std::string name;
            if (!Name(&name)) return Error("bad attribute name");
            if (!seen.insert(name).second) return Error("attribute " + name + " repeated");
            SkipSpace();
            if (i_ >= t_.size() || t_[i_] != '=') return Error("attribute " + name + " without a value");
            ++i_;
            SkipSpace();
            if (i_ >= t_.size() || (t_[i_] != '"' && t_[i_] != '\'')) return Error("unquoted attribute value");
            char quote = t_[i_++];
            while (i_ < t_.size() && t_[i_] != quote) {
                if (t_[i_] == '<') return Error("< in an attribute value");
                if (t_[i_] == '&') {
                    // Reference has already moved past the ';', so the loop goes on without
                    // another step.
                    if (!Reference()) return Error("bad reference in an attribute value");
                    continue;
                }
                ++i_;
            }
            if (i_ >= t_.size()) return Error("unclosed attribute value");
            ++i_;
        }
    }
};

}  // namespace

// Follows the section lengths from the 8 octets of section 0 to the closing 7777, which they must
// reach exactly. The data inside the sections are not decoded.
std::string BufrFault(const std::vector<unsigned char>& m)
{
    // Also keeps the reads of section 0 in range and m.size() - 4 from wrapping.
    if (m.size() < 8 + 4) return "shorter than sections 0 and 5";
    if (m[0] != 'B' || m[1] != 'U' || m[2] != 'F' || m[3] != 'R') return "no BUFR at the start";
    if (Octets(m, 4, 3) != m.size())
        return "total length " + std::to_string(Octets(m, 4, 3)) + " of " + std::to_string(m.size()) + " bytes";
    if (m[7] != 4) return "edition " + std::to_string(m[7]);
    size_t at = 8;
    bool optional = false;
    for (int section = 1; section <= 4; ++section) {
        // Section 1 comes first and its flag bit says whether section 2 is present.
        if (section == 2 && !optional) continue;
        if (at + 3 > m.size() - 4) return "section " + std::to_string(section) + " runs past the end";
        size_t len = Octets(m, at, 3);
        // A length counts its own three octets. This bound also keeps `at` from passing m.size() -
        // 4, which the subtraction after the loop relies on.
        if (len < 3 || at + len > m.size() - 4) return "section " + std::to_string(section) + " length " + std::to_string(len);
        if (section == 1) {
            // Also guarantees that the flag octet at offset 9 exists.
            if (len < 22) return "section 1 length " + std::to_string(len);
            optional = (m[at + 9] & 0x80) != 0;
        }
        at += len;
    }
    if (at != m.size() - 4) return std::to_string(m.size() - 4 - at) + " bytes between section 4 and the end";
    if (m[at] != '7' || m[at + 1] != '7' || m[at + 2] != '7' || m[at + 3] != '7') return "no 7777 at the end";
    return std::string();
}

std::string XmlFault(const std::string& text)
{
    // Must come first: XmlChecker takes any byte above 0x7F as part of a name or of text.
    size_t bad = Utf8Fault(text);
    if (bad != text.size()) return "no UTF-8 or a character XML does not allow at byte " + std::to_string(bad);
    return XmlChecker(text).Check();
}

}  // namespace quorvex_fuzz

// AddressSanitizer settings of the report harnesses (ASAN_OPTIONS still
// overrides them): a small quarantine, as every input frees what it
// allocated and a large one only costs fresh pages, and shorter allocation
// stacks.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16:malloc_context_size=10";
}
