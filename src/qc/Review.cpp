// The decisions file and what its decisions do to a drop.
#include "qc/Review.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "core/NumberText.h"
#include "core/TimeAndUuid.h"

namespace {

// A code is known everywhere by its place here: Decision::code holds the index, and the masks of
// rejecting codes hold bit i for row i, so there is room for 32 rows at most. The third letter and
// the flag work together in IsAccepted and IsRejected: QCA ends in A but has flag 0, so it counts
// as neither and changes no flag.
const ReviewCode kCodes[kReviewCodeCount] = {
    {"QCA", "reviewed; the automatic flags stand", ReviewReach::kWholeDrop, 0},
    {"NTR", "no trace: nothing usable was recorded", ReviewReach::kWholeDrop, kFlagBad},
    {"PER", "the position is wrong", ReviewReach::kWholeDrop, kFlagProbablyBad},
    {"TER", "the date or time is wrong", ReviewReach::kWholeDrop, kFlagProbablyBad},
    {"WBR", "wire break", ReviewReach::kFromDepth, kFlagBad},
    {"HBR", "the probe hit the bottom", ReviewReach::kFromDepth, kFlagProbablyBad},
    {"LER", "leakage", ReviewReach::kFromDepth, kFlagProbablyBad},
    {"IPR", "insulation penetration", ReviewReach::kFromDepth, kFlagProbablyBad},
    {"SPR", "spike", ReviewReach::kFromDepth, kFlagBad},
    {"HFR", "high-frequency interference", ReviewReach::kFromDepth, kFlagProbablyBad},
    {"NGR", "no good", ReviewReach::kFromDepth, kFlagBad},
    {"CSR", "surface spike", ReviewReach::kRange, kFlagProbablyBad},
    {"SPA", "a spike that is real (accepted)", ReviewReach::kRange, kFlagProbablyGood},
    {"HFA", "interference that is acceptable", ReviewReach::kRange, kFlagProbablyGood},
    {"FSA", "fine structure, real", ReviewReach::kRange, kFlagProbablyGood},
    {"EFA", "an eddy or front, real", ReviewReach::kRange, kFlagGood},
    {"IVA", "a temperature inversion, real", ReviewReach::kRange, kFlagGood},
    {"STA", "a step, real", ReviewReach::kRange, kFlagGood},
};

// The columns of the file; the first four must be there.
enum Column { kDrop, kCode, kDepth, kDepthTo, kOperator, kTime, kComment, kColumnCount };
// In the order of Column, which indexes it. ParseDecisions matches the header against these names
// exactly and also uses them in its messages; kDecisionsHeader spells the same names and must
// change with them.
const char* const kColumnName[kColumnCount] = {"drop", "code", "depth_m", "depth_to_m", "operator", "time", "comment"};
constexpr int kRequiredColumns[] = {kDrop, kCode, kOperator, kTime};

// The deepest depth a decision may name, metres.
constexpr double kMostDepth = 11000;
// How far outside its depths a decision still covers a level, metres.
constexpr double kDepthSlack = 0.05;

// Length of the UTF-8 sequence that starts `text` + `at` (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF); 0 when it is not
// one.
size_t Utf8Length(const std::string& text, size_t at)
{
    // Past the end this gives 0, which is not a continuation byte, so a sequence cut off by the
    // end of the text fails in `tail` without a bounds check of its own.
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const unsigned b0 = byte(0);
    if (b0 < 0x80) return 1;
    const auto tail = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned b1 = byte(1);
        // The second byte has a narrower range after these two lead bytes: E0 80 80 would be an
        // overlong form, and ED A0 80 would be the surrogate U+D800.
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return 0;
        return tail(1) && tail(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned b1 = byte(1);
        // The same narrowing for four bytes: F0 80 would start an overlong form, and F4 90 80 80
        // would be U+110000, just past the last code point.
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return 0;
        return tail(1) && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

bool IsUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// RFC 4180 records, LF or CRLF at their ends, one at a time.
class CsvReader {
public:
    explicit CsvReader(const std::string& text) : t_(text)
    {
        // Left in place, the mark would become part of the first header field, which would then
        // match no column name.
        if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // a byte-order mark
    }
    bool AtEnd() const { return pos_ >= t_.size(); }
    size_t Line() const { return line_; }
    // The next record into `fields`; false, with the reason and the field
    // (from 0) in *why and *field, for one that breaks the format.
    bool Next(std::vector<std::string>* fields, std::string* why, size_t* field)
    {
        // The strings of the last record are written over, to keep their
        // storage.
        size_t n = 0;
        // One turn per field. A comma goes round again; a line end or the end of the text leaves
        // the loop. *field is set before anything can fail, so it names the field at fault.
        for (;;) {
            *field = n;
            if (n == fields->size()) fields->emplace_back();
            std::string& f = (*fields)[n++];
            f.clear();
            // A quote opens a quoted field only as its very first character; a space before it
            // makes the field unquoted, and the quote is then an error.
            if (pos_ < t_.size() && t_[pos_] == '"') {
                ++pos_;
                for (;;) {
                    if (pos_ >= t_.size()) {
                        *why = "a quoted field that does not end";
                        return false;
                    }
                    const char c = t_[pos_++];
                    if (c == '"') {
                        // Two quotes in a row stand for one and the field goes on: "a""b" reads as
                        // a"b. A single quote closes the field.
                        if (pos_ < t_.size() && t_[pos_] == '"') {
                            f += '"';
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    // Line feeds inside quotes are counted too, so that Line() stays right for the
                    // records after a field of several lines.
                    if (c == '\n') ++line_;
                    f += c;
                }
                if (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != '\n' && t_[pos_] != '\r') {
                    *why = "text after the closing quote of a field";
                    return false;
                }
            } else {
                // An empty field stops where it starts, and at the end of the text nothing is
                // appended. A quote is among the characters searched for only so that it can be
                // refused below.
                const size_t end = t_.find_first_of(",\r\n\"", pos_);
                const size_t stop = end == std::string::npos ? t_.size() : end;
                f.append(t_, pos_, stop - pos_);
                pos_ = stop;
                if (pos_ < t_.size() && t_[pos_] == '"') {
                    *why = "a quote inside a field that does not start with one";
                    return false;
                }
            }
            if (!IsUtf8(f)) {
                *why = "bytes that are not UTF-8";
                return false;
            }
            // The end of the text closes a record as a line end does, so the last row needs no
            // line feed. After a trailing comma the loop has already come round once more, so "a,"
            // gives two fields, the second empty.
            if (pos_ >= t_.size()) break;
            const char c = t_[pos_++];
            if (c == ',') continue;
            if (c == '\r') {
                if (pos_ >= t_.size() || t_[pos_] != '\n') {
                    *why = "a carriage return without a line feed";
                    return false;
                }
                ++pos_;
            }
            ++line_;
            break;
        }
        // Drops the strings left over from a longer record before, so that the size is this
        // record's own count of fields, which ParseDecisions compares with the header's.
        fields->resize(n);
        return true;
    }

private:
    const std::string& t_;
    size_t pos_ = 0;
    size_t line_ = 1;
};

// `s` without the spaces and tabs around it.
std::string Trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// `value` in quotes for a message, when it is short printable ASCII.
std::string Shown(const std::string& value)
{
    // An empty result leaves the message without the value. The returned text brings its own
    // leading space, so callers append it directly.
    if (value.size() > 40) return std::string();
    for (char c : value)
        if (c < ' ' || c > '~') return std::string();
    return " \"" + value + "\"";
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The lower-case 8-4-4-4-12 text of a UUID.
bool IsUuidText(const std::string& s)
{
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !IsLowerHex(s[i])) return false;
    }
    return true;
}

// A decimal number of metres from 0 to 11000: digits with at most one
// decimal point.
bool ParseDepth(const std::string& s, double* metres)
{
    if (s.empty() || s.size() > 32) return false;
    size_t digits = 0, points = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++points;
        else return false;
    }
    // A lone "." has no digit and fails. Signs, exponents and words such as "nan" have already
    // failed in the loop above, so from_chars sees only digits and at most one point.
    if (digits == 0 || points > 1) return false;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    if (!(v <= kMostDepth)) return false;
    *metres = v;
    return true;
}

// A whole number of `n` digits at `s` + `at`.
bool Digits(const std::string& s, size_t at, size_t n, int* v)
{
    // Reads s[at] to s[at + n - 1] without checking the length, so the caller must have done so.
    // The widest use, four digits, stays far from overflowing an int.
    int x = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        x = x * 10 + (s[i] - '0');
    }
    *v = x;
    return true;
}

// YYYY-MM-DDThh:mmZ or YYYY-MM-DDThh:mm:ssZ, a time that can be.
bool IsDecisionTime(const std::string& s)
{
    // Comes first because the fixed positions read below, here and in Digits, rely on these
    // lengths: 17 characters without seconds, 20 with them.
    if (s.size() != 17 && s.size() != 20) return false;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s.back() != 'Z') return false;
    int year, month, day, hour, minute, second = 0;
    if (!Digits(s, 0, 4, &year) || !Digits(s, 5, 2, &month) || !Digits(s, 8, 2, &day) || !Digits(s, 11, 2, &hour) ||
        !Digits(s, 14, 2, &minute))
        return false;
    if (s.size() == 20 && (s[16] != ':' || !Digits(s, 17, 2, &second))) return false;
    return ValidDate(year, month, day) && hour <= 23 && minute <= 59 && second <= 59;
}

// The decision of one row, its fields by column in `at` (-1: no such
// column); false with the column and the reason when it breaks a rule.
bool ReadDecision(const std::vector<std::string>& fields, const int (&at)[kColumnCount], Decision* d, int* column,
                  std::string* why)
{
    // A column the header lacks reads as an empty field. Without a depth_m column, then,
    // whole-drop codes still pass and the other codes fail for want of a depth. fields must be as
    // wide as the header, which ParseDecisions checks first.
    const auto field = [&](int c) { return at[c] < 0 ? std::string() : fields[static_cast<size_t>(at[c])]; };
    *column = kDrop;
    d->drop = Trimmed(field(kDrop));
    if (!IsUuidText(d->drop)) {
        *why = d->drop.empty() ? "no drop" : "not a drop's UUID (lower-case hex, 8-4-4-4-12)" + Shown(d->drop);
        return false;
    }
    *column = kCode;
    const std::string code = Trimmed(field(kCode));
    d->code = FindReviewCode(code);
    if (d->code < 0) {
        *why = code.empty() ? "no code" : "unknown code" + Shown(code);
        return false;
    }
    const ReviewCode& rc = kCodes[d->code];
    *column = kDepth;
    d->depth = Trimmed(field(kDepth));
    if (rc.reach == ReviewReach::kWholeDrop) {
        if (!d->depth.empty()) {
            *why = std::string("must be empty: ") + rc.code + " applies to the whole drop";
            return false;
        }
    } else if (d->depth.empty()) {
        *why = std::string(rc.code) + (rc.reach == ReviewReach::kFromDepth ? " applies from a depth down" : " applies over a range of depths") +
               ": the depth is needed";
        return false;
    } else if (!ParseDepth(d->depth, &d->from)) {
        *why = "not a depth in metres from 0 to 11000" + Shown(d->depth);
        return false;
    }
    // Without depth_to_m a range is the single depth: a CSR at 3 m has from and to both 3, and
    // ReviewDrop widens that to 2.95 to 3.05 m. For codes of the whole drop both stay 0 and are
    // not used.
    d->to = d->from;
    *column = kDepthTo;
    d->depthTo = Trimmed(field(kDepthTo));
    if (!d->depthTo.empty()) {
        if (rc.reach != ReviewReach::kRange) {
            *why = std::string("must be empty: ") + rc.code + " applies to no range of depths";
            return false;
        }
        if (!ParseDepth(d->depthTo, &d->to)) {
            *why = "not a depth in metres from 0 to 11000" + Shown(d->depthTo);
            return false;
        }
        if (d->to < d->from) {
            *why = "the range ends above where it starts (depth_m " + d->depth + ")";
            return false;
        }
    }
    *column = kOperator;
    d->who = Trimmed(field(kOperator));
    if (d->who.empty()) {
        *why = "no operator: who decided";
        return false;
    }
    *column = kTime;
    d->time = Trimmed(field(kTime));
    if (!IsDecisionTime(d->time)) {
        *why = "not a time YYYY-MM-DDThh:mmZ or YYYY-MM-DDThh:mm:ssZ" + Shown(d->time);
        return false;
    }
    // Taken untrimmed, unlike the other fields, so two rows that differ only in spaces around the
    // comment are two decisions.
    d->comment = field(kComment);
    return true;
}

// The fields of a decision as one text, to know a row repeated exactly.
std::string Key(const Decision& d)
{
    // Each text goes in behind its length, so that neighbours cannot run together: depths "1" and
    // "23" give "1:12:23", while "12" and "3" give "2:121:3". The numbers from and to are left out
    // because they follow from the texts; "100" and "100.0" therefore count as different rows.
    std::string k;
    for (const std::string* s : {&d.drop, &d.depth, &d.depthTo, &d.who, &d.time, &d.comment}) {
        AppendUInt(k, s->size());
        k += ':';
        k += *s;
    }
    k += kCodes[d.code].code;
    return k;
}

// Whether decision `d` covers a level at depth `z`: the bounds are taken
// at the precision the levels' depths have (single), so that a level
// written as exactly 0.05 m outside the depths is covered.
struct Cover {
    const ReviewCode* code;
    float top, bottom;  // bottom unused from depth down
    bool Covers(float z) const
    {
        switch (code->reach) {
        case ReviewReach::kWholeDrop:
            return true;
        case ReviewReach::kFromDepth:
            return z >= top;
        default:
            return z >= top && z <= bottom;
        }
    }
};

}  // namespace

