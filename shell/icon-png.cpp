// Build-time tool: writes the program's icon "WKRV" as a PNG for the desktop's
// icon theme, enlarged by a whole factor so that its pixels stay sharp.
//
//   wkrv-icon-png SIZE OUT.png      (SIZE a multiple of 32)
//
// The PNG is 8-bit RGBA, written by libpng.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/resources.h"
#include "shell/pictures.h"

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size <= 0 || size % wkrv::kArtSize != 0) {
        std::fputs("usage: wkrv-icon-png SIZE OUT.png (SIZE a multiple of 32)\n", stderr);
        return 2;
    }
    const int scale = size / wkrv::kArtSize;

    std::vector<std::uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int i = wkrv::icon_index(x / scale, y / scale);
            const win::RGBQUAD c =
                i < 0 ? win::RGBQUAD{0, 0, 0, 0} : win::kVgaColours[static_cast<std::size_t>(i)];
            rgba.insert(rgba.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue,
                                     static_cast<std::uint8_t>(i < 0 ? 0 : 255)});
        }
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "wkrv-icon-png: can't write %s: %s\n", argv[2], image.message);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
