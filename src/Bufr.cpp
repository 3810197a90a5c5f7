// WMO BUFR edition 4 messages of template 3 15 004.
#include "Bufr.h"

#include "jjvv_3.h"

// Each overload, one per report type, declines the request: it writes the reason through why,
// which must not be null, and returns false, leaving both reports and the byte vector untouched.
bool BuildBufrMessage(JJVV&, JJVV&, const BufrOrigin&, std::vector<unsigned char>*, std::string* why)
{
    *why = "not built yet";
    return false;
}

bool BuildBufrMessage(JJVV_2&, JJVV_2&, const BufrOrigin&, std::vector<unsigned char>*, std::string* why)
{
    *why = "not built yet";
    return false;
}

bool BuildBufrMessage(JJVV_3&, JJVV_3&, const BufrOrigin&, std::vector<unsigned char>*, std::string* why)
{
    *why = "not built yet";
    return false;
}
