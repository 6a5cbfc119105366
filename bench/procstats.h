#pragma once

// What /proc tells about a running process: its memory and its CPU time. Header-only, so that
// the raw engine probe stays a minimal process with nothing of ours linked in.
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tavren::bench {

struct Memory {
    std::int64_t rssKb = 0;
    // Proportional set size: shared pages divided among their users, so shared libraries count
    // by their share only; the fairest single number for "what this process costs".
    std::int64_t pssKb = 0;
};

inline std::optional<Memory> memoryOf(std::int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!in)
        return std::nullopt;
    Memory memory;
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::int64_t value = 0;
        if (!(fields >> key >> value))
            continue; // the header line names the range
        if (key == "Rss:") {
            memory.rssKb = value;
            found = true;
        } else if (key == "Pss:") {
            memory.pssKb = value;
        }
    }
    return found ? std::optional<Memory>(memory) : std::nullopt;
}

// utime + stime in seconds, from a "stat" file of /proc.
inline std::optional<double> cpuSecondsIn(const std::string& statFile) {
    std::ifstream in(statFile);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields 3..13 precede utime (14) and stime (15).
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            utime = std::stoll(field);
        else if (index == 15)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The whole process.
inline std::optional<double> cpuSecondsOf(std::int64_t pid) {
    return cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat");
}

// Its main thread alone (the event loop, where the interface is drawn).
inline std::optional<double> mainThreadCpuSecondsOf(std::int64_t pid) {
    const std::string id = std::to_string(pid);
    return cpuSecondsIn("/proc/" + id + "/task/" + id + "/stat");
}

} // namespace tavren::bench
