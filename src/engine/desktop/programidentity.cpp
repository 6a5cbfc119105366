#include "engine/desktop/programidentity.h"

#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace tavren {
namespace {

std::optional<std::pair<dev_t, ino_t>> executableOf(std::int64_t process) {
    if (process <= 0)
        return std::nullopt;
    struct stat info {};
    const std::string path = "/proc/" + std::to_string(process) + "/exe";
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

} // namespace

bool runSameExecutable(std::int64_t first, std::int64_t second) {
    const auto a = executableOf(first);
    return a && a == executableOf(second);
}

} // namespace tavren
