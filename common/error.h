// The error operations: each sets screwy to -1 and writes its message into
// screwy_msg, replacing what it held.
#pragma once
#include <cstdint>

namespace krv {

struct Decode;

void error_rst(Decode& d, std::uint8_t marker, std::uint8_t expected);
void error_marker(Decode& d, std::uint8_t marker);
void error_jpeg(Decode& d);
void error_open(Decode& d);
void error_eof(Decode& d);
void error_mem(Decode& d);
void error_funny_format(Decode& d);
void error_funny_scan(Decode& d);
// Corrupt tables or entropy-coded data that T.81 does not allow.
void error_funny_table(Decode& d); // a DQT or DHT destination outside the tables
void error_funny_code(Decode& d);  // a bit string that no Huffman code of the table matches

} // namespace krv
