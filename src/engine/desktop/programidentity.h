#pragma once

#include <cstdint>

namespace tavren {

// Whether two processes run the same executable file (the same file, not the same name). One
// program may read the clipboard from a process other than its window's: Wine runs every Windows
// program, and the desktop process that serves their clipboard, under one loader. False when
// either process cannot be looked at (gone, another user's).
bool runSameExecutable(std::int64_t first, std::int64_t second);

} // namespace tavren