const char kDecisionsHeader[] = "drop,code,depth_m,depth_to_m,operator,time,comment";

// No range check: the index must be from 0 to kReviewCodeCount - 1, as FindReviewCode gives for a
// known code.
const ReviewCode& ReviewCodeAt(int index) { return kCodes[index]; }

int FindReviewCode(const std::string& code)
{
    // The match is exact, so "wbr" is no code. ReadDecision trims the text before it asks.
    for (int i = 0; i < kReviewCodeCount; ++i)
        if (code == kCodes[i].code) return i;
    return -1;
}

std::string ReviewCodeNames(uint32_t mask)
{
    std::string s;
    for (int i = 0; i < kReviewCodeCount; ++i) {
        if (!(mask & (1u << i))) continue;
        if (!s.empty()) s += ", ";
        s += kCodes[i].code;
    }
    return s;
}

bool ParseDecisions(const std::string& text, const std::string& name, std::vector<Decision>* out, std::string* why)
{
    // Rows are added as they are read, so after a failure `out` still holds those before the bad
    // one; the return value tells whether the list is whole.
    out->clear();
    CsvReader csv(text);
    std::vector<std::string> fields;
    std::string reason;
    size_t field = 0;
    const auto fail = [&](size_t line, const std::string& column, const std::string& what) {
        *why = name + ": line " + IntText(static_cast<long long>(line)) + ", column " + column + ": " + what;
        return false;
    };
    const auto columnNumber = [](size_t f) { return IntText(static_cast<long long>(f + 1)); };

    // The header: where each column is.
    int at[kColumnCount];
    std::fill(std::begin(at), std::end(at), -1);
    if (!csv.Next(&fields, &reason, &field)) return fail(1, columnNumber(field), reason);
    // Columns may stand in any order, and a header name that is not in kColumnName is passed over.
    // Only a known name given twice is an error, since it would be unclear which of the two to
    // read.
    for (size_t f = 0; f < fields.size(); ++f)
        for (int c = 0; c < kColumnCount; ++c) {
            if (fields[f] != kColumnName[c]) continue;
            if (at[c] >= 0) return fail(1, kColumnName[c], "given twice");
            at[c] = static_cast<int>(f);
        }
    for (int c : kRequiredColumns)
        if (at[c] < 0) return fail(1, kColumnName[c], "missing from the header");
    const size_t width = fields.size();
    // The name of field f in messages: its header, or its number.
    std::vector<std::string> header = fields;
    const auto nameOf = [&](size_t f) { return f < width && !header[f].empty() && IsUtf8(header[f]) ? header[f] : columnNumber(f); };

    std::unordered_set<std::string> seen;
    // Each data row has at least one line feed before it, the header's for the first, so this is
    // never too small; blank lines and line feeds in quotes make it larger. It only sizes the
    // storage.
    const size_t rows = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    seen.reserve(rows);
    out->reserve(rows);
    while (!csv.AtEnd()) {
        // Taken before Next, which moves on past the record: a message then names the line where
        // the row starts, even when a quoted comment runs over several lines.
        const size_t line = csv.Line();
        if (!csv.Next(&fields, &reason, &field)) return fail(line, nameOf(field), reason);
        // A blank line reads as one empty field and is skipped here, before the check of the width
        // that it would fail. A row of nothing but commas is skipped as well.
        if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) continue;
        // The column named is the first one missing or the first one too many: with a header of 7,
        // a row of 5 fields is reported at column 6 and a row of 9 at column 8.
        if (fields.size() != width)
            return fail(line, columnNumber(std::min(fields.size(), width)),
                        IntText(static_cast<long long>(fields.size())) + " fields where the header has " +
                            IntText(static_cast<long long>(width)));
        Decision d;
        int column = 0;
        if (!ReadDecision(fields, at, &d, &column, &reason)) return fail(line, kColumnName[column], reason);
        // Only the first of identical rows is kept, at its own place, so the file's order holds.
        if (seen.insert(Key(d)).second) out->push_back(std::move(d));
    }
    return true;
}

