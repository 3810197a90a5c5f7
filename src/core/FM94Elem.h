// Data elements of the binary XBT reports: one transmitted field with its
// descriptor parameters and value, the descriptor catalogue the report
// versions use, and the code tables, among them the probes with their
// fall-rate coefficients.
#ifndef QUORVEX_FM94ELEM_H
#define QUORVEX_FM94ELEM_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The value of one element: text for character elements, the raw unsigned
// integer (overlaying the first four bytes) for numeric ones.
union FM94Value {
    char StrVal[60];
    uint32_t Integ;
};

// One field of a report. A numeric element stands for the physical value
// (raw + offset) / 10^scale and accepts raw values from minimum to maximum;
// a character element (units "CCITT IA5") holds bits / 8 characters.
class FM94Elem {
public:
    // The raw value of a missing or rejected numeric element: all ones,
    // BUFR's missing value, whatever the field's width.
    static constexpr uint32_t kMissingRaw = 0xFFFFFFFFu;

protected:
    int classid;
    int version;
    int offset;
    int minimum;
    int bits;
    int maximum;
    int scale;
    char Desc[80];
    char units[20];
    FM94Value Value;
    FM94Value BufrVal;
    bool Valid;
    bool Text;  // units are "CCITT IA5": fixed by Init

public:
    FM94Elem();

    // Fixes the descriptor parameters (`min` and `max` bound the raw value,
    // `inbits` is the transmitted width) and clears the value.
    void Init(int id, int ver, int off, int min, int inbits, int max, int inscale,
              const char* indesc, const char* inunits);

    int GetClassId() const { return classid; }
    int GetVersion() const { return version; }
    int GetOffset() const { return offset; }
    int GetMinimum() const { return minimum; }
    int GetMaxBits() const { return bits; }
    int GetMaximum() const { return maximum; }
    int GetScale() const { return scale; }
    char* GetDesc() { return Desc; }
    char* GetUnits() { return units; }
    bool IsValid() const { return Valid; }
    FM94Value GetValue() const { return Value; }

    // The raw integer without copying the whole value; kMissingRaw when missing.
    uint32_t GetRaw() const { return Value.Integ; }
    // The raw value read as a signed int: -1 when missing or rejected.
    int GetRawInt() const { return static_cast<int>(Value.Integ); }
    // Back to the cleared state of a new element: missing, not valid.
    void Reset()
    {
        Valid = false;
        Clear();
    }
    // A character element carries "CCITT IA5" as its units.
    bool IsText() const { return Text; }

    // Range-checked setters of the raw value: a value outside
    // minimum..maximum leaves the element missing and not valid. The
    // unsigned form compares as 32-bit unsigned numbers, so that a maximum
    // of -3 stands for 4294967293. A character element ignores both.
    void SetValue(unsigned long valuein);
    void SetValue(int valuein);
    // Stores up to bits / 8 characters, padded with NUL bytes; always valid.
    void SetValue(const char* valuein);

    // The value as transmitted: the first `bits` bits, most significant first.
    char* GetBufrVal();

protected:
    void Clear();
    // Store of the table-checked setters: the code when the table lists it,
    // otherwise rejected; the rest of the value is left as it is.
    void SetListed(bool found, int value);
};

// 10^n for n >= 0, exact for the small powers the catalogue uses.
inline double Pow10(int n)
{
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= 10.0;
    return p;
}

// Physical value of a numeric element: (raw + offset) / 10^scale, in double,
// the raw value read as unsigned.
double ElemPhysical(const FM94Elem& e);

// Stores trunc(raw) through the signed setter; a value that no int can hold
// leaves the element rejected, like any value outside its range.
void StoreTruncated(FM94Elem& e, double raw);

// A row of a code table. The agency codes (country code * 1000 + number)
// need more than the 16 bits of the other tables.
struct CodeTable {
    short Code;
    const char* Definition;
};

struct AgencyTable {
    int Code;
    const char* Definition;
};

typedef std::vector<CodeTable> CodeTableVect;
typedef std::vector<AgencyTable> AgencyTableVect;

// An element whose value is a code of a table; the concrete class appends
// the rows in table order before it calls Init. The table adds no setter of
// its own: callers that need a listed code ask ValidValue first.
template <class Row>
class TableElem : public FM94Elem {
protected:
    std::vector<Row> Table;

public:
    // The row of `code`; {-1, ""} when the table does not list it.
    Row GetTableElem(int code) const
    {
        for (const Row& row : Table)
            if (row.Code == code) return row;
        return Row{-1, ""};
    }
    int GetNoElems() const { return static_cast<int>(Table.size()); }
    // The row at list position `pos`; {-1, ""} outside the table.
    Row GetTableElemAt(int pos) const
    {
        if (pos >= 0 && pos < GetNoElems()) return Table[static_cast<size_t>(pos)];
        return Row{-1, ""};
    }
    bool ValidValue(int code) const
    {
        for (const Row& row : Table)
            if (row.Code == code) return true;
        return false;
    }
};

