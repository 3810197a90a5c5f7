// Lists BUFR files written by quorvex -b: for each file named on the command
// line its name, its size in bytes and the number of levels of its profile,
// one line each. The message is read by the converter's own library, so no
// BUFR decoder is needed.
//
//   bufrinfo FILE.bufr ...
//
// A file that cannot be read or does not hold one message of template
// 3 15 004 gets a line on standard error and makes the exit status 1.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "products/Bufr.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: bufrinfo FILE.bufr ...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<unsigned char> bytes;
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in) {
            fprintf(stderr, "bufrinfo: %s: cannot be read\n", argv[i]);
            status = 1;
            continue;
        }
        BufrSummary summary;
        std::string why;
        if (!ReadBufrSummary(bytes.data(), bytes.size(), &summary, &why)) {
            fprintf(stderr, "bufrinfo: %s: %s\n", argv[i], why.c_str());
            status = 1;
            continue;
        }
        printf("%s  %zu bytes  %d level%s\n", argv[i], bytes.size(), summary.levels, summary.levels == 1 ? "" : "s");
    }
    return status;
}
