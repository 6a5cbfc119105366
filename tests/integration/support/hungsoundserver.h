#pragma once

// The session's sound server hung the way a stopped daemon, a Bluetooth or a PipeWire stall hangs
// it: stopped with SIGSTOP, it keeps its socket and answers nothing. For the tests and benchmarks
// that run inside scripts/desktop-session.sh (a session of their own).

#include "integration/support/stoppedprocess.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavren::test {

// The process that serves the session's sound server socket ($PULSE_SERVER), as the socket's
// peer credentials tell.
inline std::optional<pid_t> soundServerPid() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server == nullptr || std::strncmp(server, "unix:", 5) != 0)
        return std::nullopt;
    const std::string path = server + 5;
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<pid_t> pid;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0)
        pid = credentials.pid;
    ::close(fd);
    return pid;
}

// The sound server stopped while the object lives (or until resume()).
using HungSoundServer = StoppedProcess;

} // namespace tavren::test
