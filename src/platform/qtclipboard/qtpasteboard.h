#pragma once

#include "platform/pasteboard.h"

#include <QObject>

namespace tavren {

// Pasteboard over QClipboard: the CLIPBOARD selection and, where the platform has one, the
// PRIMARY selection. Needs a QGuiApplication. While Tavren owns the clipboard, Qt serves it to
// other clients, so the process must stay alive until the target has pasted.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);

    std::vector<PasteboardItem> items() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    void clear() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() override;
    std::uint64_t changeCount() override { return m_changeCount; }
    std::optional<std::string> primarySelectionString() override;

private:
    std::uint64_t m_changeCount = 0;
};

} // namespace tavren
