// WMO BUFR edition 4 messages of template 3 15 004 (XBT temperature
// profile), one per report.
#ifndef QUORVEX_BUFR_H
#define QUORVEX_BUFR_H

#include <cstddef>
#include <string>
#include <vector>

struct Drop;

// Originating centre and sub-centre of section 1.
struct BufrOrigin {
    int centre = 65535;
    int subCentre = 0;
};

// The BUFR message of one drop into *out: its fields, its levels (the
// cleaned samples of full-resolution data) and their flags. False, with the
// reason in *why, when no message can be written.
bool BuildBufrMessage(const Drop& drop, const BufrOrigin& origin, std::vector<unsigned char>* out, std::string* why);

// A descriptor of the message as it is written: F X Y as the decimal number
// FXXYYY, its width in bits, scale and reference value, and whether it holds
// text (CCITT IA5, 8 bits a character) or a number.
struct BufrDescriptor {
    int fxy;
    int width;
    int scale;
    int reference;
    bool text;
};

// The expansion of 3 15 004 in the order of the message: the fixed part up
// to the replication factor of the levels, and the descriptors of one level.
std::vector<BufrDescriptor> BufrFixedDescriptors();
std::vector<BufrDescriptor> BufrLevelDescriptors();

// What a message of template 3 15 004 tells about its profile without
// decoding every value.
struct BufrSummary {
    int levels = 0;        // the replication factor of the levels
    int digitization = -1; // 0 02 032: 0, 1, or -1 when missing
};

// Reads one message of `size` octets (a whole file): edition 4, master
// table 0, one uncompressed subset of the single descriptor 3 15 004, its
// sections adding up to the total length and ending in "7777", section 4
// long enough for its levels. False, with the reason in *why, for anything
// else.
bool ReadBufrSummary(const unsigned char* bytes, size_t size, BufrSummary* out, std::string* why);

#endif
