#include "common/error.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/state.h"

namespace krv {
namespace {

constexpr std::size_t kMsgMax = sizeof(Decode::screwy_msg) - 1; // 79 characters and the zero

// Formats a message that quotes the file name.  File names may be longer than
// the 80-character buffer; a message that does not fit keeps its own words
// whole and shortens the name from the left, marked with "...".
template <class... A> void say(Decode& d, const char* fmt, A... a) {
    d.screwy = -1;
    d.said_fmt = fmt;
    const std::string name = d.file_name ? d.file_name : "";
    int len = std::snprintf(nullptr, 0, fmt, name.c_str(), a...);
    if (len < 0) len = 0;
    std::string shown = name;
    if (static_cast<std::size_t>(len) > kMsgMax) {
        const std::size_t excess = static_cast<std::size_t>(len) - kMsgMax;
        if (name.size() >= excess + 3) shown = "..." + name.substr(excess + 3);
    }
    std::snprintf(d.screwy_msg, sizeof d.screwy_msg, fmt, shown.c_str(), a...);
}

} // namespace

void error_rst(Decode& d, std::uint8_t marker, std::uint8_t expected) {
    say(d, "%s: RST %2x expected. Got %2x instead!\n", static_cast<unsigned>(expected),
        static_cast<unsigned>(marker));
}
void error_marker(Decode& d, std::uint8_t marker) {
    say(d, "%s: Marker %2x shouldn't be here!\n", static_cast<unsigned>(marker));
}
void error_jpeg(Decode& d) {
    say(d, "%s doesn't look like a JPEG...\n");
}
void error_open(Decode& d) {
    say(d, "Can't open %s...\n");
}
void error_eof(Decode& d) {
    // Every byte that a segment still reads after the end of the file reports
    // the end again (a comment may ask for 65533 more bytes): while the message
    // shown is already that one, it is not formatted again.
    static constexpr const char* fmt = "Unexpected EOF %s...\n";
    if (d.screwy == -1 && d.said_fmt == fmt) return;
    say(d, fmt);
}
void error_mem(Decode& d) {
    d.screwy = -1;
    d.said_fmt = nullptr;
    std::snprintf(d.screwy_msg, sizeof d.screwy_msg, "out of memory...\n");
}
void error_funny_format(Decode& d) {
    say(d, "%s has a funny video format...\n");
}
void error_funny_scan(Decode& d) {
    say(d, "%s has a funny scan component...\n");
}
void error_funny_table(Decode& d) {
    say(d, "%s has a funny table...\n");
}
void error_funny_code(Decode& d) {
    say(d, "%s has a funny Huffman code...\n");
}

} // namespace krv
