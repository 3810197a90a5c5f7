// Test helper: a small XML reader for the SVG and HTML documents the
// converter writes. It refuses what is not well-formed (no single root,
// unmatched or misnested tags, unquoted or repeated attributes, unknown
// entity references, bytes that are not UTF-8, characters XML does not
// admit) and keeps the element tree for queries.
#ifndef QUORVEX_TESTS_XML_READER_H
#define QUORVEX_TESTS_XML_READER_H

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Reads a document into a tree of XmlNode and lets tests query it. XmlReader::Read runs a
// recursive descent: Document passes the prolog, Element reads a tag, its attributes and its
// content and calls itself for children, and Char and Reference check and append the text. The
// steps share one position in the document and one error message, and each returns false to stop
// the whole reading. Queries hand out pointers into the tree, so it must outlive them unchanged.
// Points separately splits a polyline's coordinate list into numbers.
struct XmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    // The runs of text around children are joined: a<b>x</b>c leaves "ac" here and "x" in the
    // child.
    std::string text;  // character data directly inside, references resolved
    std::vector<XmlNode> children;

    bool Has(const std::string& key) const
    {
        for (auto& a : attrs)
            if (a.first == key) return true;
        return false;
    }
    std::string Attr(const std::string& key) const
    {
        for (auto& a : attrs)
            if (a.first == key) return a.second;
        // A missing attribute and an empty one both give an empty string; Has tells them apart.
        return std::string();
    }
    // The text of the element and all its descendants, in document order.
    std::string AllText() const
    {
        std::string s = text;
        for (auto& c : children) s += c.AllText();
        return s;
    }
    // Visits the element itself first, then its descendants in document order, so All and
    // WithClass can return the very node they are called on.
    void Collect(const std::function<bool(const XmlNode&)>& match, std::vector<const XmlNode*>* out) const
    {
        if (match(*this)) out->push_back(this);
        for (auto& c : children) c.Collect(match, out);
    }
    std::vector<const XmlNode*> All(const std::string& tag) const
    {
        std::vector<const XmlNode*> out;
        Collect([&](const XmlNode& n) { return n.name == tag; }, &out);
        return out;
    }
    // Elements whose class attribute holds `cls` as one of its words.
    std::vector<const XmlNode*> WithClass(const std::string& cls) const
    {
        std::vector<const XmlNode*> out;
        Collect(
            [&](const XmlNode& n) {
                // The blanks added at both ends make whole words match wherever they stand: "axis
                // big" holds "big", but "axis-label" does not hold "axis".
                std::string c = " " + n.Attr("class") + " ";
                return c.find(" " + cls + " ") != std::string::npos;
            },
            &out);
        return out;
    }
};

class XmlReader {
public:
    // Reads a whole document; false with a message in *error when it is
    // not well-formed.
    static bool Read(const std::string& doc, XmlNode* root, std::string* error)
    {
        XmlReader r(doc);
        // Element adds to what *root already holds, so the caller passes an empty node. After a
        // failure it keeps the part read so far.
        bool ok = r.Document(root);
        if (!ok) *error = r.error_ + " at byte " + std::to_string(r.pos_);
        return ok;
    }

private:
    explicit XmlReader(const std::string& doc) : d_(doc) {}

    // A reference, not a copy: the document has to live as long as the reader, which exists only
    // during Read.
    const std::string& d_;
    size_t pos_ = 0;
    std::string error_;
    int depth_ = 0;

