#include "core/text.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cstdio>

namespace tavren {

std::int64_t characterCount(std::string_view utf8) {
    if (utf8.empty())
        return 0;
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::string makeUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<std::string> normalizedUuid(std::string_view text) {
    const QUuid uuid = QUuid::fromString(
        QAnyStringView(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    if (uuid.isNull()) {
        // The nil UUID is a valid value; everything else that parses to null was not a UUID.
        static const std::string_view kNil = "00000000-0000-0000-0000-000000000000";
        std::string_view body = text;
        if (body.size() == kNil.size() + 2 && body.front() == '{' && body.back() == '}')
            body = body.substr(1, kNil.size());
        if (body != kNil)
            return std::nullopt;
    }
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string formatDouble(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

} // namespace tavren
