#include "common/error.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/state.h"

namespace krv {
namespace {

constexpr std::size_t kMsgMax = sizeof screwy_msg - 1; // 79 characters and the zero

// The format of the message in screwy_msg (null after a message without a
// name).  While screwy stays -1 the decode, and so the file name, is the same.
const char* said_fmt;

// Formats a message that quotes the file name.  File names may be longer than
// the 80-character buffer; a message that does not fit keeps its own words
// whole and shortens the name from the left, marked with "...".
template <class... A> void say(const char* fmt, A... a) {
    screwy = -1;
    said_fmt = fmt;
    const std::string name = file_name ? file_name : "";
    int len = std::snprintf(nullptr, 0, fmt, name.c_str(), a...);
    if (len < 0) len = 0;
    std::string shown = name;
    if (static_cast<std::size_t>(len) > kMsgMax) {
        const std::size_t excess = static_cast<std::size_t>(len) - kMsgMax;
        if (name.size() >= excess + 3) shown = "..." + name.substr(excess + 3);
    }
    std::snprintf(screwy_msg, sizeof screwy_msg, fmt, shown.c_str(), a...);
}

} // namespace

void error_rst(std::uint8_t marker, std::uint8_t expected) {
    say("%s: RST %2x expected. Got %2x instead!\n", static_cast<unsigned>(expected),
        static_cast<unsigned>(marker));
}
void error_marker(std::uint8_t marker) {
    say("%s: Marker %2x shouldn't be here!\n", static_cast<unsigned>(marker));
}
void error_jpeg() {
    say("%s doesn't look like a JPEG...\n");
}
void error_open() {
    say("Can't open %s...\n");
}
void error_eof() {
    // Every byte that a segment still reads after the end of the file reports
    // the end again (a comment may ask for 65533 more bytes): while the message
    // shown is already that one, it is not formatted again.
    static constexpr const char* fmt = "Unexpected EOF %s...\n";
    if (screwy == -1 && said_fmt == fmt) return;
    say(fmt);
}
void error_mem() {
    screwy = -1;
    said_fmt = nullptr;
    std::snprintf(screwy_msg, sizeof screwy_msg, "out of memory...\n");
}
void error_funny_format() {
    say("%s has a funny video format...\n");
}
void error_funny_scan() {
    say("%s has a funny scan component...\n");
}
void error_funny_table() {
    say("%s has a funny table...\n");
}
void error_funny_code() {
    say("%s has a funny Huffman code...\n");
}

} // namespace krv
