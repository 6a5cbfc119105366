#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace tavren {

// A test binary started by hand (not through ctest or the desktop session, which set a private
// home themselves and mark it with TAVREN_TEST_HOME) gets a home of its own for its run, so no
// test reads or writes the user's files however it is started. Call before the application
// object is made; the folder goes when the returned object does.
inline std::unique_ptr<QTemporaryDir> usePrivateHomeUnlessGiven() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty() && home == qgetenv("TAVREN_TEST_HOME"))
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tavren-test-home-XXXXXX");
    if (!folder->isValid())
        return nullptr;
    const QByteArray path = QFile::encodeName(folder->path());
    qputenv("HOME", path);
    qputenv("TAVREN_TEST_HOME", path);
    qputenv("HISTFILE", path + "/.bash_history");
    for (const auto& [name, relative] :
         {std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_DATA_HOME", "/.local/share"},
          std::pair{"XDG_STATE_HOME", "/.local/state"}, std::pair{"XDG_CACHE_HOME", "/.cache"}}) {
        QDir().mkpath(folder->path() + relative);
        qputenv(name, path + relative);
    }
    return folder;
}

} // namespace tavren
