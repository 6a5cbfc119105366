#pragma once

// Stand-ins for the desktop's hand-off tools (xdg-open, xdg-email) in a folder put first on PATH
// for a test's length: each records its arguments and then exits with a chosen status, or keeps
// running until the test releases it, as a browser xdg-open runs in the foreground does.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tavren::test {

class HandOffStubs {
public:
    static constexpr int kKeepsRunning = -1;

    HandOffStubs() : m_oldPath(qgetenv("PATH")) {
        EXPECT_TRUE(m_dir.isValid());
        m_root = m_dir.path().toStdString();
        qputenv("PATH", QByteArray::fromStdString(m_root.string()) + ":" + m_oldPath);
    }
    // Lets every stand-in end and the hand-off free its process object (it deletes itself
    // later, from the event loop a test does not run).
    ~HandOffStubs() {
        release();
        EXPECT_TRUE(pumpUntil([] { return !hasChildProcesses(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("PATH", m_oldPath);
    }

    // `name` records its arguments (NUL-terminated, in <name>.args) and exits with `status`, or
    // with kKeepsRunning waits until release().
    void install(const std::string& name, int status) {
        const auto path = m_root / name;
        std::ofstream script(path);
        // Written aside and moved into place, so a record that exists is complete.
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << path.string()
               << ".part'\n"
               << "mv '" << path.string() << ".part' '" << path.string() << ".args'\n";
        if (status == kKeepsRunning)
            script << "while [ ! -e '" << (m_root / "release").string()
                   << "' ]; do sleep 0.05; done\n";
        else
            script << "exit " << status << "\n";
        script.close();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    void release() { std::ofstream(m_root / "release") << "go"; }

    std::vector<std::string> arguments(const std::string& name) const {
        std::ifstream in(m_root / (name + ".args"), std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        return args;
    }
    bool ran(const std::string& name) const {
        return std::filesystem::exists(m_root / (name + ".args"));
    }

    // Runs the event loop until `done` holds or ten seconds passed (the tools are real
    // processes); false on time-out.
    static bool pumpUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

private:
    // Children not yet reaped, of any thread of this process.
    static bool hasChildProcesses() {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
            std::ifstream children(task.path() / "children");
            std::string pid;
            if (children >> pid)
                return true;
        }
        return false;
    }

    QByteArray m_oldPath;
    QTemporaryDir m_dir;
    std::filesystem::path m_root;
};

} // namespace tavren::test
