// The version-1 XBT report: bit codec, element layout and decoding, profile
// processing, the BATHY message with its GTS CRC, the NODC text, the encoder
// and the decoding of BATHY text. Versions 2 and 3 build on it.
#ifndef QUORVEX_JJVV_1_H
#define QUORVEX_JJVV_1_H

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/FM94Elem.h"
#include "core/TULMOB_1.h"

// A temperature (degrees Celsius) or a depth (metres) that cannot be given:
// a missing dry-bulb temperature, a position or depth outside the profile,
// or a probe without fall-rate coefficients.
constexpr float kNoTemperature = -9999.0f;
constexpr float kNoDepth = -9999.0f;

// A message buffer: `size` bytes at `Mess`.
struct RetMess {
    int size;
    char* Mess;
};

// A profile point with its depth in whole metres.
struct DepTemp {
    int Depth;
    float Temp;
};

// A profile point with a depth that need not be whole.
struct FDepTemp {
    float Depth;
    float Temp;
};

// Sea-temperature elements (FXY22042S) of a profile, held as their raw
// values: for this element the raw value is its whole state (kMissingRaw:
// missing or rejected), so a copy of the element is the raw value.
typedef std::vector<uint32_t> Temps;

// The profile temperatures as they came, before any clean-up, in degrees
// Celsius: the decoded samples, held as their raw values and converted when
// read, then any temperatures added one by one.
class RawTemperatures {
public:
    size_t size() const { return decoded_.size() + added_.size(); }
    bool empty() const { return size() == 0; }
    double operator[](size_t i) const;
    void clear()
    {
        decoded_.clear();
        added_.clear();
    }
    // Replaces the content with the samples of a decoding.
    void AssignDecoded(const uint32_t* raw, size_t n)
    {
        added_.clear();
        decoded_.assign(raw, raw + n);
    }
    void Add(float temp) { added_.push_back(temp); }

private:
    std::vector<uint32_t> decoded_;
    std::vector<float> added_;
};
typedef std::vector<DepTemp> InfPnt;
typedef std::vector<double> DoubleVect;
typedef std::vector<float> FloatVect;
typedef std::vector<std::string> StringVect;

// The BATHY text as it is written, with its GTS CRC (JJVV_1.cpp).
class BathyWriter;

class JJVV : public TULMOB {
public:
    // Where a decoding stopped: the report was read to its end, or its
    // bytes ran out inside one of its sections (a file cut short).
    enum DecodeEnd { kDecodedWhole, kCutInFixedFields, kCutInProfile, kCutInRiderBlocks };

protected:
    int SetBitPos;
    int BitPos;
    char* BinaryMess;

    FXY1200 ShipName;
    FXY1201 Lloyds;
    FXY48302 UniqueTag;
    FXY48201 TULMVersion;
    FXY48300 ProbeSerial;
    FXY48303 ThisDataIs;
    FXY33003 DataQual;
    FXY22067 InstType;
    FXY22068 RecorderType;
    FXY2002 TypeWindInst;
    FXY11001 WindDir;
    FXY11002 WindSpeed;
    FXY12004 DryBulbTemp;
    FXY2030 CurrMeasMeth;
    FXY22004 CurrentDir;
    FXY22031 CurrentSpeed;
    FXY22063 TotalWaterDepth;
    FXY100000 NoRepFields;
    FXY31200 TimesReplicated;
    FXY22042S SeaTemp;
    FXY7062S SeaDepth;

    // The profile. MySeaTemp holds the samples that all processing works on
    // (the clean-up cuts its end), RawSeaTemp the samples as decoded or
    // added. SmoothPts is the median-filtered profile, one value fewer at
    // each end, so that value j belongs to sample j + 1. OneMeter holds the
    // temperature at depth d metres at index d - 1; Inflection the points
    // that reproduce the profile in straight lines. TailDepth is the depth
    // where the usable profile ends, -1 before it is computed.
    RawTemperatures RawSeaTemp;
    Temps MySeaTemp;
    Temps OneMeter;
    InfPnt Inflection;
    FloatVect SmoothPts;
    bool TailsRem;          // ComputeTailDepth found a tail
    bool OneMeterComputed;  // OneMeter holds the one-metre profile
    bool InflectComp;       // Inflection holds an accepted selection
    bool Smoothed;          // the median filter has run on this object
    int TailDepth;
    StringVect Tokens;
    DecodeEnd DecodeStop = kDecodedWhole;

