// The pictures of the program's cursor "hand" and icon "WKRV", drawn as
// text: one string per row, top row first, one character per pixel.  The
// resource data and the installed PNG icon are both made from these.
#pragma once
#include <cstdint>

namespace wkrv {

constexpr int kArtSize = 32;

// The pointing hand: '.' shows the screen through (AND 1, XOR 0), '#' is
// black (AND 0, XOR 0), 'o' is white (AND 0, XOR 1).  Its hot spot is the
// tip of the raised index finger.
constexpr int kHandHotX = 13;
constexpr int kHandHotY = 5;
constexpr const char* kHandArt[kArtSize] = {
    "................................", "................................",
    "................................", "................................",
    "................................", "............###.................",
    "...........#ooo#................", "...........#ooo#................",
    "...........#ooo#................", "...........#ooo#................",
    "...........#ooo#................", "...........#ooo####.............",
    "...........#ooo#ooo####.........", "...........#ooo#ooo#ooo#........",
    "......##...#ooo#ooo#ooo###......", ".....#oo#..#ooo#ooo#ooo#oo#.....",
    ".....#ooo#.#ooo#ooo#ooo#oo#.....", ".....#oooo##ooo#ooo#ooo#oo#.....",
    "......#oooooooo#ooo#ooo#oo#.....", "......#ooooooooooooooooooo#.....",
    ".......#oooooooooooooooooo#.....", "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....", "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....", "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....", ".........#ooooooooooooooo#......",
    "..........###############.......", "..........#ooooooooooooo#.......",
    "..........#ooooooooooooo#.......", "...........#############........",
};

// The icon: a framed landscape.  A hex digit is an index into the standard
// 16-colour palette below; '.' is transparent.
constexpr const char* kIconArt[kArtSize] = {
    "................................", "................................",
    ".000000000000000000000000000000.", ".0FFFFFFFFFFFFFFFFFFFFFFFFFFFF0.",
    ".0F8888888888888888888888888F80.", ".0F8CCCCCCCCCCCCCCCCCCCCCCCCF80.",
    ".0F8CCCCCCCCCCCCCCCCCCCCCCCCF80.", ".0F8CCCCCCCCCCCCCCCCBBBCCCCCF80.",
    ".0F8CCCCCCCCCCCCCCCBBBBBCCCCF80.", ".0F8CCCCCCCCCCCCCCBBBBBBBCCCF80.",
    ".0F8CCCCCCCCCCCCCCBBBBBBBCCCF80.", ".0F8EEEEEEEEEEEEEEBBBBBBBEEEF80.",
    ".0F8EEEEEEEEEEEEEEEBBBBBEEEEF80.", ".0F8EEEEEEEEEEEEEEEEBBBEEEEEF80.",
    ".0F8EEEEEEEEEEEEEEEEEEEEEEEEF80.", ".0F8EEEEEEEEEEEEEEEE22222222F80.",
    ".0F8EEEEEEEEEEEEEE2222222222F80.", ".0F8EEEEE11EEEEE222222222222F80.",
    ".0F8EEEE1111EEE2222222222222F80.", ".0F8EEE111111222222222222222F80.",
    ".0F8AAAA99992222222222222222F80.", ".0F8AAAA9099AA22222222222222F80.",
    ".0F8AAAA9999AAAA222222222222F80.", ".0F8AAAAAAAAAAAAAA2222222222F80.",
    ".0F8AAAAAAAAAAAAAAAA222222AAF80.", ".0F8AAAAAAAAAAAAAAAAAAAAAAAAF80.",
    ".0F8AAAAAAAAAAAAAAAAAAAAAAAAF80.", ".0F8FFFFFFFFFFFFFFFFFFFFFFFFF80.",
    ".088888888888888888888888888880.", ".000000000000000000000000000000.",
    "................................", "................................",
};

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kIconPalette[16] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// Palette index of an icon pixel, or -1 where the icon is transparent.
constexpr int icon_index(int x, int y) {
    const char c = kIconArt[y][x];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace wkrv
