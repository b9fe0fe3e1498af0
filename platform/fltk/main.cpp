// The program's entry on the FLTK backend.  The display is opened by the first
// call that needs it, so a program can answer its command line without one.
// WINMAIN gets the arguments as one command line, each argument that holds a
// blank or a quote in double quotes, as Windows hands a program its command
// line: a quote inside is written \", and backslashes just before a quote are
// doubled.
#include "platform/fltk/fltk.h"
#include "platform/model.h"
#include "platform/windows.h"

#include <string>

namespace {

std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string r = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
        } else {
            if (c == '"') r.append(slashes + 1, '\\');
            slashes = 0;
        }
        r += c;
    }
    r.append(slashes, '\\');
    return r + '"';
}

} // namespace

int main(int argc, char** argv) {
    using namespace win::detail;
    set_backend_factory(make_fltk_backend);
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + quoted(argv[i]);
    return WINMAIN(program_instance(), nullptr, line.c_str(), win::SW_SHOWNORMAL);
}
