// COMMDLG: the File Open dialog.
#include "platform/backend.h"
#include "platform/model.h"
#include "platform/windows.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace win {
using namespace detail;

namespace {

std::string current_directory() {
    std::string buf(PATH_MAX, '\0');
    if (::getcwd(buf.data(), buf.size()) == nullptr) return ".";
    // getcwd ends the path with a zero; cutting there drops the padding zeros, which would
    // otherwise sit in the middle of a joined path.
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

} // namespace

// On success lpstrFile holds an absolute path. A cancel or a path too long for the buffer returns
// FALSE and leaves lpstrFile as it was; only the latter sets commdlg_error.
BOOL GetOpenFileName(OPENFILENAME* ofn) {
    Model& m = model();
    m.commdlg_error = 0;
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
    OpenFileRequest req;
    req.owner = ofn->hwndOwner;
    if (const char* f = ofn->lpstrFilter) {
        // Pairs of zero-terminated strings, ended by an empty one.
        while (*f) {
            // For "JPEG\0*.jpg\0\0", f moves 5 bytes to the pattern, then 6 to the empty string
            // that ends the loop.
            std::string desc = f;
            f += desc.size() + 1;
            std::string pattern = f;
            f += pattern.size() + 1;
            req.filters.emplace_back(desc, pattern);
            // An empty pattern may be the list's final zero, which f has already passed, so *f
            // must not be read again.
            if (pattern.empty()) break;
        }
    }
    req.filter_index = ofn->nFilterIndex;
    req.initial_name.assign(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    req.max_file = ofn->nMaxFile;
    req.directory = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : current_directory();
    req.title = ofn->lpstrTitle ? ofn->lpstrTitle : "Open";

    std::optional<std::string> chosen = backend().open_file(req);
    if (!chosen || chosen->empty()) {
        backend().open_file_result(FALSE);
        return FALSE;
    }
    std::string path = *chosen;
    if (path[0] != '/') path = current_directory() + "/" + path;
    // The terminating zero counts: a path of 12 characters needs nMaxFile of at least 13.
    if (path.size() + 1 > ofn->nMaxFile) {
        m.commdlg_error = FNERR_BUFFERTOOSMALL;
        backend().open_file_result(FALSE);
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    std::size_t base = path.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    // For "/a.jpg" base is 1 and the part before the slash is empty, so the root is named
    // explicitly.
    if (!(ofn->Flags & OFN_NOCHANGEDIR) && base > 0)
        SetCurrentDirectory(base == 1 ? "/" : path.substr(0, base - 1).c_str());
    std::size_t dot = path.rfind('.');
    ofn->nFileOffset = static_cast<WORD>(base);
    // A dot in a folder name is no extension: "/a.b/pic" has its dot at 2 but base 5, so the
    // offset is 8, the terminating zero.
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot >= base ? dot + 1 : path.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string title = path.substr(base);
        // A title that does not fit becomes an empty string, not a shortened name, and the call
        // still succeeds.
        if (title.size() + 1 <= ofn->nMaxFileTitle)
            std::memcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
        else
            ofn->lpstrFileTitle[0] = 0;
    }
    backend().open_file_result(TRUE);
    return TRUE;
}

DWORD CommDlgExtendedError() {
    return model().commdlg_error;
}

} // namespace win
