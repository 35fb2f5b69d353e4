#pragma once
// How the process's heap gives memory back. glibc raises its mmap threshold
// after a large block is freed, so the next request's 8 MiB body comes from
// an arena and stays resident after it is freed; with one arena per worker
// thread that adds up to hundreds of megabytes kept after a mixed load.

namespace talerwerk::http {

// Blocks of 128 KiB and more are mapped from the kernel and unmapped on free,
// whatever came before. Called once at start, before threads exist.
void KeepLargeBlocksOutOfTheHeap();

// Hands the free pages of every arena back to the kernel; after a request
// that allocated much (an import, an export, a report), on its own thread.
void ReturnFreedMemory();

}  // namespace talerwerk::http
