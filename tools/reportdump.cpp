// Prints binary reports as decoded, one JSON object per line, for checks of
// the products against the report: header fields, the probe and its
// fall-rate coefficients, and the profile as the report holds it (the
// samples' raw temperature fields, the two-metre fields, or the inflection
// points). Nothing is cleaned, smoothed or computed from the profile.
//
//   reportdump [-r] FILE ...      -r: real-time files (137-byte header)
//
// A file that is no report of version 1, 2 or 3 prints {"file": ..., "version": 0}.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/Conversion.h"
#include "run/FileIO.h"
#include "core/jjvv_3.h"

namespace {

std::string Quoted(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Number(double v)
{
    char text[40];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A field that the report holds as -1 when missing.
std::string IntOrNull(long long v) { return v < 0 ? "null" : std::to_string(v); }

int ProbeSerial(JJVV& r) { return r.GetProbeSerial(); }
int ProbeSerial(JJVV_2& r) { return r.GetProbeSerial(); }

// The manufacture dates of probe and recorder (version 3), each as
// [year, month, day] with null for a field that is missing.
std::string Version3Fields(JJVV&) { return ""; }
std::string Version3Fields(JJVV_3& r)
{
    int y, m, d;
    r.GetXBTManufFields(&y, &m, &d);
    struct tm rec = r.GetXBTRecorderManufDate();
    return ", \"manufacture\": [" + IntOrNull(y) + ", " + IntOrNull(m) + ", " + IntOrNull(d) +
           "], \"recorderManufacture\": [" + (rec.tm_year == -1 ? std::string("null") : std::to_string(rec.tm_year + 1900)) +
           ", " + (rec.tm_mon < 0 ? std::string("null") : std::to_string(rec.tm_mon + 1)) + ", " + IntOrNull(rec.tm_mday) + "]";
}

template <class Report>
std::string Dump(RetMess* data, int version)
{
    Report r;
    r.DecodeBinMess(data);
    std::string j = "\"version\": " + std::to_string(version);
    j += ", \"callSign\": " + Quoted(r.GetWMO_ID());
    j += ", \"shipName\": " + Quoted(r.GetShipName());
    j += ", \"lloyds\": " + IntOrNull(r.GetLloyds());
    TULMOB::ObTimeFields t = r.GetObTimeFields();
    j += ", \"year\": " + IntOrNull(t.Year) + ", \"month\": " + IntOrNull(t.Month) + ", \"day\": " + IntOrNull(t.Day) +
         ", \"hour\": " + IntOrNull(t.Hour) + ", \"minute\": " + IntOrNull(t.Minute);
    j += ", \"lat\": " + (r.GetLat() == kNoPosition ? std::string("null") : Number(r.GetLat()));
    j += ", \"lon\": " + (r.GetLon() == kNoPosition ? std::string("null") : Number(r.GetLon()));
    j += ", \"instrument\": " + IntOrNull(r.GetInstType());
    double A, b;
    j += ", \"coefficients\": " + (r.FallRate(&A, &b) ? "[" + Number(A) + ", " + Number(b) + "]" : std::string("null"));
    j += ", \"dataType\": " + IntOrNull(r.GetDataType());
    j += ", \"dataQuality\": " + IntOrNull(r.GetDataQual());
    j += ", \"uniqueTag\": " + (r.GetUniqueTag() == kNoCrc ? std::string("null") : std::to_string(r.GetUniqueTag()));
    j += ", \"probeSerial\": " + IntOrNull(ProbeSerial(r));
    j += Version3Fields(r);
    j += ", \"samples\": [";
    const Temps& samples = r.GetRawSeaTempFields();
    for (size_t i = 0; i < samples.size(); ++i) j += (i ? ", " : "") + std::to_string(samples[i]);
    j += "], \"onemetre\": [";
    const Temps& om = r.GetRawOneMeterFields();
    for (size_t i = 0; i < om.size(); ++i) j += (i ? ", " : "") + std::to_string(om[i]);
    j += "], \"points\": [";
    for (int i = 0; i < r.GetNumInflectPts(); ++i) {
        DepTemp p = r.GetInfPointAt(i);
        j += (i ? ", [" : "[") + std::to_string(p.Depth) + ", " + Number(p.Temp) + "]";
    }
    return j + "]";
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool realTime = argc > 1 && strcmp(argv[1], "-r") == 0;
    if (realTime) ++first;
    if (first >= argc) {
        fprintf(stderr, "usage: reportdump [-r] FILE ...\n");
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<char> bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            fprintf(stderr, "reportdump: %s: cannot be read\n", argv[i]);
            status = 1;
            continue;
        }
        size_t skip = realTime ? kRealTimeHeaderBytes : 0;
        if (bytes.size() < skip) bytes.clear();
        else bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(skip));
        RetMess data{static_cast<int>(bytes.size()), bytes.data()};
        int version = ReportVersion(bytes.data(), bytes.size());
        std::string fields = "\"version\": 0";
        if (version == 1) fields = Dump<JJVV>(&data, version);
        if (version == 2) fields = Dump<JJVV_2>(&data, version);
        if (version == 3) fields = Dump<JJVV_3>(&data, version);
        printf("{\"file\": %s, %s}\n", Quoted(argv[i]).c_str(), fields.c_str());
    }
    return status;
}
