#include "core/paths.h"

#include "core/diagnosticlog.h"
#include "core/text.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

fs::path tempBase() {
    const auto tmp = envOr("TMPDIR");
    return (!tmp.empty() && fs::path(tmp).is_absolute()) ? fs::path(tmp) : fs::path("/tmp");
}

// Each distinct line once per process: the folders are checked on every use.
void logOnce(const std::string& message) {
    static const Logger logger("Paths");
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.insert(message).second)
            return;
    }
    logger.error(message);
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

fs::path Paths::runtimeDir() {
    // Checked on every call (a few lstat calls): the folder may be removed or replaced while we
    // run, and a cached answer would then lead into someone else's folder.
    std::vector<fs::path> candidates;
    const auto runtime = envOr("XDG_RUNTIME_DIR");
    // The error_code form: a value that cannot even be examined (a link loop, a name too long,
    // a folder we may not enter) is no runtime folder, not an exception at start.
    std::error_code ec;
    if (!runtime.empty() && fs::path(runtime).is_absolute() && fs::is_directory(runtime, ec))
        candidates.push_back(fs::path(runtime) / "Tavren");
    // Without a runtime folder, one fixed folder per user keeps the instance lock and the
    // recordings in one place across starts.
    candidates.push_back(tempBase() / ("Tavren-" + std::to_string(::geteuid())));
    for (const auto& dir : candidates) {
        auto checked = ensureOwnPrivateDir(dir);
        if (checked)
            return dir;
        logOnce(concat("private folder refused folder=", dir.string(),
                       " reason=", checked.error().code));
    }
    return {};
}

fs::path Paths::privateTempDir() {
    if (auto dir = runtimeDir(); !dir.empty())
        return dir;
    static std::mutex mutex;
    static fs::path cached;
    std::lock_guard lock(mutex);
    if (!cached.empty() && fs::is_directory(cached))
        return cached;
    logOnce("private folder: using a folder of this process only");
    std::string pattern = (tempBase() / "Tavren-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
        cached = pattern;
    else
        cached.clear();
    return cached;
}

Status Paths::ensureOwnPrivateDir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fileError("createFolderFailed", dir, errno);
    struct stat st {};
    // lstat: a link planted at the name must not lead us into someone else's folder.
    if (::lstat(dir.c_str(), &st) != 0)
        return fileError("createFolderFailed", dir, errno);
    if (!S_ISDIR(st.st_mode))
        return Error::make("FileError", "notAFolder",
                           "notAFolder (" + dir.filename().string() + ")");
    if (st.st_uid != ::geteuid())
        return Error::make("FileError", "notOurs", "notOurs (" + dir.filename().string() + ")");
    if ((st.st_mode & 0777) != 0700)
        return Error::make("FileError", "notPrivate",
                           "notPrivate (" + dir.filename().string() + ")");
    return {};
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
    // Only the group's and others' bits go: the owner's stay as the user set them, so a folder
    // made read-only stays read-only (a write into it then fails, is logged and loses nothing).
    if (st.st_uid == ::getuid() && (st.st_mode & 0077) != 0)
        ::chmod(dir.c_str(), st.st_mode & 0700);
    return {};
}

Result<fs::path> resolveFileLinks(const fs::path& path) {
    fs::path current = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return current; // a new file, or a link whose target is still to be made
            return fileError("writeFailed", path, errno);
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode))
                return fileError("writeFailed", path, EINVAL);
            return current;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            return fileError("writeFailed", path, ec.value());
        current =
            target.is_absolute() ? target : (current.parent_path() / target).lexically_normal();
    }
    return fileError("writeFailed", path, ELOOP);
}

Status writeFileAtomically(const fs::path& requested, std::string_view data, unsigned mode) {
    // A link (a dotfile manager's) stays a link: the target is what gets replaced, from a
    // temporary file beside it so that the rename stays on one file system.
    auto resolved = resolveFileLinks(requested);
    if (!resolved)
        return resolved.error();
    const fs::path& path = *resolved;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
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
    // O_NONBLOCK: opening a FIFO planted at the name must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fileError("readFailed", path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fileError("readFailed", path, errno);
    if (!S_ISREG(st.st_mode))
        return Error::make("FileError", "notRegularFile",
                           "notRegularFile (" + path.filename().string() + ")");
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fileError("readFailed", path, errno);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace tavren
