#pragma once

// File access as an ordinary user has it, for tests in which a file's mode must count.
#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>

namespace tavren::test {

inline constexpr uid_t kNobodyId = 65534;

// While alive, this thread's file access is checked like an ordinary user's. As root (whose access
// ignores modes) `root` and everything in it is handed to "nobody" and the thread's file-system
// ids become nobody's (which drops root's file capabilities for this thread only); otherwise
// nothing changes.
class OrdinaryFileAccess {
public:
    explicit OrdinaryFileAccess(const std::filesystem::path& root) {
        if (::geteuid() != 0)
            return;
        ::lchown(root.c_str(), kNobodyId, kNobodyId);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            ::lchown(entry.path().c_str(), kNobodyId, kNobodyId);
        ::setfsgid(kNobodyId);
        ::setfsuid(kNobodyId);
        m_switched = true;
    }
    ~OrdinaryFileAccess() {
        if (m_switched) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    OrdinaryFileAccess(const OrdinaryFileAccess&) = delete;
    OrdinaryFileAccess& operator=(const OrdinaryFileAccess&) = delete;

private:
    bool m_switched = false;
};

} // namespace tavren::test