    // Remembered work. The converter processes every report on two objects:
    // one keeps the profile as decoded (for the NODC text), the other is
    // cleaned (for the BATHY message). The cleaned object takes from the
    // other whatever cannot differ (ComputeTailAndInflectionsLike), and each
    // object skips work whose inputs have not changed. A remembered value is
    // always the value that computing it again would give. The rules below
    // say what each one holds and what clears it.
    //
    // SmoothCurrent: SmoothPts is the median filter of the present MySeaTemp,
    //   hot end stripped. It is set when the filter runs and cleared by every
    //   change of MySeaTemp (decoding, AddNewTemp, RemoveNumOfRTPoints,
    //   CleanUpRawData).
    // SmoothByDepth, SmoothByDepthA, SmoothByDepthB: element d is the
    //   smoothed profile at d metres, as GetSmoothTempAtDepth gives it, of
    //   the present SmoothPts with the fall-rate coefficients A and b (element
    //   0 is kNoTemperature). It covers the depths looked up or filled so far.
    //   It is emptied whenever SmoothPts is rebuilt, and when other
    //   coefficients are asked for.
    // OneMeterFromSmoothPts: OneMeter is what CompOneMeterValues makes from
    //   the present SmoothPts with SmoothByDepthA and SmoothByDepthB, and
    //   SmoothByDepth covers every depth it was drawn from. It is cleared by
    //   any other change of OneMeter, by a rebuild of SmoothPts and by a
    //   change of the coefficients.
    // InflectSearched, InflectAccepted, InflectSearchTail, InflectSearchA,
    //   InflectSearchB: the last inflection-point search that ran its
    //   selections, accepted or not. While InflectSearched is true,
    //   Inflection holds its points, InflectAccepted its outcome and
    //   InflectSearchTail its tail depth, and a new search with the
    //   coefficients InflectSearchA and InflectSearchB would give them again.
    //   A search is kept only over a one-metre profile that stays
    //   (OneMeterComputed). ForgetInflectionSearch drops it on any change of
    //   what a search reads: the samples, SmoothPts, OneMeter,
    //   OneMeterComputed or Inflection. The probe code is set in many ways,
    //   so the coefficients are compared instead of tracked.
    //
    // ComputeTailAndInflectionsLike(u) takes anything from u only when u's
    // SmoothPts and OneMeter are current (SmoothCurrent and
    // OneMeterFromSmoothPts) for this object's coefficients, this object has
    // neither yet, and its samples are the first samples of u's (the
    // clean-up only cuts the end of a profile). It then takes the smoothed
    // values whose windows this object's shorter end does not narrow, the
    // smoothed depths drawn from those values only, the one-metre values of
    // those depths, and u's search when that ran over the same smoothed
    // depths down to the same tail depth (TakeInflectionSearch).
    bool SmoothCurrent;
    std::vector<float> SmoothByDepth;
    double SmoothByDepthA;
    double SmoothByDepthB;
    bool OneMeterFromSmoothPts = false;
    bool InflectSearched = false;
    bool InflectAccepted = false;
    int InflectSearchTail = -1;
    double InflectSearchA = 0;
    double InflectSearchB = 0;
    void ForgetInflectionSearch() { InflectSearched = false; }

