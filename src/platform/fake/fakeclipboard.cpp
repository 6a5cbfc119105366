#include "platform/fake/fakeclipboard.h"

namespace tavren {

namespace {
constexpr const char* kPlainText = "text/plain";
}

ClipboardItem FakeClipboard::textItem(std::string text) {
    return ClipboardItem{{{kPlainText, std::move(text)}}};
}

void FakeClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    m_items = items;
    ++m_changeCount;
    ++m_writeCount;
}

void FakeClipboard::clear() {
    m_items.clear();
    ++m_changeCount;
}

bool FakeClipboard::setString(std::string_view text) {
    if (m_refusesStrings)
        return false;
    m_items = {textItem(std::string(text))};
    ++m_changeCount;
    return true;
}

namespace {
std::optional<std::string> plainText(const std::vector<ClipboardItem>& items) {
    for (const auto& item : items) {
        for (const auto& entry : item.entries) {
            if (entry.type == kPlainText)
                return entry.data;
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> FakeClipboard::string() {
    return plainText(m_items);
}

std::optional<std::string> FakeClipboard::primarySelectionString() {
    return plainText(m_primary);
}

void FakeClipboard::writePrimarySelectionItems(const std::vector<ClipboardItem>& items) {
    m_primary = items;
}

bool FakeClipboard::setPrimarySelectionString(std::string_view text) {
    if (m_refusesPrimary)
        return false;
    m_primary = {textItem(std::string(text))};
    return true;
}

void FakeClipboard::setPrimarySelection(std::optional<std::string> text) {
    m_primary.clear();
    if (text)
        m_primary.push_back(textItem(std::move(*text)));
}

void FakeClipboard::copyFromAnotherClient(std::vector<ClipboardItem> items) {
    m_items = std::move(items);
    ++m_changeCount;
}

} // namespace tavren
