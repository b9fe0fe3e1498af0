// The FLTK backend: the window model shown in real X11 windows (internal).
#pragma once
#include "platform/backend.h"

#include <memory>
#include <string>

namespace win::detail {

// The FLTK backend, or null with a reason when no display can be opened.
std::unique_ptr<Backend> make_fltk_backend(std::string* error);

} // namespace win::detail
