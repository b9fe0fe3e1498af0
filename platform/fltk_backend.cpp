// The FLTK backend (being written): for now it reports that no display is used.
#include "platform/backend.h"

namespace win::detail {
std::unique_ptr<Backend> make_fltk_backend(std::string* error) {
    if (error) *error = "the FLTK display backend is not available in this build";
    return nullptr;
}
} // namespace win::detail
