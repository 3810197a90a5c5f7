// Lists netCDF files written by quorvex -n: for each file named on the
// command line its name, its size in bytes and the number of levels of its
// profile (the length of its dimension z), one line each. The file is read
// with netCDF-C, the library that wrote it.
//
//   ncinfo FILE.nc ...
//
// A file that cannot be opened or has no dimension z gets a line on
// standard error and makes the exit status 1.
#include <netcdf.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: ncinfo FILE.nc ...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        long long bytes = in ? static_cast<long long>(in.tellg()) : -1;
        int nc = -1, z = -1;
        size_t levels = 0;
        int s = nc_open(argv[i], NC_NOWRITE, &nc);
        if (s == NC_NOERR) s = nc_inq_dimid(nc, "z", &z);
        if (s == NC_NOERR) s = nc_inq_dimlen(nc, z, &levels);
        if (nc >= 0) nc_close(nc);
        if (s != NC_NOERR || bytes < 0) {
            fprintf(stderr, "ncinfo: %s: %s\n", argv[i], s != NC_NOERR ? nc_strerror(s) : "cannot be read");
            status = 1;
            continue;
        }
        printf("%s  %lld bytes  %zu level%s\n", argv[i], bytes, levels, levels == 1 ? "" : "s");
    }
    return status;
}
