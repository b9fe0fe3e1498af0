// The marker search, the byte readers and Huffman decoding (T.81 F.2.2).
#pragma once
#include <cstdint>

namespace krv {

std::uint8_t getFF();
std::uint8_t nextbyte();
void get2nibbles(std::uint8_t* a, std::uint8_t* b);
std::int16_t next2bytes();

// Bit reader.  reset_bits: the byte at IP is the next one entered, without
// IP moving.
void reset_bits();
std::uint8_t decode();
std::int16_t receive(std::uint8_t ssss);
std::int16_t extend(std::int16_t v, std::uint8_t t);

} // namespace krv
