// The decoder's message formats, and whether a message is one of them: for
// tests and the fuzzer that accept any clean failure.  Header-only, so that
// the fuzzer's separate build can use it too.
#pragma once
#include <cstring>
#include <string_view>

namespace krvtest {

// Arrays, not pointers to literals: each form is one object with one address
// in every file that includes this, so forms compare by address.  (Copies of
// a literal are merged only by the linker, and not under AddressSanitizer.)
inline constexpr char kRstForm[] = "%s: RST %2x expected. Got %2x instead!\n";
inline constexpr char kMarkerForm[] = "%s: Marker %2x shouldn't be here!\n";
inline constexpr char kNotJpegForm[] = "%s doesn't look like a JPEG...\n";
inline constexpr char kEofForm[] = "Unexpected EOF %s...\n";
inline constexpr char kMemForm[] = "out of memory...\n";
inline constexpr char kFormatForm[] = "%s has a funny video format...\n";
inline constexpr char kScanForm[] = "%s has a funny scan component...\n";
inline constexpr char kTableForm[] = "%s has a funny table...\n";
inline constexpr char kCodeForm[] = "%s has a funny Huffman code...\n";
inline constexpr const char* kMessageForms[] = {kRstForm,  kMarkerForm, kNotJpegForm,
                                                kEofForm,  kMemForm,    kFormatForm,
                                                kScanForm, kTableForm,  kCodeForm};

// Whether msg is fmt with %s the file name `name` and %2x a byte in
// lower-case hexadecimal, at least two wide.
inline bool matches_form(const char* fmt, const char* msg, std::string_view name) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    while (*fmt) {
        if (std::strncmp(fmt, "%s", 2) == 0) {
            if (std::strncmp(msg, name.data(), name.size()) != 0) return false;
            msg += name.size();
            fmt += 2;
        } else if (std::strncmp(fmt, "%2x", 3) == 0) {
            if (!((msg[0] == ' ' || hex(msg[0])) && hex(msg[1]))) return false;
            msg += 2;
            fmt += 3;
        } else if (*fmt++ != *msg++) {
            return false;
        }
    }
    return *msg == 0;
}

// The format of msg among kMessageForms, or null when it is none of them.
inline const char* form_of(const char* msg, std::string_view name) {
    for (const char* f : kMessageForms)
        if (matches_form(f, msg, name)) return f;
    return nullptr;
}

} // namespace krvtest
