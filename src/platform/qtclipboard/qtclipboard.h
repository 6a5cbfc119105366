#pragma once

#include "platform/clipboard.h"

#include <QObject>

namespace tavren {

// Clipboard over QClipboard: the CLIPBOARD selection and, where the platform has one, the
// PRIMARY selection. Needs a QGuiApplication. While Tavren owns the clipboard, Qt serves it to
// other clients, so the process must stay alive until the target has pasted.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QObject* parent = nullptr);

    std::vector<ClipboardItem> items() override;
    void writeItems(const std::vector<ClipboardItem>& items) override;
    void clear() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() override;
    std::uint64_t changeCount() override { return m_changeCount; }
    std::optional<std::string> primarySelectionString() override;

private:
    std::uint64_t m_changeCount = 0;
};

} // namespace tavren