    // Clears the profile state before a new report is read into the object.
    void ResetProfile();
    // Decodes the replicated section that follows the element list.
    bool DecodeReplicated(RetMess* InMess, int* pos);
    // Sample position of `Depth` metres (A in m/s, b in m/s^2) split into
    // its whole part ip and fraction f; false when no sample has one.
    static bool DepthPosition(double A, double b, int Depth, int* ip, double* f);
    // The smoothed profile at `Depth` metres for the coefficients A (m/s)
    // and b (m/s^2).
    float SmoothTempAt(double A, double b, int Depth) const;
    // The same, remembered for later look-ups of the same depth.
    float SmoothTempRemembered(double A, double b, int Depth)
    {
        if (Depth >= 0 && static_cast<size_t>(Depth) < SmoothByDepth.size() && A == SmoothByDepthA && b == SmoothByDepthB)
            return SmoothByDepth[static_cast<size_t>(Depth)];
        return RememberSmoothTemp(A, b, Depth);
    }
    float RememberSmoothTemp(double A, double b, int Depth);
    // Fills SmoothByDepth for the depths 0 to last - 1 metres (last > 0; A
    // in m/s, b in m/s^2), and OneMeter from depth 1 down to the first depth
    // without a value. A depth for which shared(ip, depth) is true takes the
    // values that `from` holds for it instead of computing them.
    template <class Shared>
    void OneMeterFromSmooth(double A, double b, int last, const JJVV* from, Shared shared);
    // Writes the median-filtered values first to end - 1 of MySeaTemp into
    // SmoothPts, which is already sized for them; the hot end is stripped
    // afterwards by the caller.
    void FilterRange(int first, int end);
    // Takes the inflection search of `other` as this object's own when that
    // search ran over the same smoothed depths down to the tail depth `td`
    // (true); otherwise changes nothing (false).
    bool TakeInflectionSearch(const JJVV& other, int td);
    // The last steps of an accepted selection: repeated depths, then flat
    // runs whose middle points add nothing.
    void ThinInflectionPoints();
    // Makes what the BATHY message of `Type` reads of the profile and does
    // not yet hold: the inflection points of full-resolution data, and the
    // decoded two-metre values taken as the one-metre profile.
    void PrepareJJVVMess(int Type);
    // Appends the BATHY message of BuildJJVVMess to *message, from the
    // profile as PrepareJJVVMess left it. With `crc`, it also computes the
    // GTS CRC while it writes, and returns true with the CRC in *crc, when
    // CalcJJVVCrc would read the groups as they are written (one 8888 group,
    // the standard CRC-32, a call sign of one word). Otherwise it returns
    // false and leaves *crc as it was.
    bool WriteJJVVMess(int Type, std::string* message, uint32_t* crc) const;
    // The parts of the message, in order. The groups of the report's
    // identification, date, time, position, wind and dry-bulb temperature
    // (false, after the time, when the position gives no quadrant); the
    // one-metre profile at every second metre (Type 1); the inflection
    // points (Type 2); section 6, water depth and surface current.
    bool WriteBathyIdentification(BathyWriter& w) const;
    void WriteBathyOneMetreLevels(std::string& text, BathyWriter& w) const;
    void WriteBathyInflectionLevels(std::string& text, BathyWriter& w) const;
    void WriteBathySectionSix(BathyWriter& w) const;
    // Writes an element's transmitted bits into `buf` after the first
    // *bitpos bits, and advances *bitpos.
    void AppendBits(FM94Elem* e, char* buf, int* bitpos);

    // Raw sea-temperature value of a temperature in hundredths, already
    // rounded; missing when the element's range does not admit it.
    static uint32_t RawOfHundredths(double hundredths);
    // A temperature in hundredths rounded half away from zero, as raw value.
    static uint32_t RawHalfAway(float temp);
    // A speed field in metres per second (at the element's scale) to knots,
    // rounded to the element's resolution; -1.0 when missing.
    static float RawToKnots(const FM94Elem& e);
    static void KnotsToRaw(FM94Elem& e, float v);

public:
    JJVV();
    ~JJVV();
    JJVV(const JJVV&) = delete;
    JJVV& operator=(const JJVV&) = delete;

    // Bit codec. Bits are numbered from 1, the most significant bit of each
    // byte first. SetBit only clears: `value` 0 clears bit `bitno`, 1 leaves
    // it as it is, so every buffer written through it starts as all ones.
    bool CheckBit(int bitno, const char* InVal) const;
    void SetBit(int bitno, char value, char* InVal) const;
    bool DecodeElements(RetMess* InMess, int* bitPos, FM94Elem* y);
    bool DecodeElements(int start, int No_To_Decode, RetMess* InMess, int* bitPos);

    bool DecodeBinMess(RetMess* InMess);

    // Where the last decoding stopped (see DecodeEnd).
    DecodeEnd GetDecodeEnd() const { return DecodeStop; }

    // Accessors
    std::string GetShipName() const;
    int GetLloyds() const { return Lloyds.GetRawInt(); }
    unsigned long GetUniqueTag() const { return UniqueTag.GetRaw(); }
    int GetTULMVersion() const { return TULMVersion.GetRawInt(); }
    int GetProbeSerial() const { return ProbeSerial.GetRawInt(); }
    int GetDataType() const { return ThisDataIs.GetRawInt(); }
    int GetDataQual() const { return DataQual.GetRawInt(); }
    int GetInstType() const { return InstType.GetRawInt(); }
    int GetRecorderType() const { return RecorderType.GetRawInt(); }
    int GetTypeWindInst() const { return TypeWindInst.GetRawInt(); }
    int GetWindDir() const { return WindDir.GetRawInt(); }
    float GetWindSpeed() const;
    // Raw wind speed field, 0.1 m/s; -1 when missing.
    int GetWindSpeedRaw() const { return WindSpeed.GetRawInt(); }
    float GetDryBulbTemp() const;
    int GetCurrMeasMeth() const { return CurrMeasMeth.GetRawInt(); }
    int GetCurrentDir() const { return CurrentDir.GetRawInt(); }
    float GetCurrentSpeed() const;
    // Raw current speed field, 0.01 m/s; -1 when missing.
    int GetCurrentSpeedRaw() const { return CurrentSpeed.GetRawInt(); }
    int GetTotalWaterDepth() const { return TotalWaterDepth.GetRawInt(); }
    Profiler GetInstInfo(int Inst) const { return InstType.GetInstrument(Inst); }
    CodeTable GetDataQualInfo(int dqi) const { return DataQual.GetTableElem(dqi); }
    CodeTable GetRecorderInfo(int rec) const { return RecorderType.GetTableElem(rec); }
    CodeTable GetDataTypeInfo(int dqi) const { return ThisDataIs.GetTableElem(dqi); }
    CodeTable GetTypeWindInstInfo(int wi) const { return TypeWindInst.GetTableElem(wi); }
    CodeTable GetCurrMeasMethInfo(int cm) const { return CurrMeasMeth.GetTableElem(cm); }

