// How much memory this process could still take, for refusing work that cannot be held
// before it starts.
#pragma once

#include <cstddef>

// Bytes this process could still take: what the system can give without swapping
// (MemAvailable, or physical memory where that is unknown), and no more than the
// process's own limits on its address space, data segment and resident set leave.
size_t ofAvailableMemory();

// a × b × c, or SIZE_MAX when that does not fit in a size_t.
size_t ofSaturatingProduct(size_t a, size_t b, size_t c = 1);
