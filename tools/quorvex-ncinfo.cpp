// Lists netCDF files written by quorvex: for each file named on the
// command line its name, its size in bytes and the number of levels of its
// profile (the length of its dimension z), or, for the file of all drops of
// a run (-N), its number of profiles and levels (the dimensions profile and
// obs), one line each. The file is read with netCDF-C, the library that
// wrote it. Named after the converter, as Debian's python3-netcdf4 brings
// a tool `ncinfo` of its own.
//
//   quorvex-ncinfo FILE.nc ...
//
// A file that cannot be opened or has neither dimension gets a line on
// standard error and makes the exit status 1.
#include <netcdf.h>

#include <cstdio>
#include <fstream>

namespace {

// The length of the dimension `name` of the open file `nc` into *length.
int DimensionLength(int nc, const char* name, size_t* length)
{
    int id = -1;
    int s = nc_inq_dimid(nc, name, &id);
    return s == NC_NOERR ? nc_inq_dimlen(nc, id, length) : s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: quorvex-ncinfo FILE.nc ...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        long long bytes = in ? static_cast<long long>(in.tellg()) : -1;
        int nc = -1;
        size_t levels = 0, profiles = 0;
        int s = nc_open(argv[i], NC_NOWRITE, &nc);
        bool run = false;
        if (s == NC_NOERR) {
            run = DimensionLength(nc, "obs", &levels) == NC_NOERR;
            s = run ? DimensionLength(nc, "profile", &profiles) : DimensionLength(nc, "z", &levels);
        }
        if (nc >= 0) nc_close(nc);
        if (s != NC_NOERR || bytes < 0) {
            fprintf(stderr, "quorvex-ncinfo: %s: %s\n", argv[i], s != NC_NOERR ? nc_strerror(s) : "cannot be read");
            status = 1;
            continue;
        }
        printf("%s  %lld bytes  ", argv[i], bytes);
        if (run) printf("%zu profile%s, ", profiles, profiles == 1 ? "" : "s");
        printf("%zu level%s\n", levels, levels == 1 ? "" : "s");
    }
    return status;
}
