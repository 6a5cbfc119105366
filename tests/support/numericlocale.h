#pragma once

// Runs code under a locale whose decimal separator is a comma, as a German desktop session
// has it (QCoreApplication adopts the session's locale at start).
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <string>

namespace tavren::test {

// While alive, LC_NUMERIC is de_DE, compiled into a temporary folder when the system has no
// copy. `active()` is false when no such locale could be made.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() {
        if (const char* old = std::setlocale(LC_NUMERIC, nullptr))
            m_old = old;
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            m_active = true;
            return;
        }
        if (!m_dir.isValid())
            return;
        const QString target = m_dir.path() + "/de_DE.UTF-8";
        if (QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", target}) < 0)
            return;
        ::setenv("LOCPATH", m_dir.path().toLocal8Bit().constData(), 1);
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        ::unsetenv("LOCPATH");
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return m_active && std::string(std::localeconv()->decimal_point) == ","; }

private:
    QTemporaryDir m_dir;
    std::string m_old = "C";
    bool m_active = false;
};

} // namespace tavren::test
