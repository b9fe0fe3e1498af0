// libjpeg's decompressor on a file, its header read: the set-up every
// benchmark that runs libjpeg starts from.  libjpeg's default error handler
// ends the process on a damaged file; the benchmark photos are whole.
#pragma once

#include <cstdio>
#include <string>

#include <jpeglib.h>

class JpegFile {
  public:
    explicit JpegFile(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
        if (!f_) return;
        c_.err = jpeg_std_error(&e_);
        jpeg_create_decompress(&c_);
        jpeg_stdio_src(&c_, f_);
        jpeg_read_header(&c_, TRUE);
    }
    ~JpegFile() {
        if (!f_) return;
        jpeg_destroy_decompress(&c_);
        std::fclose(f_);
    }
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;

    // False when the file could not be opened; nothing else may be used then.
    explicit operator bool() const { return f_ != nullptr; }
    jpeg_decompress_struct& operator*() { return c_; }
    jpeg_decompress_struct* operator->() { return &c_; }

  private:
    std::FILE* f_;
    jpeg_decompress_struct c_{};
    jpeg_error_mgr e_{};
};