    // Setters
    void SetShipName(const char* Ship) { ShipName.SetValue(Ship); }
    void SetLloyds(int LN) { Lloyds.SetValue(LN); }
    void SetTULMVersion(int Ver) { TULMVersion.SetValue(Ver); }
    void SetProbeSerial(int SN) { ProbeSerial.SetValue(SN); }
    void SetDataType(int dt) { ThisDataIs.SetValue(dt); }
    void SetDataQual(int DQ) { DataQual.SetValue(DQ); }
    void SetRecorderType(int RT) { RecorderType.SetValue(RT); }
    void SetWindDir(int WD) { WindDir.SetValue(WD); }
    void SetCurrMeasMeth(int CMM) { CurrMeasMeth.SetValue(CMM); }
    void SetCurrentDir(int CD) { CurrentDir.SetValue(CD); }
    void SetTotalWaterDepth(int TD) { TotalWaterDepth.SetValue(TD); }
    void SetInstType(int IT) { InstType.SetValue(IT); }
    void SetTypeWindInst(int W) { TypeWindInst.SetValue(W); }
    void SetUniqueTag(unsigned long z) { UniqueTag.SetValue(z); }
    void SetUniqueTag(time_t X, time_t Y);
    void SetWindSpeed(float WS);
    void SetCurrentSpeed(float CS);
    void SetDryBulbTemp(float DBT);

    // Profile containers
    void AddNewTemp(float k);
    void OneMeterAdd(float temp);
    void OneMeterClear();
    void RemoveNumOfRTPoints();
    int GetNoOfPoints() const { return static_cast<int>(MySeaTemp.size()); }
    int GetNumOfSmoothPoints() const { return static_cast<int>(SmoothPts.size()); }
    int GetNumInflectPts() const { return static_cast<int>(Inflection.size()); }
    int GetLastOMDepth() const { return static_cast<int>(OneMeter.size()); }
    // The sea-temperature fields of the samples and of the one-metre profile
    // as held (kMissingRaw: missing); TempOfRaw gives their temperatures.
    const Temps& GetRawSeaTempFields() const { return MySeaTemp; }
    const Temps& GetRawOneMeterFields() const { return OneMeter; }
    // Hands the one-metre profile over without a copy, leaving the object
    // without one (as OneMeterClear does).
    Temps TakeOneMeterFields()
    {
        Temps taken;
        taken.swap(OneMeter);
        OneMeterClear();
        return taken;
    }
    float GetTempAtPos(int k) const;
    float GetRawTempAt(int k) const;
    float GetOneMeterValueAt(int om) const;
    DepTemp GetInfPointAt(int pos) const;
    FDepTemp GetSmoothPointAt(int x) const;
    float GetDepthAtPos(int pos) const;
    // Fall-rate coefficients of the probe: A in m/s and b (= B * 0.001) in
    // m/s^2, the depth after t seconds being A t + b t^2; false when the
    // probe has none.
    bool FallRate(double* A, double* b) const;
    // Depth in metres of sample `pos` (from 0), taken (pos + 1) / 10 s after
    // the probe enters the water, by the fall-rate equation A t + b t^2 (A in
    // m/s, b in m/s^2): t and the depth in single precision, the sum in
    // double. Every product that places a sample uses this.
    static float DepthOfSample(double A, double b, int pos);
    // Whether sample `pos` has a depth: it is taken no later than the
    // deepest point of the fall-rate equation, t = -A / (2 b) when b < 0
    // (t as DepthOfSample takes it). Past that point the equation gives
    // depths that run back up; a sample there has none. Real probes never
    // get that far, corrupt and made-up reports do. Every product that
    // places samples by depth leaves such samples out.
    static bool SampleHasDepth(double A, double b, int pos);
    // How many of samples 0 to count - 1 have a depth: those before the
    // first that has none.
    static size_t SamplesWithDepth(double A, double b, size_t count);
    // The depths of samples 0 to count - 1 (at least) as DepthOfSample gives
    // them, kept by each thread for the last few probes it met: every drop
    // of a probe places its samples at the same depths. They are shared
    // with the thread's store and stay as they are while the caller holds
    // them.
    typedef std::shared_ptr<const std::vector<float>> SharedDepths;
    static SharedDepths DepthsOfSamples(double A, double b, size_t count);
    // Depth of the last of n samples (n from 1), in whole metres rounded
    // half up.
    static int DepthOfLastSample(double A, double b, int n);
    int ComputeLastDepth() const;
    int ComputeLastSmoothDepth() const;
    float GetSmoothTempAtDepth(int Depth) const;
    float GetTempAtDepth(int Depth) const;
    static float GetMedian(const FloatVect* pts);
    // Temperature of a sea-temperature element's raw value, degrees Celsius.
    static float TempOfRaw(uint32_t raw);
    // Degrees Celsius: a sample at kHottestSea or above, or below
    // kColdestSea, is no sea temperature (a broken wire, a probe out of the
    // water). The clean-up cuts such samples from the profile's end.
    static constexpr float kColdestSea = -2.5f;
    static constexpr float kHottestSea = 35.5f;
    static bool PlausibleSeaTemp(float t) { return t >= kColdestSea && t < kHottestSea; }

