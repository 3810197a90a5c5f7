// Test helper: packs report fields bit by bit, most significant bit first.
#ifndef QUORVEX_TESTS_BITPACK_H
#define QUORVEX_TESTS_BITPACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/jjvv_1.h"

class BitWriter {
public:
    // Appends the low `width` bits of `value`.
    BitWriter& Put(uint64_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) PutBit((value >> i) & 1);
        return *this;
    }
    // Appends `width` one bits: BUFR's missing value.
    BitWriter& Ones(int width)
    {
        for (; width > 0; width -= 64) Put(~0ull, width > 64 ? 64 : width);
        return *this;
    }
    // Appends `value`, or ones when it is negative (a missing field).
    BitWriter& Field(int64_t value, int width) { return value < 0 ? Ones(width) : Put(static_cast<uint64_t>(value), width); }
    // Appends a text field of `nchars` characters, padded with NUL bytes.
    BitWriter& Text(const std::string& text, int nchars)
    {
        for (int i = 0; i < nchars; ++i) Put(i < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[i]) : 0, 8);
        return *this;
    }
    int Bits() const { return bits_; }
    // The bytes so far; the unused bits of the last byte are ones.
    std::vector<char> Bytes() const
    {
        std::vector<char> out = bytes_;
        if (bits_ % 8) out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) | (0xFF >> (bits_ % 8)));
        return out;
    }

private:
    void PutBit(uint64_t bit)
    {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() = static_cast<char>(static_cast<unsigned char>(bytes_.back()) | (0x80 >> (bits_ % 8)));
        ++bits_;
    }
    std::vector<char> bytes_;
    int bits_ = 0;
};

// Owns the bytes of a message handed to the decoders.
struct Message {
    explicit Message(std::vector<char> b) : bytes(std::move(b)) { mess = RetMess{static_cast<int>(bytes.size()), bytes.data()}; }
    Message(const Message&) = delete;
    RetMess* get() { return &mess; }
    std::vector<char> bytes;
    RetMess mess;
};

#endif