DecisionBook::DecisionBook(std::vector<Decision> decisions) : decisions_(std::move(decisions))
{
    // The index holds the addresses of elements of decisions_, so it is built after the vector has
    // its final storage, and decisions_ must not grow or be reordered afterwards. Going through it
    // in order keeps the file's order within each drop.
    byDrop_.reserve(decisions_.size());
    for (const Decision& d : decisions_) byDrop_[d.drop].push_back(&d);
}

const std::vector<const Decision*>* DecisionBook::Of(const std::string& drop) const
{
    const auto it = byDrop_.find(drop);
    return it == byDrop_.end() ? nullptr : &it->second;
}

size_t DecisionBook::NamingNone(const std::function<bool(const std::string&)>& isDrop) const
{
    // Counts decisions, not drops: an unknown UUID named in three rows adds 3, though isDrop is
    // asked once for each UUID.
    size_t n = 0;
    for (const auto& [drop, named] : byDrop_)
        if (!isDrop(drop)) n += named.size();
    return n;
}

Review ReviewDrop(const std::vector<DropLevel>& levels, const QcResult& qc, std::optional<int> tailDepth,
                  const std::vector<const Decision*>& decisions)
{
    Review r;
    r.flag = qc.flag;
    // The three lists are indexed together, so only the length they share is reviewed. `checks` is
    // a copy, since accepting a level clears bits that the verdict must no longer see while `qc`
    // stays as it was.
    const size_t n = std::min({levels.size(), qc.flag.size(), qc.checks.size()});
    std::vector<uint16_t> checks(qc.checks.begin(), qc.checks.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<uint32_t> cuts;

    std::vector<Cover> covers;
    uint32_t wholeDrop = 0;  // the rejecting codes of the whole drop
    for (const Decision* d : decisions) {
        const ReviewCode& code = kCodes[d->code];
        if (!code.IsAccepted() && !code.IsRejected()) continue;  // QCA: the flags stand
        if (code.IsRejected() && code.reach == ReviewReach::kWholeDrop) wholeDrop |= 1u << d->code;
        // The slack is applied in double and the result then rounded to float, the type of the
        // levels' depths: 100 to 120 m covers levels from 99.95 to 120.05 m.
        covers.push_back({&code, static_cast<float>(d->from - kDepthSlack), static_cast<float>(d->to + kDepthSlack)});
    }

    for (size_t i = 0; i < n && !covers.empty(); ++i) {
        const DropLevel& level = levels[i];
        if (!level.hasDepth || !level.hasTemp) continue;  // never covered
        unsigned char accepted = 0, rejected = 0;
        uint32_t rejecting = 0;
        // Gathers every decision on this level before changing anything, so their order in the
        // file does not matter: the worst flag on each side counts, and all rejecting codes are
        // noted.
        for (const Cover& c : covers) {
            if (!c.Covers(level.depth)) continue;
            if (c.code->IsAccepted()) {
                accepted = std::max(accepted, c.code->flag);
            } else {
                rejected = std::max(rejected, c.code->flag);
                // `code` points into kCodes, so the difference is the code's index and thus its
                // bit.
                rejecting |= 1u << (c.code - kCodes);
            }
        }
        // Accepted: the checks that can cut no longer count against the level.
        if (accepted && (checks[i] & kChecksThatCut)) {
            // The flag is worked out again from the checks that remain, and is at least the
            // accepted one: if those alone would give 1, SPA makes it 2. A level without a cutting
            // check keeps its flag, so accepting never makes one worse.
            checks[i] = static_cast<uint16_t>(checks[i] & ~kChecksThatCut);
            r.flag[i] = std::max(FlagOfChecks(checks[i]), accepted);
        }
        // Rejected: the level is at least as bad as the codes say, and cut.
        if (rejected) {
            // Comes after accepting, so a rejection wins where both cover a level. The noted codes
            // make JudgeLevels cut here, unless the surface check flagged the level.
            r.flag[i] = std::max(r.flag[i], rejected);
            if (cuts.empty()) cuts.assign(n, 0);
            cuts[i] = rejecting;
        }
    }

    for (unsigned char f : r.flag) {
        // The flag for missing is 9, greater than the flags for bad data, and would otherwise
        // become the highest.
        if (f == kFlagMissing) continue;
        r.highest = std::max(r.highest, static_cast<int>(f));
        r.flagged3 += f == kFlagProbablyBad;
        r.flagged4 += f == kFlagBad;
    }
    // A rejecting code of the whole drop settles the verdict, so no usable depth or cut is worked
    // out. Otherwise the levels are judged anew with the cleared checks and added cuts; qc.fired
    // goes in unchanged, so a date or position check that fired still rejects the drop whatever
    // was accepted.
    if (wholeDrop) {
        r.verdict.kind = VerdictKind::kRejected;
        r.verdict.rejectCodes = wholeDrop;
    } else {
        r.verdict = WithSpikes(JudgeLevels(levels, r.flag, checks, cuts.empty() ? nullptr : &cuts, qc.fired, r.highest, tailDepth), qc);
    }
    // Set even when the only decision is QCA, which leaves flags and verdict alone but still means
    // that someone looked.
    r.verdict.reviewed = true;
    return r;
}

std::optional<DepthRange> FirstCutRange(const std::vector<DropLevel>& levels, const QcResult& qc)
{
    const size_t n = std::min({levels.size(), qc.flag.size(), qc.checks.size()});
    std::optional<DepthRange> range;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = qc.checks[i];
        if (!levels[i].hasDepth || !levels[i].hasTemp) continue;  // no level: the run goes on past it
        // The same test as the cut in JudgeLevels, without the review codes: a level in the
        // surface layer neither starts the run nor continues it.
        const bool cuts = (c & kChecksThatCut) && !(c & (1u << kQcSurface));
        if (!range) {
            if (cuts) range = DepthRange{levels[i].depth, levels[i].depth};
        } else if (cuts) {
            // Only a cutting level moves the end. With cuts at 312 and 313 m and a clean level at
            // 314 m, the range is 312 to 313 m, and later cuts are left out.
            range->to = levels[i].depth;
        } else {
            break;
        }
    }
    return range;
}