    // Profile processing
    void CleanUpRawData();
    void ApplyMedianFilter();
    bool CompOneMeterValues();
    int ComputeTailDepth();
    bool ComputeInflectionPoints();
    // The tail depth, then the inflection search that the BATHY message
    // runs for full-resolution data, of a profile that was decoded from the
    // same samples as `uncleaned` and then cleaned (the clean-up only cuts
    // the end of a profile). The smoothed and one-metre values and the search
    // of `uncleaned` are taken wherever they cannot differ, so the outcome
    // is that of ComputeTailDepth and ComputeInflectionPoints alone; any
    // other `uncleaned` is only read, and nothing is taken from it.
    void ComputeTailAndInflectionsLike(const JJVV& uncleaned);
    bool TailsRemoved() const { return TailsRem; }
    bool OneMeterComp() const { return OneMeterComputed; }
    int GetTailDepth() const { return TailDepth; }
    void SetTailDepth(int tail) { TailDepth = tail; }
    void SetInflectComp(bool value) { InflectComp = value; }

    // Products
    static std::string format(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;
    // The FM 63 BATHY message. Type 1 lists values at selected depths (the
    // one-metre profile at every second metre down to the tail depth, or the
    // decoded two-metre values); Type 2 lists significant depths (the
    // inflection points, whole degrees). The empty string when the position
    // gives no quadrant.
    std::string BuildJJVVMess(int Type);
    // True, with the GTS CRC of the message in *thiscrc: the CRC-32 of its
    // groups from the instrument group to the call sign, each behind one
    // blank, then "=". False, *thiscrc unchanged, when it has no 8888 group.
    bool CalcJJVVCrc(std::string* mess, unsigned long* thiscrc);
    // BuildJJVVMess into *message and CalcJJVVCrc of it into *crc, the CRC
    // taken as the text is written; the result is that of CalcJJVVCrc.
    bool BuildJJVVMessAndCrc(int Type, std::string* message, unsigned long* crc);
    // The complete NODC file: metadata, then the profile sections. *CRC is
    // only read (kNoCrc: no GTS CRC line); the pointer is not written.
    std::string NODCform(unsigned long* CRC);
    std::string NODCformMETA_1(unsigned long* CRC);
    // The profile sections, alone and appended to *out.
    std::string NODCformProfile();
    void AppendNODCformProfile(std::string* out);

    // Encoding. The returned buffer is BinaryMess: it belongs to the object
    // and stays valid until the next build or decode.
    bool EnoughToXmit() const;
    RetMess BuildBinMess(int DataType);
    // The CRC-32 of the full-resolution report built with its unique-tag
    // field all ones; 0 for other data types. *x is always set to true: it
    // tells nothing, and callers need not examine it.
    unsigned long ComputeMessCRC(bool* x);

    // BATHY text decoding
    bool DecodeJJVV(std::string Ob);
    int Proc8Group(int start, char* k1, StringVect* tok);
    void Proc6Group(int TokPos, StringVect* groups);
    bool DecodeTULMIVJJ(RetMess* InMess, int mon, int day, int year);
};

#endif
