#pragma once

#include "platform/clipboard.h"

namespace tavren {

// An in-memory clipboard of any number of items, with the change count and primary selection of
// the real one. copyFromAnotherClient() and selectFromAnotherClient() play a different client
// taking the clipboard or the primary selection.
class FakeClipboard final : public Clipboard {
public:
    std::vector<ClipboardItem> items() override { return m_items; }
    void writeItems(const std::vector<ClipboardItem>& items) override;
    void clear() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() override;
    std::uint64_t changeCount() override { return m_changeCount; }
    std::optional<std::string> primarySelectionString() override;
    std::vector<ClipboardItem> primarySelectionItems() override { return m_primary; }
    void writePrimarySelectionItems(const std::vector<ClipboardItem>& items) override;
    bool setPrimarySelectionString(std::string_view text) override;

    void setRefusesStrings(bool refuses) { m_refusesStrings = refuses; }
    void setRefusesPrimarySelection(bool refuses) { m_refusesPrimary = refuses; }
    // Another client's selection (a user selecting text elsewhere); nothing clears it.
    void setPrimarySelection(std::optional<std::string> text);
    void selectFromAnotherClient(std::vector<ClipboardItem> items) { m_primary = std::move(items); }
    void copyFromAnotherClient(std::vector<ClipboardItem> items);
    int writeCount() const { return m_writeCount; }

    static ClipboardItem textItem(std::string text);

private:
    std::vector<ClipboardItem> m_items;
    std::vector<ClipboardItem> m_primary;
    std::uint64_t m_changeCount = 0;
    bool m_refusesStrings = false;
    bool m_refusesPrimary = false;
    int m_writeCount = 0;
};

} // namespace tavren