class CodeTableElem : public TableElem<CodeTable> {};

class AgencyTableElem : public TableElem<AgencyTable> {};

// One probe of the instrument table with its fall-rate equation: the depth
// in metres t seconds after the probe hit the water is
//   z(t) = Acoeff * t + Bcoeff * 1e-3 * t^2,
// Acoeff in metres per second, Bcoeff in 1e-3 metres per second squared.
// A probe without an equation carries -1.0 for both coefficients; MaxDepth
// is the rated depth in metres, -1 when not known.
struct Profiler {
    short InstrNo;
    double Acoeff;
    double Bcoeff;
    int MaxDepth;
    const char* Instrument;
};

// A probe code with its fall-rate coefficients, in the units of Profiler.
struct SingleCoeff {
    short InstrNo;
    double Acoeff;
    double Bcoeff;
};

// Plain descriptor classes: a default constructor that fixes the parameters
// (descriptor, offset, minimum, bits, maximum, scale, description, units).
// For a character element the maximum is its number of characters and the
// scale means nothing. A maximum of -3 is the unsigned bound 4294967293: all
// 32-bit raw values but the two highest. The descriptors of class 48 and
// the variants with a letter suffix are local to the XBT reports; their
// widths and scales differ from the WMO descriptor of the same number.
#define QUORVEX_FXY(name, id, off, mn, nbits, mx, sc, desc, un)                 \
    class name : public FM94Elem {                                              \
    public:                                                                     \
        name() { Init(id, 1, off, mn, nbits, mx, sc, desc, un); }               \
    };

QUORVEX_FXY(FXY1011, 1011, 0, 0, 72, 9, 1, "SHIP CALL SIGN", "CCITT IA5")
QUORVEX_FXY(FXY1012, 1012, 0, 0, 9, 510, 0, "DIRECTION SHIP IS HEADING", "DEGREES TRUE")
QUORVEX_FXY(FXY1013, 1013, 0, 0, 13, 8190, 2, "SHIP'S SPEED", "METERS/SEC")
QUORVEX_FXY(FXY1080, 1080, 0, 0, 48, 6, 1, "SOOP LINE NUMBER", "CCITT IA5")
QUORVEX_FXY(FXY1200, 1200, 0, 0, 240, 30, 1, "SHIP NAME", "CCITT IA5")
QUORVEX_FXY(FXY1201, 1201, 0, 0, 24, 9999999, 1, "IMO NUMBER", "NUMERIC")
QUORVEX_FXY(FXY2171, 2171, 0, 0, 64, 0, 0,
            "INSTRUMENT SERIAL NUMBER FOR WATER TEMPERATURE PROFILE MEASUREMENT", "CCITT IA5")
