#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavren {

// A folder of a test binary's own that stands in for the home; removed with the object.
class PrivateHome {
public:
    explicit PrivateHome(std::filesystem::path root) : m_root(std::move(root)) {}
    ~PrivateHome() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return m_root; }

private:
    std::filesystem::path m_root;
};

// A test binary started by hand (not through ctest or the desktop session, which set a private
// home themselves and mark it with TAVREN_TEST_HOME) gets a home of its own for its run, so no
// test reads or writes the user's files however it is started: HOME, the XDG folders and a
// shell's history file point into it, and every program the test starts inherits them. Plain
// C++, so that it can run before main (support/testenvironment.cpp does, for every test binary).
// A binary that cannot make one ends at once rather than run in the user's home.
inline std::unique_ptr<PrivateHome> usePrivateHomeUnlessGiven() {
    const char* home = std::getenv("HOME");
    const char* given = std::getenv("TAVREN_TEST_HOME");
    if (home && *home && given && std::string_view(home) == given)
        return nullptr;
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/tavren-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "test: no private home could be made in %s; not run in yours\n",
                     pattern.c_str());
        std::exit(1);
    }
    auto folder = std::make_unique<PrivateHome>(pattern);
    // An X server that admits clients by the cookie in the user's home still admits this one.
    std::error_code ec;
    if (!std::getenv("XAUTHORITY") && home && *home &&
        std::filesystem::is_regular_file(std::filesystem::path(home) / ".Xauthority", ec))
        ::setenv("XAUTHORITY", (std::string(home) + "/.Xauthority").c_str(), 1);
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv("TAVREN_TEST_HOME", pattern.c_str(), 1);
    ::setenv("HISTFILE", (pattern + "/.bash_history").c_str(), 1);
    for (const auto& [name, relative] :
         {std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_DATA_HOME", "/.local/share"},
          std::pair{"XDG_STATE_HOME", "/.local/state"}, std::pair{"XDG_CACHE_HOME", "/.cache"}}) {
        std::filesystem::create_directories(pattern + relative, ec);
        ::setenv(name, (pattern + relative).c_str(), 1);
    }
    return folder;
}

} // namespace tavren
