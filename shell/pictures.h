// The pictures of the program's cursor "hand" and icon "WKRV", drawn as
// text: one string per row, top row first, one character per pixel.  The
// resource data and the installed PNG icon are both made from these.
#pragma once
#include <array>

namespace wkrv {

constexpr int kArtSize = 32;
using Art = std::array<const char*, kArtSize>;

// The pointing hand: '.' shows the screen through, '#' is black, 'o' is
// white.  Its hot spot is the tip of the raised index finger.
constexpr int kHandHotX = 13;
constexpr int kHandHotY = 5;
// clang-format off
constexpr Art kHandArt = {
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "............###.................",
    "...........#ooo#................",
    "...........#ooo#................",
    "...........#ooo#................",
    "...........#ooo#................",
    "...........#ooo#................",
    "...........#ooo####.............",
    "...........#ooo#ooo####.........",
    "...........#ooo#ooo#ooo#........",
    "......##...#ooo#ooo#ooo###......",
    ".....#oo#..#ooo#ooo#ooo#oo#.....",
    ".....#ooo#.#ooo#ooo#ooo#oo#.....",
    ".....#oooo##ooo#ooo#ooo#oo#.....",
    "......#oooooooo#ooo#ooo#oo#.....",
    "......#ooooooooooooooooooo#.....",
    ".......#oooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....",
    "........#ooooooooooooooooo#.....",
    ".........#ooooooooooooooo#......",
    "..........###############.......",
    "..........#ooooooooooooo#.......",
    "..........#ooooooooooooo#.......",
    "...........#############........",
};
// clang-format on

// The icon, a framed landscape: a hex digit is an index into the standard
// 16-colour VGA palette (win::kVgaColours); '.' is transparent.
// clang-format off
constexpr Art kIconArt = {
    "................................",
    "................................",
    ".000000000000000000000000000000.",
    ".0FFFFFFFFFFFFFFFFFFFFFFFFFFFF0.",
    ".0F8888888888888888888888888F80.",
    ".0F8CCCCCCCCCCCCCCCCCCCCCCCCF80.",
    ".0F8CCCCCCCCCCCCCCCCCCCCCCCCF80.",
    ".0F8CCCCCCCCCCCCCCCCBBBCCCCCF80.",
    ".0F8CCCCCCCCCCCCCCCBBBBBCCCCF80.",
    ".0F8CCCCCCCCCCCCCCBBBBBBBCCCF80.",
    ".0F8CCCCCCCCCCCCCCBBBBBBBCCCF80.",
    ".0F8EEEEEEEEEEEEEEBBBBBBBEEEF80.",
    ".0F8EEEEEEEEEEEEEEEBBBBBEEEEF80.",
    ".0F8EEEEEEEEEEEEEEEEBBBEEEEEF80.",
    ".0F8EEEEEEEEEEEEEEEEEEEEEEEEF80.",
    ".0F8EEEEEEEEEEEEEEEE22222222F80.",
    ".0F8EEEEEEEEEEEEEE2222222222F80.",
    ".0F8EEEEE11EEEEE222222222222F80.",
    ".0F8EEEE1111EEE2222222222222F80.",
    ".0F8EEE111111222222222222222F80.",
    ".0F8AAAA99992222222222222222F80.",
    ".0F8AAAA9099AA22222222222222F80.",
    ".0F8AAAA9999AAAA222222222222F80.",
    ".0F8AAAAAAAAAAAAAA2222222222F80.",
    ".0F8AAAAAAAAAAAAAAAA222222AAF80.",
    ".0F8AAAAAAAAAAAAAAAAAAAAAAAAF80.",
    ".0F8AAAAAAAAAAAAAAAAAAAAAAAAF80.",
    ".0F8FFFFFFFFFFFFFFFFFFFFFFFFF80.",
    ".088888888888888888888888888880.",
    ".000000000000000000000000000000.",
    "................................",
    "................................",
};
// clang-format on

// Palette index of an icon pixel, or -1 where the icon is transparent.
constexpr int icon_index(int x, int y) {
    const char c = kIconArt[y][x];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Every row is 32 pixels of the characters that its picture uses.
constexpr bool well_formed(const Art& art, const char* allowed) {
    for (const char* row : art) {
        int n = 0;
        for (; row[n] != '\0'; ++n) {
            bool ok = false;
            for (const char* a = allowed; *a != '\0'; ++a)
                ok = ok || row[n] == *a;
            if (!ok) return false;
        }
        if (n != kArtSize) return false;
    }
    return true;
}
static_assert(well_formed(kHandArt, ".#o"));
static_assert(well_formed(kIconArt, ".0123456789ABCDEF"));

// The hot spot is the topmost pixel of the hand: the fingertip's outline.
constexpr bool hot_spot_is_the_tip() {
    if (kHandArt[kHandHotY][kHandHotX] != '#') return false;
    for (int y = 0; y < kHandHotY; ++y)
        for (int x = 0; x < kArtSize; ++x)
            if (kHandArt[y][x] != '.') return false;
    return true;
}
static_assert(hot_spot_is_the_tip());

} // namespace wkrv