QUORVEX_FXY(FXY4001, 4001, 0, 0, 12, 4094, 0, "YEAR", "NUMERIC")
QUORVEX_FXY(FXY4002, 4002, 0, 1, 4, 12, 0, "MONTH OF YEAR", "NUMERIC")
QUORVEX_FXY(FXY4003, 4003, 0, 1, 6, 31, 0, "DAY OF MONTH", "NUMERIC")
QUORVEX_FXY(FXY4004, 4004, 0, 0, 5, 23, 0, "HOUR OF DAY", "NUMERIC")
QUORVEX_FXY(FXY4005, 4005, 0, 0, 6, 59, 0, "MINUTE OF HOUR", "NUMERIC")
QUORVEX_FXY(FXY5001, 5001, -9000000, 0, 25, 18000000, 5, "LATITUDE(HIGH ACCURACY)", "DEGREES")
QUORVEX_FXY(FXY5036, 5036, 0, 0, 7, 126, 0, "SHIP TRANSECT NUMBER", "NUMERIC")
QUORVEX_FXY(FXY6001, 6001, -18000000, 0, 26, 36000000, 5, "LONGITUDE(HIGH ACCURACY)", "DEGREES")
QUORVEX_FXY(FXY7062S, 7062, 0, 0, 14, 16382, 2, "DEPTH BELOW SEA SURFACE", "METERS")
QUORVEX_FXY(FXY11001, 11001, 0, 0, 9, 510, 0, "WIND DIRECTION", "DEGREES TRUE")
QUORVEX_FXY(FXY11002, 11002, 0, 0, 12, 4094, 1, "WIND SPEED", "METERS/SEC")
QUORVEX_FXY(FXY12004, 12004, 0, 0, 12, 4094, 1, "DRY BULB TEMPERATURE", "DEGREES KELVIN")
QUORVEX_FXY(FXY22004, 22004, 0, 0, 9, 510, 0, "DIRECTION OF CURRENT", "DEGREES TRUE")
QUORVEX_FXY(FXY22031, 22031, 0, 0, 13, 8190, 2, "SPEED OF CURRENT", "METERS/SEC")
QUORVEX_FXY(FXY22042S, 22042, -400, 0, 12, 4094, 2, "SEA TEMPERATURE", "DEGREES CELSIUS")
QUORVEX_FXY(FXY22063, 22063, 0, 0, 14, 16382, 0, "TOTAL WATER DEPTH", "METERS")
QUORVEX_FXY(FXY31001B, 31001, 0, 0, 6, 62, 0, "NUMBER OF BLOCKS REPLICATED", "NUMERIC")
QUORVEX_FXY(FXY31200, 31200, 0, 0, 16, 65534, 0, "NUMBER OF TIMES REPLICATED", "NUMERIC")
QUORVEX_FXY(FXY48201, 48201, 0, 0, 10, 999, 0, "TULM SOFTWARE VERSION NUMBER", "NUMERIC")
QUORVEX_FXY(FXY48211, 48211, 0, 0, 6, 62, 0, "INMARSAT REPORT SUB-CATEGORY", "CODE TABLE")
QUORVEX_FXY(FXY48216, 48216, 0, 0, 10, 1022, 0, "TULM2K INMARSAT REPORT SUB-CATEGORY", "CODE TABLE")
QUORVEX_FXY(FXY48300, 48300, 0, 0, 20, 999999, 0, "TULM2K PROBE SERIAL NUMBER", "NUMERIC")
QUORVEX_FXY(FXY48300A, 48300, 0, 0, 24, 16777214, 0, "TULM2K PROBE SERIAL NUMBER", "NUMERIC")
QUORVEX_FXY(FXY48302, 48302, 0, 0, 32, -3, 0, "UNIQUE TAG", "NUMERIC")
QUORVEX_FXY(FXY48304, 48304, 0, 0, 16, 65534, 1, "Message Sequence Number", "NUMERIC")
QUORVEX_FXY(FXY48305, 48305, 0, 0, 13, 8190, 2, "Launch Height", "METERS")
QUORVEX_FXY(FXY100000, 100000, 0, 0, 8, 254, 0, "TULM2K Replication factor", "NUMERIC")
QUORVEX_FXY(FXY205030A, 205030, 0, 0, 40, 0, 0, "SHORT COMMENTS (Five Characters)", "CCITT IA5")

#undef QUORVEX_FXY

// Code-table classes. The constructors append the rows of their table.
class FXY1036 : public AgencyTableElem {
public:
    FXY1036();
};

class FXY2002 : public CodeTableElem {
public:
    FXY2002();
    // Accepts only codes of the table; hides the range-checked setters.
    int SetValue(int value);
};

class FXY2030 : public CodeTableElem {
public:
    FXY2030();
};

class FXY22068 : public CodeTableElem {
public:
    FXY22068();
};

class FXY22178 : public CodeTableElem {
public:
    FXY22178();
};

class FXY33003 : public CodeTableElem {
public:
    FXY33003();
};

class FXY48303 : public CodeTableElem {
public:
    FXY48303();
};

// Averaging period. No report constructs it.
class FXY48604 : public CodeTableElem {
public:
    FXY48604();
    // Accepts only codes of the table, whatever the range; hides the
    // range-checked setters.
    int SetValue(int value);
};

// Instrument type with the fall-rate coefficients of every probe.
class FXY22067 : public FM94Elem {
public:
    // Rows of the instrument table.
    static constexpr int kInstruments = 55;

protected:
    Profiler Instr[kInstruments];

public:
    FXY22067();
    // Accepts only probe codes of the table; hides the range-checked
    // setters, so the decoder (which sets the element through FM94Elem)
    // checks the range 0..1022 only.
    int SetValue(int value);
    // Code and fall-rate coefficients (A in m/s, B in 1e-3 m/s^2) of the
    // probe whose code is the current value; {-1, -1.0, -1.0} when the table
    // does not list it.
    SingleCoeff GetCoeff() const;
    // The row of probe code `inst`; {-1, -1.0, -1.0, -1, ""} when not listed.
    Profiler GetInstrument(int inst) const;
    int GetNoInst() const { return kInstruments; }
    // The row at list position `pos`; outside the table a row of zeros with
    // no name (null), unlike the not-listed row of GetInstrument.
    Profiler GetInstAt(int pos) const;
};

#endif
