// The pictures of a folder in natural order.
#include "shell/browse.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace wkrv {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    // The cast comes first because std::tolower is undefined for negative values other than EOF,
    // which a byte above 127 can be as a plain char.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Compares the digit runs at a[i] and b[j] by value and moves past them.
int compare_numbers(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j) {
    // Skips leading zeros and returns the digits left, with k moved past the whole run: "007"
    // gives "7", and "000" gives an empty view, which ranks below any other number.
    auto run = [](std::string_view s, std::size_t& k) {
        while (k < s.size() && s[k] == '0')
            ++k;
        std::size_t start = k;
        while (k < s.size() && is_digit(s[k]))
            ++k;
        return s.substr(start, k - start);
    };
    std::string_view x = run(a, i), y = run(b, j);
    // Without leading zeros the longer run is the larger number, so "10" beats "9" without a
    // conversion that long runs could overflow. Runs of equal length compare as text.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

} // namespace

int natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // On a tie both indices have moved past at least one digit, so the loop still
            // advances.
            if (int c = compare_numbers(a, i, b, j)) return c;
            continue;
        }
        char x = lower(a[i]), y = lower(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out first, and the shorter one sorts first.
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Only names such as "a01" and "a1", or "A" and "a", get this far unequal; their bytes decide.
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool is_jpeg_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension, so ".jpg" is refused.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext;
    for (char c : name.substr(dot + 1))
        ext += lower(c);
    return ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif";
}

// Keeps the closest candidate in one pass over the folder, so nothing is sorted and the order of
// the entries doesn't matter.
std::string neighbour_picture(const std::string& path, int step) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const std::string name = file.filename().string();
    std::string best;
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (!is_jpeg_name(n) || !it->is_regular_file(ec)) continue;
        int side = natural_compare(n, name);
        // For step -1, a name that sorts earlier gives side -1 and product 1, so it stays a
        // candidate.
        if (side * step <= 0) continue; // on the wrong side, or the file itself
        // Going forward the smallest candidate wins, going back the largest.
        if (best.empty() || natural_compare(n, best) * step < 0) best = n;
    }
    return best.empty() ? std::string() : (file.parent_path() / best).string();
}

} // namespace wkrv
