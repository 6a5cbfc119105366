#pragma once

#include "platform/clipboard.h"
#include "platform/selectionownerprobe.h"

#include <QClipboard>
#include <QObject>

#include <memory>

namespace tavren {

// Clipboard over QClipboard: the CLIPBOARD selection and, where the platform has one, the
// PRIMARY selection. Needs a QGuiApplication. While Tavren owns the clipboard, Qt serves it to
// other clients, so the process must stay alive until the target has pasted. Given a probe (on
// X11), another client's selection is read only after its owner has answered it within
// kOwnerTimeout: Qt itself would wait five seconds for an owner that never answers.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(std::unique_ptr<SelectionOwnerProbe> probe = nullptr,
                         QObject* parent = nullptr);
    ~QtClipboard() override;

    std::optional<std::vector<ClipboardItem>> readItems(double ownerTimeout) override {
        return itemsOf(QClipboard::Clipboard, ownerTimeout);
    }
    std::optional<std::vector<ClipboardItem>>
    readPrimarySelectionItems(double ownerTimeout) override {
        return itemsOf(QClipboard::Selection, ownerTimeout);
    }
    void writeItems(const std::vector<ClipboardItem>& items) override;
    void clear() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() override { return stringOf(QClipboard::Clipboard); }
    std::uint64_t changeCount() override { return m_changeCount; }
    std::optional<std::string> primarySelectionString() override;
    void writePrimarySelectionItems(const std::vector<ClipboardItem>& items) override;
    bool setPrimarySelectionString(std::string_view text) override;

private:
    // The selection's content when its owner answers within `ownerTimeout`; null otherwise,
    // with `unanswered` set when the owner was asked and did not answer.
    const QMimeData* readableMimeData(QClipboard::Mode mode, double ownerTimeout = kOwnerTimeout,
                                      bool* unanswered = nullptr);
    std::optional<std::vector<ClipboardItem>> itemsOf(QClipboard::Mode mode, double ownerTimeout);
    std::optional<std::string> stringOf(QClipboard::Mode mode);
    void writeItemsTo(QClipboard::Mode mode, const std::vector<ClipboardItem>& items);
    bool setStringOf(QClipboard::Mode mode, std::string_view text);

    std::uint64_t m_changeCount = 0;
    std::unique_ptr<SelectionOwnerProbe> m_probe; // may be null: every read goes to Qt
};

} // namespace tavren
