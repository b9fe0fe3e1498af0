// The pictures of a folder, in a file manager's order, for going to the next
// or the previous one.
#pragma once
#include <string>
#include <string_view>

namespace wkrv {

// Natural order: letter case ignored, runs of digits by their value ("c9"
// before "c10"); names equal so are ordered by their bytes, so that no two
// names compare equal.  Negative, 0 or positive.
int natural_compare(std::string_view a, std::string_view b);

// Whether the File Open dialog lists the name: .jpg, .jpeg, .jpe or .jfif in
// any letter case.
bool is_jpeg_name(std::string_view name);

// The picture after (step 1) or before (step -1) the file at path among the
// pictures of its folder, read afresh; empty when there is none.  The file
// itself need not be there any more.
std::string neighbour_picture(const std::string& path, int step);

} // namespace wkrv