    bool Fail(const std::string& why)
    {
        // The first message is kept, as it is the one nearest the cause. Returning false lets a
        // caller fail in one statement.
        if (error_.empty()) error_ = why;
        return false;
    }
    // pos_ may equal the document's size but not pass it, or compare would throw. Near the end
    // compare takes what is left, which then does not match.
    bool At(const char* s) const { return d_.compare(pos_, Len(s), s) == 0; }
    static size_t Len(const char* s)
    {
        size_t n = 0;
        while (s[n]) ++n;
        return n;
    }
    void Blanks()
    {
        while (pos_ < d_.size() && (d_[pos_] == ' ' || d_[pos_] == '\n' || d_[pos_] == '\r' || d_[pos_] == '\t')) ++pos_;
    }
    static bool Admitted(unsigned long c)
    {
        // Leaves out the control characters except tab, line feed and carriage return, the
        // surrogates D800 to DFFF, and FFFE and FFFF.
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }
    // One character of text, checked and appended to *out as UTF-8.
    bool Char(std::string* out)
    {
        unsigned char c = static_cast<unsigned char>(d_[pos_]);
        // The first byte gives the length. Continuation bytes, C0, C1 and anything above F4 cannot
        // start a character and give 0.
        size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (len == 0 || pos_ + len > d_.size()) return Fail("byte that is not UTF-8");
        // The shifted mask keeps the first byte's payload: 1F for two bytes, 0F for three, 07 for
        // four. For C3 A9 that is 3, and the loop makes it (3 << 6) | 29 hex = E9.
        unsigned long cp = len == 1 ? c : (c & (0x7F >> len));
        for (size_t k = 1; k < len; ++k) {
            unsigned char b = static_cast<unsigned char>(d_[pos_ + k]);
            if ((b & 0xC0) != 0x80) return Fail("byte that is not UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        // The least code point for each length, which refuses longer forms than needed: E0 80 80
        // decodes to 0, below 800 hex.
        static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || !Admitted(cp)) return Fail("character XML does not admit");
        out->append(d_, pos_, len);
        pos_ += len;
        return true;
    }
    // The caller has checked `cp` with Admitted. 20AC hex, for example, becomes E2 82 AC.
    static void PutUtf8(unsigned long cp, std::string* out)
    {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool Reference(std::string* out)
    {
        size_t end = d_.find(';', pos_);
        // The limit keeps a stray & from pairing with a semicolon far away; up to 11 characters
        // fit between the two.
        if (end == std::string::npos || end - pos_ > 12) return Fail("unterminated reference");
        std::string ref = d_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (ref == "amp") *out += '&';
        else if (ref == "lt") *out += '<';
        else if (ref == "gt") *out += '>';
        else if (ref == "quot") *out += '"';
        else if (ref == "apos") *out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x';
            std::string digits = ref.substr(hex ? 2 : 1);
            // Checked before strtoul, which would itself accept a sign or leading blanks. The x
            // must be lower case: in &#X41; the X counts as a bad digit.
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                return Fail("bad character reference");
            // A number too large for the type comes back as the largest value, which Admitted
            // refuses.
            unsigned long cp = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            if (!Admitted(cp)) return Fail("reference to a character XML does not admit");
            PutUtf8(cp, out);
        } else {
            return Fail("unknown entity &" + ref + ";");
        }
        return true;
    }
    // Only ASCII letters start a name, narrower than XML itself, which also admits many others.
    static bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
    bool Name(std::string* name)
    {
        if (pos_ >= d_.size() || !NameStart(d_[pos_])) return Fail("name expected");
        size_t start = pos_;
        while (pos_ < d_.size() && NameChar(d_[pos_])) ++pos_;
        *name = d_.substr(start, pos_ - start);
        return true;
    }
    bool Skip(const char* open, const char* close)
    {
        pos_ += Len(open);
        // Searched from behind the opening mark, so that <!--> does not close itself. The skipped
        // text still goes through Char, and as the closing mark starts with an ASCII byte, whole
        // characters end exactly on it.
        size_t end = d_.find(close, pos_);
        if (end == std::string::npos) return Fail(std::string("unterminated ") + open);
        std::string ignored;
        while (pos_ < end)
            if (!Char(&ignored)) return false;
        pos_ = end + Len(close);
        return true;
    }
    bool Misc()
    {
        for (;;) {
            Blanks();
            if (At("<!--")) {
                if (!Skip("<!--", "-->")) return false;
            } else if (At("<?")) {
                if (!Skip("<?", "?>")) return false;
            } else {
                return true;
            }
        }
    }
    bool Document(XmlNode* root)
    {
        if (At("<?xml")) {
            if (!Skip("<?xml", "?>")) return false;
        }
        if (!Misc()) return false;
        if (At("<!DOCTYPE")) {
            // The first > ends the document type, which suits <!DOCTYPE html>; what it declares is
            // not looked at.
            if (!Skip("<!DOCTYPE", ">")) return false;
        }
        if (!Misc()) return false;
        if (!At("<")) return Fail("no root element");
        if (!Element(root)) return false;
        if (!Misc()) return false;
        if (pos_ != d_.size()) return Fail("content after the root element");
        return true;
    }
    bool Element(XmlNode* node)
    {
        // Bounds the recursion: the root is level 1 and the 201st level fails. Both successful
        // exits count down again; after a failure reading stops, so the count no longer matters.
        if (++depth_ > 200) return Fail("nesting too deep");
        ++pos_;  // '<'
        if (!Name(&node->name)) return false;
        for (;;) {
            // Remembered to tell whether a blank came before the next attribute: <a b="1"c="2"> is
            // refused.
            size_t before = pos_;
            Blanks();
            if (At("/>")) {
                pos_ += 2;
                --depth_;
                return true;
            }
            if (At(">")) {
                ++pos_;
                break;
            }
            if (pos_ == before) return Fail("blank expected before an attribute");
            std::string key, value;
            if (!Name(&key)) return false;
            if (node->Has(key)) return Fail("repeated attribute " + key);
            Blanks();
            if (!At("=")) return Fail("= expected");
            ++pos_;
            Blanks();
            if (pos_ >= d_.size() || (d_[pos_] != '"' && d_[pos_] != '\'')) return Fail("unquoted attribute value");
            // Either quote may open the value and only the same one closes it, so the other may
            // stand inside.
            char quote = d_[pos_++];
            while (pos_ < d_.size() && d_[pos_] != quote) {
                if (d_[pos_] == '<') return Fail("< in an attribute value");
                if (d_[pos_] == '&') {
                    if (!Reference(&value)) return false;
                } else if (!Char(&value)) {
                    return false;
                }
            }
            if (pos_ >= d_.size()) return Fail("unterminated attribute value");
            ++pos_;
            node->attrs.emplace_back(key, value);
        }
        for (;;) {
            if (pos_ >= d_.size()) return Fail("unclosed <" + node->name + ">");
            // The longer marks are tried before the plain <, which would take them for a child
            // element.
            if (At("</")) {
                pos_ += 2;
                std::string name;
                if (!Name(&name)) return false;
                if (name != node->name) return Fail("</" + name + "> closes <" + node->name + ">");
                Blanks();
                if (!At(">")) return Fail("> expected");
                ++pos_;
                --depth_;
                return true;
            }
            if (At("<!--")) {
                if (!Skip("<!--", "-->")) return false;
            } else if (At("<![CDATA[")) {
                // Taken before Skip moves pos_; 9 is the length of the opening mark and 3 that of
                // the closing one. With pos_ at 10 and "ab" inside, start is 19, pos_ becomes 24
                // and 2 characters are copied, with & and < left as they are.
                size_t start = pos_ + 9;
                if (!Skip("<![CDATA[", "]]>")) return false;
                node->text += d_.substr(start, pos_ - 3 - start);
            } else if (At("<?")) {
                if (!Skip("<?", "?>")) return false;
            } else if (At("<")) {
                // The child is filled in place. The reference stays valid because this node's list
                // does not grow until the call returns.
                node->children.emplace_back();
                if (!Element(&node->children.back())) return false;
            } else if (At("&")) {
                if (!Reference(&node->text)) return false;
            } else if (At("]]>")) {
                // ]]> may not stand in plain text; a single ] goes on to Char.
                return Fail("]]> in text");
            } else if (!Char(&node->text)) {
                return false;
            }
        }
    }
};

// The points of a polyline "x,y x,y ...".
inline std::vector<std::pair<double, double>> Points(const std::string& list)
{
    std::vector<std::pair<double, double>> pts;
    const char* p = list.c_str();
    while (*p) {
        char* end = nullptr;
        double x = std::strtod(p, &end);
        // Stops at the first thing that is not a number followed by a comma and returns the points
        // before it, without an error: "1,2 3,4 x" gives two points.
        if (end == p || *end != ',') break;
        double y = std::strtod(end + 1, &end);
        pts.emplace_back(x, y);
        p = end;
        while (*p == ' ') ++p;
    }
    return pts;
}

#endif
