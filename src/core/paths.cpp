#include "core/paths.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TAVREN_BUILD_RESOURCE_DIR
#define TAVREN_BUILD_RESOURCE_DIR ""
#endif

namespace fs = std::filesystem;

namespace tavren {
namespace {

std::string envOr(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path home() {
    auto h = envOr("HOME");
    return h.empty() ? fs::path("/tmp") : fs::path(h);
}

Error fileError(std::string_view what, const fs::path& path, int err) {
    // The path is in the log line only; the description stays path-free for the UI.
    return Error::make("FileError", std::string(what),
                       std::string(what) + ": " + std::strerror(err) + " (" +
                           path.filename().string() + ")");
}

} // namespace

fs::path Paths::dataDir() {
    const auto xdg = envOr("XDG_DATA_HOME");
    const fs::path base =
        (!xdg.empty() && fs::path(xdg).is_absolute()) ? fs::path(xdg) : home() / ".local/share";
    return base / "Tavren";
}

fs::path Paths::xdgConfigHome() {
    const auto xdg = envOr("XDG_CONFIG_HOME");
    return (!xdg.empty() && fs::path(xdg).is_absolute()) ? fs::path(xdg) : home() / ".config";
}

fs::path Paths::configDir() {
    return xdgConfigHome() / "Tavren";
}

fs::path Paths::privateTempDir() {
    static std::mutex mutex;
    static fs::path cached;
    std::lock_guard lock(mutex);
    if (!cached.empty() && fs::is_directory(cached))
        return cached;
    const auto runtime = envOr("XDG_RUNTIME_DIR");
    if (!runtime.empty() && fs::is_directory(runtime)) {
        const fs::path dir = fs::path(runtime) / "Tavren";
        if (ensurePrivateDir(dir).ok()) {
            cached = dir;
            return cached;
        }
    }
    auto tmp = envOr("TMPDIR");
    std::string pattern = (tmp.empty() ? std::string("/tmp") : tmp) + "/Tavren-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
        cached = pattern;
    return cached;
}

fs::path Paths::resourcesDir() {
    const auto overridden = envOr("TAVREN_RESOURCE_DIR");
    if (!overridden.empty())
        return overridden;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed = exe.parent_path().parent_path() / "share" / "tavren";
        if (fs::is_directory(installed))
            return installed;
    }
    return fs::path(TAVREN_BUILD_RESOURCE_DIR);
}

Status Paths::ensurePrivateDir(const fs::path& dir) {
    std::error_code ec;
    if (!dir.parent_path().empty())
        fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fileError("createFolderFailed", dir, errno);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return fileError("createFolderFailed", dir, errno);
    if (!S_ISDIR(st.st_mode))
        return fileError("createFolderFailed", dir, ENOTDIR);
    if (st.st_uid == ::getuid() && (st.st_mode & 0077) != 0)
        ::chmod(dir.c_str(), 0700);
    return {};
}

Status writeFileAtomically(const fs::path& path, std::string_view data, unsigned mode) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return fileError("writeFailed", path, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return Status(fileError("writeFailed", path, err));
    };
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        return fileError("writeFailed", path, err);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        return fileError("writeFailed", path, err);
    }
    return {};
}

Result<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fileError("readFailed", path, errno ? errno : ENOENT);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        return fileError("readFailed", path, EIO);
    return buffer.str();
}

} // namespace tavren
