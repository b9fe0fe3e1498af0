// The program's resources as data for the window layer.
#pragma once

namespace wkrv {

// Hands menu 1, the dialog "AboutKRV", the cursor "hand" and the icon "WKRV"
// to the window layer.
void RegisterShellResources();

} // namespace wkrv
