// The current directory, full path names, and files dropped on a window.
#include "platform/model.h"
#include "platform/windows.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

namespace win {

BOOL SetCurrentDirectory(LPCSTR path) {
    return path != nullptr && ::chdir(path) == 0 ? TRUE : FALSE;
}

// The path is built as text only: an absolute name is kept as it is, a relative one is put after
// the current directory.
DWORD GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (name == nullptr || *name == 0) return 0;
    std::string path = name;
    if (path[0] != '/') {
        std::string cwd(PATH_MAX, '\0');
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return 0;
        cwd.resize(std::strlen(cwd.c_str()));
        // The root already ends in a slash: "/" and "a" give "/a", "/home" and "a" give "/home/a".
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        path = cwd + path;
    }
    // A too small buffer is left untouched and the result counts the terminator, unlike on
    // success: "/tmp/a" gives 7 for size 6, but 6 once copied.
    if (buffer == nullptr || path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    // The path holds at least its leading slash, so rfind finds one.
    if (filePart) *filePart = buffer + path.rfind('/') + 1;
    return static_cast<DWORD>(path.size());
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    if (detail::Window* w = detail::find_window(hwnd)) w->accepts_files = accept != 0;
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    auto& drops = detail::model().drops;
    auto it = drops.find(detail::key(drop));
    if (it == drops.end()) return 0;
    const std::vector<std::string>& paths = it->second;
    if (index == 0xFFFF) return static_cast<UINT>(paths.size());
    if (index >= paths.size()) return 0;
    const std::string& p = paths[index];
    if (buffer == nullptr) return static_cast<UINT>(p.size());
    // Keeps size - 1 below from wrapping round.
    if (size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(p.size(), size - 1);
    std::memcpy(buffer, p.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

// Later queries with this handle return 0.
void DragFinish(HDROP drop) {
    detail::model().drops.erase(detail::key(drop));
}

} // namespace win
