// Pictures of the drops.
#include "Plot.h"

#include "jjvv_3.h"

std::string PlotDrop(JJVV&, JJVV& nodc, unsigned long, DropSummary* drop)
{
    drop->callSign = nodc.GetWMO_ID();
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
}

std::string PlotDrop(JJVV_2& bathy, JJVV_2& nodc, unsigned long crc, DropSummary* drop)
{
    return PlotDrop(static_cast<JJVV&>(bathy), static_cast<JJVV&>(nodc), crc, drop);
}

std::string PlotDrop(JJVV_3& bathy, JJVV_3& nodc, unsigned long crc, DropSummary* drop)
{
    return PlotDrop(static_cast<JJVV&>(bathy), static_cast<JJVV&>(nodc), crc, drop);
}

std::string DropsPage(const std::vector<DropSummary>&)
{
    return "<!DOCTYPE html>\n<html><body></body></html>\n";
}
