// The palette of a picture, made from its colour table, and the About box's
// dialog procedure.
#include <cstdint>

#include "platform/windows.h"
#include "shell/wkrv.h"

// Builds a logical palette from the colour table behind the header. A count of 0 yields the stock
// default palette instead, and a failed allocation yields null.
win::HPALETTE MAKEDIBPALETTE(const win::BITMAPINFOHEADER* lpInfo) {
    const win::BITMAPINFOHEADER head = win::load_header(lpInfo);
    const auto n = static_cast<win::WORD>(head.biClrUsed);
    if (n == 0) return static_cast<win::HPALETTE>(win::GetStockObject(win::DEFAULT_PALETTE));
    // LOGPALETTE already contains one entry, so 256 colours need 255 more. The return above for n
    // == 0 keeps n - 1u from wrapping.
    const win::HLOCAL hlp = win::LocalAlloc(
        win::LMEM_FIXED, sizeof(win::LOGPALETTE) + (n - 1u) * sizeof(win::PALETTEENTRY));
    if (hlp == 0) return nullptr;
    auto* lp = static_cast<win::LOGPALETTE*>(win::LocalLock(hlp));
    lp->palVersion = 0x300;
    lp->palNumEntries = n;
    // The table starts biSize bytes after the start of the header, whatever the header's length.
    const auto* rgb = reinterpret_cast<const win::RGBQUAD*>(
        reinterpret_cast<const std::uint8_t*>(lpInfo) + head.biSize);
    for (win::WORD i = 0; i < n; ++i) {
        // Copied field by field, since RGBQUAD stores blue first and PALETTEENTRY red first.
        lp->palPalEntry[i].peRed = rgb[i].rgbRed;
        lp->palPalEntry[i].peGreen = rgb[i].rgbGreen;
        lp->palPalEntry[i].peBlue = rgb[i].rgbBlue;
        lp->palPalEntry[i].peFlags = 0;
    }
    win::HPALETTE hpal = win::CreatePalette(lp);
    // CreatePalette has copied the entries, so the block can go.
    win::LocalUnlock(hlp);
    win::LocalFree(hlp);
    return hpal;
}

win::BOOL ABOUTDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    switch (message) {
    case win::WM_INITDIALOG:
        return win::TRUE; // the default focus
    case win::WM_COMMAND:
        // OK and Cancel both close the box with result 0; other commands return FALSE as
        // unhandled.
        if (wParam == static_cast<win::WPARAM>(win::IDOK) ||
            wParam == static_cast<win::WPARAM>(win::IDCANCEL)) {
            win::EndDialog(hDlg, 0);
            return win::TRUE;
        }
        break;
    default:
        break;
    }
    return win::FALSE;
}
