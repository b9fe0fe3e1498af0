// Test pictures made at run time with libjpeg-turbo's tools from real photos.
#pragma once
#include <string>

namespace krvtest {

constexpr const char* kPhotos = "/usr/share/backgrounds/mate";

bool have_jpeg_tools(); // cjpeg, djpeg and jpegtran are on the PATH
// A JPEG cropped from a real baseline photo (w x h at the top-left corner)
// and encoded again with cjpeg's options; cached per process.  Empty when the
// tools or the photo are missing.
std::string made_jpeg(int w, int h, const std::string& cjpeg_options);
// The path of a photo of the mate-backgrounds package, or empty if absent.
std::string photo(const std::string& relative);

} // namespace krvtest
