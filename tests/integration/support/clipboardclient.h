#pragma once

// Other programs at the clipboard for the desktop integration tests: one mode of the
// clipboardclients helper (support/helpers/clipboardclients.cpp) as a child process, its stdout
// read line by line, and the clipboard as another client reads it with xclip. The test target
// that builds them defines TAVREN_TEST_CLIPBOARD_CLIENTS. Run inside scripts/desktop-session.sh.
#include "integration/support/desktoptestsupport.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace tavren::test {

// A mode of the clipboardclients helper with its arguments: {"poll", "500"}.
class ClipboardClient {
public:
    explicit ClipboardClient(const QStringList& arguments) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.push_back(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(TAVREN_TEST_CLIPBOARD_CLIENTS, arguments);
    }
    ~ClipboardClient() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    ClipboardClient(const ClipboardClient&) = delete;
    ClipboardClient& operator=(const ClipboardClient&) = delete;

    // The first line starting with `prefix`, once it came; its words after the prefix.
    std::optional<QStringList>
    waitLine(const QString& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::optional<QStringList> found;
        pumpUntil(
            [&] {
                const auto line =
                    std::find_if(m_lines.begin(), m_lines.end(),
                                 [&](const QString& l) { return l.startsWith(prefix); });
                if (line != m_lines.end())
                    found = line->mid(prefix.size()).split(' ', Qt::SkipEmptyParts);
                return found.has_value();
            },
            limit);
        return found;
    }
    // How many lines so far are exactly `line`.
    int count(const QString& line) const {
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    bool saw(const QString& line) const { return count(line) > 0; }

private:
    QProcess m_process;
    std::vector<QString> m_lines;
};

// `text` as the helper writes it on its lines.
inline QString percentEncoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The text of a selection ("clipboard", "primary") as another program reads it (xclip -o), the
// event loop running meanwhile, so that this process can answer when it owns the selection;
// nothing when xclip got none or did not end within the limit.
inline std::optional<QString> xclipOut(const char* selection = "clipboard") {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", selection});
    if (!xclip.waitForStarted(5000))
        return std::nullopt;
    const bool ended = pumpUntil([&] { return xclip.state() == QProcess::NotRunning; });
    if (!ended) {
        xclip.kill();
        xclip.waitForFinished(3000);
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace tavren::test
