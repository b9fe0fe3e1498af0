/*
 * Gives tests their files and shell commands. The temporary folder is made when first asked for
 * and shared by the whole process, so writing a name again replaces the earlier contents.
 */
#include "tests/support/jpeg_builder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

namespace krvtest {

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {

// The test program's own folder for the files it writes, removed with
// everything in it when the program ends.
struct TempFolder {
    std::string path;
    TempFolder() {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/wkrv-test-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        const char* d = mkdtemp(buf.data());
        path = d ? d : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        // The path is empty when mkdtemp failed, so the /tmp fallback is not removed. The
        // error_code form keeps a failed removal from throwing out of the destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

std::string temp_folder() {
    static const TempFolder folder;
    return folder.path.empty() ? "/tmp" : folder.path;
}

std::string write_temp(const Bytes& b, const std::string& name) {
    const std::string dir = temp_folder();
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        // Empty bytes still create or truncate the file, which lets callers reserve a path for a
        // command's output.
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return path;
}

std::string run_output(const std::string& cmd) {
    std::string out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool have_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace krvtest
