// Data elements: the range-checked setters, the transmitted form of a value,
// the value rule, and the rows of the code tables and the probe table.
#include "core/FM94Elem.h"

#include <cmath>
#include <cstring>

namespace {

// The units that make an element a character element.
constexpr char kTextUnits[] = "CCITT IA5";

// Copies a terminated text into a fixed field, always terminating it.
void CopyText(char* dst, size_t cap, const char* src)
{
    // Stopping at cap - 1 leaves a byte for the terminator, so a longer text is cut. A null source
    // gives an empty text. Bytes behind the terminator are not written.
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// Until Init is called the element is numeric, has empty texts and a width of 0 bits, and holds a
// cleared, invalid value.
FM94Elem::FM94Elem()
    : classid(0), version(0), offset(0), minimum(0), bits(0), maximum(0), scale(0), Valid(false), Text(false)
{
    Desc[0] = '\0';
    units[0] = '\0';
    memset(&BufrVal, 0, sizeof BufrVal);
    Clear();
}

// Sets every bit of the value, whichever form it is later read in. Valid is not touched, so a
// caller that changes the state of the element must set it as well.
void FM94Elem::Clear()
{
    memset(&Value, 0xFF, sizeof Value);
}

// Gives the element its whole definition and drops any value it held, so it has to come before the
// setters, which depend on the limits, the width and the kind of element set here.
void FM94Elem::Init(int id, int ver, int off, int min, int inbits, int max, int inscale,
                    const char* indesc, const char* inunits)
{
    classid = id;
    version = ver;
    offset = off;
    minimum = min;
    bits = inbits;
    maximum = max;
    scale = inscale;
    CopyText(Desc, sizeof Desc, indesc);
    CopyText(units, sizeof units, inunits);
    // The size compared includes the terminator, so the units must match in full: "CCITT IA5"
    // makes a character element, a longer text beginning with it does not. The units have to be
    // copied before this line.
    Text = memcmp(units, kTextUnits, sizeof kTextUnits) == 0;
    Valid = false;
    Clear();
}

// The setter for elements whose codes come from a list: the caller says whether the code was
// found, and minimum and maximum play no part. A code not found is stored as missing.
void FM94Elem::SetListed(bool found, int value)
{
    Value.Integ = found ? static_cast<uint32_t>(value) : kMissingRaw;
    Valid = found;
}

// The overload for raw fields. A number given to a character element is not stored; its value is
// only left cleared.
void FM94Elem::SetValue(unsigned long valuein)
{
    Clear();
    if (IsText()) return;
    // Raw fields are 32-bit words: compare as unsigned 32-bit numbers.
    uint32_t v = static_cast<uint32_t>(valuein);
    // A word of 32 ones lies above any maximum that is not negative, so a missing raw field ends
    // up here, missing and invalid, without a test of its own.
    if (v < static_cast<uint32_t>(minimum) || v > static_cast<uint32_t>(maximum)) {
        Value.Integ = kMissingRaw;
        Valid = false;
    } else {
        Valid = true;
        Value.Integ = v;
    }
}

// The overload for computed or signed numbers, compared with their sign: with a minimum of 0, -1
// is refused for being too small, where the unsigned overload would see a huge number.
void FM94Elem::SetValue(int valuein)
{
    Clear();
    if (IsText()) return;
    if (valuein < minimum || valuein > maximum) {
        Value.Integ = kMissingRaw;
        Valid = false;
    } else {
        Valid = true;
        Value.Integ = static_cast<uint32_t>(valuein);
    }
}

// Stores a text by the width of the element, in whole characters. With 72 bits there is room for
// 9: "SHIP" is stored with five zero bytes behind it, and a text of 12 characters is cut to 9. A
// null text is stored as an empty one and counts as valid.
void FM94Elem::SetValue(const char* valuein)
{
    Clear();
    Valid = false;
    int nchars = bits / 8;
    if (nchars > static_cast<int>(sizeof Value.StrVal)) nchars = static_cast<int>(sizeof Value.StrVal);
    if (nchars < 0) nchars = 0;
    size_t len = valuein ? strnlen(valuein, static_cast<size_t>(nchars)) : 0;
    if (len) memcpy(Value.StrVal, valuein, len);
    // Only the width of the field is filled with zeros; bytes past it keep the 0xFF of Clear. A
    // text that fills its width thus has no terminator of its own, and readers must stop at the
    // width, as GetBufrVal does.
    memset(Value.StrVal + len, 0, static_cast<size_t>(nchars) - len);
    Valid = true;
}

// Builds the transmitted form in a buffer inside the element and returns a pointer to it. The
// pointer is good while the element lives, and the next call overwrites the bytes, so copy them
// before asking again.
char* FM94Elem::GetBufrVal()
{
    memset(&BufrVal, 0, sizeof BufrVal);
    // Bits beyond the last whole byte need one more: 72 bits take 9 bytes, 20 bits take 3.
    int numbytes = bits / 8 + (bits % 8 ? 1 : 0);
    if (IsText()) {
        // Keep room for the terminator whatever the width.
        int cap = numbytes < static_cast<int>(sizeof BufrVal) ? numbytes : static_cast<int>(sizeof BufrVal) - 1;
        for (int i = 0; i < cap && Value.StrVal[i] != '\0'; ++i) BufrVal.StrVal[i] = Value.StrVal[i];
    } else {
        // The value left-justified in a 32-bit word, most significant byte first.
        uint32_t w = 0;
        // Example: 201 in 10 bits is shifted up by 22 and gives the bytes 32 40 00 00 in
        // hexadecimal. Bits above the width fall off the top, so a word of all ones becomes ten
        // ones, FF C0 00 00. A width outside 1 to 32 would make the shift count invalid, and
        // leaves the word 0.
        if (bits >= 1 && bits <= 32) w = static_cast<uint32_t>(static_cast<uint64_t>(Value.Integ) << (32 - bits));
        BufrVal.StrVal[0] = static_cast<char>(w >> 24);
        BufrVal.StrVal[1] = static_cast<char>(w >> 16);
        BufrVal.StrVal[2] = static_cast<char>(w >> 8);
        BufrVal.StrVal[3] = static_cast<char>(w);
    }
    return BufrVal.StrVal;
}

// Undoes the coding of a value: raw 1234 with offset -1000 and scale 2 is 234 / 100 = 2.34.
// Validity is not looked at, so callers must test for a missing value first.
double ElemPhysical(const FM94Elem& e)
{
    // The raw number becomes a double before the offset is added, so that a negative offset can
    // take the sum below zero instead of wrapping round.
    double v = static_cast<double>(e.GetRaw()) + e.GetOffset();
    int s = e.GetScale();
    return s >= 0 ? v / Pow10(s) : v * Pow10(-s);
}

// Stores a computed raw value with its fraction cut off towards zero, not rounded: 12.9 is stored
// as 12, and -0.7 becomes 0, which a minimum of 0 accepts. The range check of the element follows
// in SetValue.
void StoreTruncated(FM94Elem& e, double raw)
{
    // The open interval of the values whose truncation an int holds: from
    // just above INT_MIN - 1 to just below INT_MAX + 1.
    constexpr double kBelowIntMin = -2147483649.0;
    constexpr double kAboveIntMax = 2147483648.0;
    // Converting a double that an int cannot hold is undefined in C++, so the test must come
    // before the cast. NaN, infinities and numbers too large go to the unsigned overload as the
    // missing value.
    if (std::isfinite(raw) && raw > kBelowIntMin && raw < kAboveIntMax)
        e.SetValue(static_cast<int>(raw));
    else
        e.SetValue(static_cast<unsigned long>(FM94Elem::kMissingRaw));
}

// ---------------------------------------------------------------------------
// Code tables

namespace {

const CodeTable kWindInst[] = {
    {0, "Uncertified Instruments meters/sec"},
    {1, "Certified Instruments meters/sec"},
    {2, "Uncertified Instruments knots"},
    {3, "Certified Instruments knots"},
    {4, "Uncertified Instruments kilometers/hour"},
    {5, "Certified Instruments kilometers/hour"},
};

const CodeTable kCurrentMethod[] = {
    {0, "Reserved"},
    {1, "ADCP Acoustic Doppler Current Profiler"},
    {2, "GEK Geomagnetic ElectroKinetograph"},
    {3, "Ship's set and drift determined by fixes 3-6 hours apart"},
    {4, "Ship's set and drift determined by fixes > 6 hours but < 12 hours apart"},
    {5, "Drift of buoy"},
    {6, "Reserved"},
};

// The codes ascend with gaps, so the position of a row is not its code: code 10 is in the seventh
// row. Rows have to be looked up by code.
const CodeTable kRecorders[] = {
    {1, "Sippican Strip Chart Recorder"},
    {2, "Sippican MK2A/SSQ-61"},
    {3, "Sippican MK-9"},
    {4, "Sippican AN/BHQ-7/MK8"},
    {5, "Sippican MK-12"},
    {6, "Sippican MK-21"},
    {10, "Sparton SOC BT/SV Processor Model 10"},
    {11, "Lockheed-Sanders Model QL5005"},
    {20, "ARGOS XBT-ST"},
    {21, "CLS-ARGOS/Protecno XBT-ST Model-1"},
    {22, "CLS-ARGOS/Protecno XBT-ST Model-2"},
    {30, "Bathy Systems SA-810"},
    {31, "Scripps Metrobyte Controller"},
    {32, "Murayama Denki Z-60-16 III"},
    {33, "Murayama Denki Z-60-16 II"},
    {34, "Protecno ETSM2"},
    {35, "Nautilus Marine Service NMS-XBT"},
    {40, "TSK MK-2A"},
    {41, "TSK MK-2S"},
    {42, "TSK MK-30"},
    {43, "TSK MK-30N"},
    {45, "TSK MK-100"},
    {46, "TSK MK-130"},
    {48, "TSK AXBT Receiver MK-300"},
    {50, "JMA ASTOS"},
    {60, "ARGOS Communications, Sampling on up transit"},
    {61, "ARGOS Communications, Sampling on down transit"},
    {62, "Orbcomm Communications, Sampling on up transit"},
    {63, "Orbcomm Communications, Sampling on down transit"},
    {70, "CSIRO Devil-1"},
    {71, "CSIRO Devil-2"},
    {99, "Unknown"},
};

// Code 255 is all ones in the 8 bits of this element. It has a row here, and the maximum of the
// element is 255 to let it through as a listed code.
const CodeTable kLaunchers[] = {
    {0, "UNKNOWN"},
    {1, "LM-2A DECK-MOUNTED"},
    {2, "LM-3A HAND-HELD"},
    {3, "LM-4A THRU-HULL"},
    {10, "AL-12 TSK AUTOLAUNCHER (UP TO 12 PROBES)"},
    {20, "SIO XBT AUTOLAUNCHER (UP TO 6 PROBES)"},
    {30, "AOML XBT V6 AUTOLAUNCHER (UP TO 6 DEEP BLUE PROBES)"},
    {31, "AOML XBT V8.0 AUTOLAUNCHER (UP TO 8 DEEP BLUE PROBES)"},
    {32, "AOML XBT V8.1 AUTOLAUNCHER (UP TO 8 DEEP BLUE AND FAST DEEP PROBES)"},
    {90, "CSIRO DEVIL AUTOLAUNCHER"},
    {91, "TURO/CSIRO QUOLL AUTOLAUNCHER"},
    {100, "MFSTEP AUTOLAUNCHER (MEDITERRANEAN)"},
    {255, "MISSING VALUE"},
};

// A code is a country number times 1000 plus a number within the country: 840003 is the third
// agency of country 840. The last row stands apart: 1048575 is 20 bits of ones.
const AgencyTable kAgencies[] = {
    {36001, "AUSTRALIA, BUREAU OF METEOROLOGY (BOM)"},
    {36002, "AUSTRALIA, JOINT AUSTRALIAN FACILITY FOR OCEAN OBSERVING SYSTEMS (JAFOOS)"},
    {36003, "AUSTRALIA, THE COMMONWEALTH SCIENTIFIC AND INDUSTRIAL RESEARCH ORGANIZATION (CSIRO)"},
    {124001, "CANADA, MARINE ENVIRONMENTAL DATA SERVICE (MEDS)"},
    {124002, "CANADA, INSTITUTE OF OCEAN SCIENCES (IOS)"},
    {156001, "CHINA, THE STATE OCEANIC ADMINISTRATION"},
    {156002, "CHINA, SECOND INSTITUTE OF OCEANOGRAPHY, STATE OCEANIC ADMINISTRATION"},
    {156003, "CHINA, INSTITUTE OF OCEAN TECHNOLOGY"},
    {250001, "FRANCE, INSTITUT DE RECHERCHE POUR LE DEVELOPPEMENT (IRD)"},
    {250002, "FRANCE, INSTITUT FRANCAIS DE RECHERCHE POUR L'EXPLOITATION DE LA MER (IFREMER)"},
    {276001, "GERMANY, BUNDESAMT FUER SEESCHIFFAHRT UND HYDROGRAPHIE (BSH)"},
    {276002, "GERMANY, INSTITUT FUER MEERESKUNDE, KIEL"},
    {356001, "INDIA, NATIONAL INSTITUTE OF OCEANOGRAPHY (NIO)"},
    {356002, "INDIA, NATIONAL INSTITUTE FOR OCEAN TECHNOLOGY (NIOT)"},
    {356003, "INDIA, NATIONAL CENTRE FOR OCEAN INFORMATION SERVICE"},
    {392001, "JAPAN, JAPAN METEOROLOGICAL AGENCY (JMA)"},
    {392002, "JAPAN, FRONTIER OBSERVATIONAL RESEARCH SYSTEM FOR GLOBAL CHANGE"},
    {392003, "JAPAN, JAPAN MARINE SCIENCE AND TECHNOLOGY CENTRE (JAMSTEC)"},
    {410001, "REPUBLIC OF KOREA, SEOUL NATIONAL UNIVERSITY"},
    {410002, "REPUBLIC OF KOREA, KOREA OCEAN RESEARCH AND DEVELOPMENT INSTITUTE  (KORDI)"},
    {410003, "REPUBLIC OF KOREA, METEOROLOGICAL RESEARCH INSTITUTE"},
    {540001, "NEW CALEDONIA, INSTITUT DE RECHERCHE POUR LE DEVELOPPEMENT (IRD)"},
    {554001, "NEW ZEALAND, NATIONAL INSTITUTE OF WATER AND ATMOSPHERIC RESEARCH (NIWA)"},
    {643001, "RUSSIAN FEDERATION, STATE OCEANOGRAPHIC INSTITUTE OF ROSHYDROMET"},
    {643002, "RUSSIAN FEDERATION, FEDERAL SERVICE FOR HYDROMETEOROLOGY AND ENVIRONMENTAL MONITORING"},
    {724001, "SPAIN, INSTITUTO ESPANOL DE OCEANOGRAFIA"},
    {826001, "UNITED KINGDOM, HYDROGRAPHIC OFFICE"},
    {826002, "UNITED KINGDOM, SOUTHAMPTON OCEANOGRAPHY CENTRE (SOC)"},
    {840001, "USA, NOAA ATLANTIC OCEANOGRAPHIC AND METEOROLOGICAL LABORATORIES (AOML)"},
    {840002, "USA, NOAA PACIFIC MARINE ENVIRONMENTAL LABORATORIES (PMEL)"},
    {840003, "USA, SCRIPPS INSTITUTION OF OCEANOGRAPHY (SIO)"},
    {840004, "USA, WOODS HOLE OCEANOGRAPHIC INSTITUTION (WHOI)"},
    {840005, "USA, UNIVERSITY OF WASHINGTON"},
    {840006, "USA, NAVAL OCEANOGRAPHIC OFFICE"},
    {1048575, "MISSING VALUE"},
};

const CodeTable kDataQuality[] = {
    {0, "Data Not Suspect"},
    {1, "Data Slightly Suspect"},
    {2, "Data Highly Suspect"},
    {3, "Data Unfit For Use"},
};

// LevelsOfDrop in Qc.cpp chooses how to read a drop by these same codes and makes no levels for
// any other, so a new row needs a case there too.
const CodeTable kDataType[] = {
    {1, "Full Resolution"},
    {2, "2 Meter Resolution"},
    {3, "Inflection Points"},
};

const CodeTable kAveraging[] = {
    {0, "Spot Values"},
    {1, "Less than 15 minutes"},
    {2, "From 15 to 45 minutes"},
    {3, "More than 45 minutes"},
    {9, "Data not available"},
};

// The probes: code, A (m/s), B (1e-3 m/s^2), rated depth (m), name.
const Profiler kProbeRows[FXY22067::kInstruments] = {
    {1, 6.472, -2.16, 460, "Sippican T-4"},
    {2, 6.691, -2.25, 460, "Sippican T-4"},
    {11, 6.828, -1.82, 1830, "Sippican T-5"},
    {21, 6.346, -1.82, 1000, "Sippican Fast Deep"},
    {31, 6.472, -2.16, 460, "Sippican T-6"},
    {32, 6.691, -2.25, 460, "Sippican T-6"},
    {41, 6.472, -2.16, 760, "Sippican T-7"},
    {42, 6.691, -2.25, 760, "Sippican T-7"},
    {51, 6.472, -2.16, 760, "Sippican Deep Blue"},
    {52, 6.691, -2.25, 760, "Sippican Deep Blue"},
    {61, 6.301, -2.16, 200, "Sippican T-10"},
    {71, 1.779, -0.255, 460, "Sippican T-11"},
    {201, 6.472, -2.16, 460, "TSK T-4"},
    {202, 6.691, -2.25, 460, "TSK T-4"},
    {211, 6.472, -2.16, 460, "TSK T-6"},
    {212, 6.691, -2.25, 460, "TSK T-6"},
    {221, 6.472, -2.16, 760, "TSK T-7"},
    {222, 6.691, -2.25, 760, "TSK T-7"},
    {231, 6.828, -1.82, 1830, "TSK T-5"},
    {241, 6.301, -2.16, 200, "TSK T-10"},
    {251, 6.472, -2.16, 760, "TSK Deep Blue"},
    {252, 6.691, -2.25, 760, "TSK Deep Blue"},
    {261, -1.0, -1.0, -1, "TSK AXBT"},
    {401, 6.301, -2.16, -1, "Sparton XBT-1"},
    {411, 5.861, -0.0904, -1, "Sparton XBT-3"},
    {421, 6.472, -2.16, -1, "Sparton XBT-4"},
    {431, 6.828, -1.82, -1, "Sparton XBT-5"},
    {441, 6.828, -1.82, -1, "Sparton XBT-5DB"},
    {451, 6.472, -2.16, -1, "Sparton XBT-6"},
    {461, 6.472, -2.16, -1, "Sparton XBT-7"},
    {462, 6.705, -2.28, -1, "Sparton XBT-7"},
    {471, 6.472, -2.16, -1, "Sparton XBT-7DB"},
    {481, 6.301, -2.16, -1, "Sparton XBT-10"},
    {491, 6.472, -2.16, -1, "Sparton XBT-20"},
    {501, 6.472, -2.16, -1, "Sparton XBT-20DB"},
    {510, 1.524, 0.0, -1, "Sparton 536 AXBT-7"},
    {700, -1.0, -1.0, -1, "Sippican XCTD Standard"},
    {730, -1.0, -1.0, -1, "Sippican SXCTD"},
    {741, -1.0, -1.0, -1, "TSK XCTD"},
    {751, -1.0, -1.0, -1, "TSK AXCTD"},
    {800, -1.0, -1.0, -1, "Mechanical BT"},
    {810, -1.0, -1.0, -1, "Hydrocast"},
    {820, -1.0, -1.0, -1, "Thermistor Chain"},
    {830, -1.0, -1.0, -1, "CTD"},
    {831, -1.0, -1.0, -1, "CTD-P-ALACE Float"},
    {840, -1.0, -1.0, -1, "PROVOR No Conductivity"},
    {841, -1.0, -1.0, -1, "PROVOR Seabird Conductivity"},
    {842, -1.0, -1.0, -1, "PROVOR FSI Conductivity"},
    {845, -1.0, -1.0, -1, "Web Research No Conductivity"},
    {846, -1.0, -1.0, -1, "Web Research Seabird Conductivity"},
    {847, -1.0, -1.0, -1, "Web Research FSI Conductivity"},
    {850, -1.0, -1.0, -1, "SOLO No Conductivity"},
    {851, -1.0, -1.0, -1, "SOLO Seabird Conductivity"},
    {852, -1.0, -1.0, -1, "SOLO FSI Conductivity"},
    {900, 9.727, -0.0000473, 2000, "Sippican T-12 (LMP5-T1)"},
};

// The length N is deduced from the array, so a row added to a list above needs no count changed.
// Rows are added behind those already in the table, none being replaced.
template <class Row, size_t N>
void AppendRows(std::vector<Row>& table, const Row (&rows)[N])
{
    table.reserve(table.size() + N);
    for (const Row& row : rows) table.push_back(row);
}

}  // namespace

// The agency field is 20 bits wide, yet its maximum is one more than 20 bits
// hold: 1048576 is accepted and transmitted as its low 20 bits, all zeros.
constexpr int kAgencyMaximum = 1048576;

// The numbers given to Init are, in order, identifier, version, offset, minimum, width in bits,
// maximum and scale. With offset and scale 0, a code is stored and sent as it stands.
FXY1036::FXY1036()
{
    AppendRows(Table, kAgencies);
    Init(1036, 1, 0, 0, 20, kAgencyMaximum, 0, "Agency in charge of operating the observing platform", "CODE TABLE");
}

FXY2002::FXY2002()
{
    AppendRows(Table, kWindInst);
    // The units say "FLAG TABLE" here and "CODE TABLE" elsewhere, which makes no difference to the
    // setters: neither is the text that marks a character element. The maximum of 14 keeps out 15,
    // four bits of ones.
    Init(2002, 1, 0, 0, 4, 14, 0, "TYPE OF INSTR. FOR WIND MEASUREMENT", "FLAG TABLE");
}

// ValidValue decides here in place of the limits given to Init. The return value is 0 for a
// refused code too, so a caller has to look at the validity of the element.
int FXY2002::SetValue(int value)
{
    SetListed(ValidValue(value), value);
    return 0;
}

FXY2030::FXY2030()
{
    AppendRows(Table, kCurrentMethod);
    Init(2030, 1, 0, 0, 3, 6, 0, "METHOD OF CURRENT MEASUREMENT", "CODE TABLE");
}

FXY22068::FXY22068()
{
    AppendRows(Table, kRecorders);
    // The largest listed code is 99, but the range runs to 126, the last number before the seven
    // ones of 127.
    Init(22068, 1, 0, 0, 7, 126, 0, "PROFILE MEASUREMENT RECORDER TYPE", "CODE TABLE");
}

FXY22178::FXY22178()
{
    AppendRows(Table, kLaunchers);
    Init(22178, 1, 0, 0, 8, 255, 0, "XBT/XCTD LAUNCHER TYPE", "CODE TABLE");
}

FXY33003::FXY33003()
{
    AppendRows(Table, kDataQuality);
    // The limits are wider than the list: 4, 5 and 6 lie within them but have no row, so a code in
    // range may still have no text.
    Init(33003, 1, 0, 0, 3, 6, 0, "DATA QUALITY INFORMATION", "CODE TABLE");
}

FXY48303::FXY48303()
{
    AppendRows(Table, kDataType);
    Init(48303, 1, 0, 0, 3, 6, 0, "TYPE OF DATA", "CODE TABLE");
}

FXY48604::FXY48604()
{
    AppendRows(Table, kAveraging);
    Init(48604, 1, 0, 0, 3, 6, 0, "AVERAGING PERIOD", "CODE TABLE");
}

int FXY48604::SetValue(int value)
{
    SetListed(ValidValue(value), value);
    return 0;
}

// Instr is a fixed array, so kInstruments has to change with the rows of kProbeRows. Too small a
// count does not compile; too large a one leaves rows with code 0, which SetValue would then take
// for a listed probe.
FXY22067::FXY22067()
{
    for (int i = 0; i < kInstruments; ++i) Instr[i] = kProbeRows[i];
    Init(22067, 1, 0, 0, 10, 1022, 0, "INSTRUMENT TYPE FOR WATER PROFILE MEASUREMENT", "CODE TABLE");
}

// Only codes with a row are accepted: 3 is within 0 to 1022 but belongs to no probe, so it is
// stored as missing.
int FXY22067::SetValue(int value)
{
    bool found = false;
    for (const Profiler& row : Instr)
        if (row.InstrNo == value) found = true;
    SetListed(found, value);
    return 0;
}

// Finds the fall rate of the probe now stored. B is returned as the table has it, in thousandths.
// Tell an unknown probe by the code -1 and not by the coefficients: a listed one without a fall
// rate, such as 830, also has -1.0 for both.
SingleCoeff FXY22067::GetCoeff() const
{
    int code = static_cast<int>(Value.Integ);
    for (const Profiler& row : Instr)
        if (row.InstrNo == code) return SingleCoeff{row.InstrNo, row.Acoeff, row.Bcoeff};
    return SingleCoeff{-1, -1.0, -1.0};
}

// Looks up the code passed in, whatever value the element holds. An unknown code gives -1 and an
// empty name; a rated depth of -1 proves nothing, since many listed probes have it.
Profiler FXY22067::GetInstrument(int inst) const
{
    for (const Profiler& row : Instr)
        if (row.InstrNo == inst) return row;
    return Profiler{-1, -1.0, -1.0, -1, ""};
}

// Goes by position in the table, not by code: position 2 is probe 11. Outside the table the name
// is null, unlike the empty name of GetInstrument, so a caller can walk the rows until it meets
// null but must test the name before using it as text.
Profiler FXY22067::GetInstAt(int pos) const
{
    if (pos >= 0 && pos < kInstruments) return Instr[pos];
    return Profiler{0, 0.0, 0.0, 0, nullptr};
}
