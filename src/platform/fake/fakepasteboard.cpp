#include "platform/fake/fakepasteboard.h"

namespace tavren {

namespace {
constexpr const char* kPlainText = "text/plain";
}

PasteboardItem FakePasteboard::textItem(std::string text) {
    return PasteboardItem{{{kPlainText, std::move(text)}}};
}

void FakePasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    m_items = items;
    ++m_changeCount;
    ++m_writeCount;
}

void FakePasteboard::clear() {
    m_items.clear();
    ++m_changeCount;
}

bool FakePasteboard::setString(std::string_view text) {
    if (m_refusesStrings)
        return false;
    m_items = {textItem(std::string(text))};
    ++m_changeCount;
    return true;
}

std::optional<std::string> FakePasteboard::string() {
    for (const auto& item : m_items) {
        for (const auto& entry : item.entries) {
            if (entry.type == kPlainText)
                return entry.data;
        }
    }
    return std::nullopt;
}

void FakePasteboard::copyFromAnotherClient(std::vector<PasteboardItem> items) {
    m_items = std::move(items);
    ++m_changeCount;
}

} // namespace tavren
