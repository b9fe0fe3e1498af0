// KERNEL memory calls: global blocks (the DIB) and local blocks (decoder buffers).
//
// Handles name movable blocks; a pointer from a lock stays valid until the block
// is resized or freed.  The blocks live in the process heap; the handle table is
// ours.  Every call may come from any thread: the calls are serialised by one
// lock, so two decodes (and the workers of one) may obtain and free blocks at
// once.  These calls are the decoder's only way to get memory.
#pragma once
#include "platform/types.h"

namespace win {

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
void* GlobalLock(HGLOBAL h);   // null for no block or a block of 0 bytes
BOOL GlobalUnlock(HGLOBAL h);  // non-zero while the block stays locked
HGLOBAL GlobalFree(HGLOBAL h); // 0 on success, h when h names no block
DWORD GlobalSize(HGLOBAL h);
// Beyond the calls of old: the caller, which holds h locked, reads bytes
// offset .. offset + bytes - 1 of the block no more, and the system may take
// back the pages that lie wholly within them (a buffer given back a part at
// a time as its work moves on).  The block keeps its size; those bytes hold
// zeros or what they held.  Non-zero where the bytes lie within the block.
BOOL GlobalDiscardPart(HGLOBAL h, DWORD offset, DWORD bytes);
// Beyond the calls of old: the caller, which holds h locked, is about to
// write the whole block, and the system gives it all its pages now, on the
// calling thread.  Where the block asks for large pages but the system hands
// one out more slowly than the small pages it spans, the rest of the block
// takes small pages.  The block's bytes are unchanged.  Non-zero where h is
// a locked block.
BOOL GlobalTouch(HGLOBAL h);

HLOCAL LocalAlloc(UINT flags, UINT bytes);
// Resizes; with LMEM_ZEROINIT the bytes beyond the old size are zero.  On failure
// returns 0 and the block stays as it was.
HLOCAL LocalReAlloc(HLOCAL h, UINT bytes, UINT flags);
void* LocalLock(HLOCAL h);
BOOL LocalUnlock(HLOCAL h);
HLOCAL LocalFree(HLOCAL h);

// Hooks for tests and fuzzing: counting allocation calls, making a chosen one
// fail, capping the size of a single block, and reading what is held.
namespace memtest {
// Every call of GlobalAlloc, LocalAlloc and LocalReAlloc counts as one
// allocation.  fail_at(n): the n-th allocation from now fails (n >= 1); 0 = none.
void fail_at(long n);
long allocations(); // allocation calls since the start of the program
// Any single block larger than this fails to allocate (0 = no cap).
void set_limit(std::size_t bytes);
std::size_t live_global_blocks();
std::size_t live_local_blocks();
std::size_t live_bytes();
int lock_count(HGLOBAL h); // lock count of a global block (-1: no such block)
} // namespace memtest

} // namespace win
