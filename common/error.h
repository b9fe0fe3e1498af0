// The error operations: each sets screwy to -1 and writes its message into
// screwy_msg, replacing what it held.
#pragma once
#include <cstdint>

namespace krv {

void error_rst(std::uint8_t marker, std::uint8_t expected);
void error_marker(std::uint8_t marker);
void error_jpeg();
void error_open();
void error_eof();
void error_mem();
void error_funny_format();
void error_funny_scan();
// Corrupt tables or entropy-coded data that T.81 does not allow.
void error_funny_table(); // a DQT or DHT destination outside the tables
void error_funny_code();  // a bit string that no Huffman code of the table matches

} // namespace krv
