// The current directory and full path names.
#include "platform/windows.h"

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

namespace win {

BOOL SetCurrentDirectory(LPCSTR path) {
    return path != nullptr && ::chdir(path) == 0 ? TRUE : FALSE;
}

// Returns the length without the zero once the path is copied, but the size needed including it
// when the buffer is null or too small; 0 means failure. "." and ".." parts stay unresolved.
DWORD GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (name == nullptr || *name == 0) return 0;
    std::string path = name;
    if (path[0] != '/') {
        std::string cwd(PATH_MAX, '\0');
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 0;
        cwd.resize(std::strlen(cwd.c_str()));
        // In the root the directory already ends in a slash, so "a.jpg" gives "/a.jpg", not
        // "//a.jpg".
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        path = cwd + path;
    }
    if (buffer == nullptr || path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    if (filePart) *filePart = buffer + path.rfind('/') + 1;
    return static_cast<DWORD>(path.size());
}

} // namespace win
