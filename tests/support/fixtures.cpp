#include "tests/support/fixtures.h"

#include <cstdlib>
#include <map>
#include <sys/stat.h>

#include "tests/support/jpeg_builder.h"

namespace krvtest {

bool have_jpeg_tools() {
    static const bool ok = have_tool("cjpeg") && have_tool("djpeg") && have_tool("jpegtran");
    return ok;
}

std::string photo(const std::string& relative) {
    const std::string p = std::string(kPhotos) + "/" + relative;
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? p : std::string();
}

std::string made_jpeg(int w, int h, const std::string& options) {
    static std::map<std::string, std::string> cache;
    const std::string key = std::to_string(w) + "x" + std::to_string(h) + options;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // A baseline 4:2:0 photo, rich in detail.
    const std::string src = photo("nature/RainDrops.jpg");
    if (src.empty() || !have_jpeg_tools()) return {};
    std::string name;
    for (char c : key)
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::string out = write_temp({}, name + ".jpg");
    std::string cmd = "jpegtran -crop " + std::to_string(w) + "x" + std::to_string(h) + "+0+0 '" +
                      src + "' | djpeg -ppm | cjpeg " + options + " > '" + out + "'";
    // cjpeg marks files with 16-bit quantisation tables as extended (SOF1);
    // everything else in them is baseline, so they stand in for SOF0 files
    // with such tables.
    if (options.find("-quality") != std::string::npos)
        cmd += " && perl -pi -e 's/\\xFF\\xC1/\\xFF\\xC0/' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    cache[key] = out;
    return out;
}

} // namespace krvtest
