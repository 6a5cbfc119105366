#include "platform/fake/fakeclipboard.h"

#include <algorithm>

namespace tavren {

namespace {
constexpr const char* kPlainText = "text/plain";
}

ClipboardItem FakeClipboard::textItem(std::string text) {
    return ClipboardItem{{{kPlainText, std::move(text)}}};
}

std::optional<std::vector<ClipboardItem>> FakeClipboard::readItems(double ownerTimeout) {
    ++m_blockingReads;
    m_longestReadBound = std::max(m_longestReadBound, ownerTimeout);
    if (ownerTimeout < m_itemsAnswerAfter)
        return std::nullopt;
    return m_items;
}

void FakeClipboard::readItemsLater(double deadline, ReadDone done) {
    ++m_laterReads;
    // What the owner holds when asked; an owner too slow for the deadline gives nothing.
    ClipboardRead read{deadline < m_itemsAnswerAfter
                           ? std::nullopt
                           : std::optional<std::vector<ClipboardItem>>(m_items),
                       m_changeCount};
    if (!m_readQueue) {
        done(std::move(read));
        return;
    }
    m_readQueue->postAfter(
        std::min(deadline, m_itemsAnswerAfter),
        [done = std::move(done), read = std::move(read)]() mutable { done(std::move(read)); });
}

std::optional<std::vector<ClipboardItem>>
FakeClipboard::readPrimarySelectionItems(double ownerTimeout) {
    if (ownerTimeout < m_primaryAnswerAfter)
        return std::nullopt;
    return m_primary;
}

void FakeClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    m_items = items;
    m_ownsClipboard = !items.empty();
    m_itemsAnswerAfter = 0;
    ++m_changeCount;
    ++m_writeCount;
}

void FakeClipboard::clear() {
    m_items.clear();
    m_ownsClipboard = false;
    m_itemsAnswerAfter = 0;
    ++m_changeCount;
}

bool FakeClipboard::setString(std::string_view text) {
    if (m_refusesStrings)
        return false;
    m_items = {textItem(std::string(text))};
    m_itemsAnswerAfter = 0;
    m_ownsClipboard = true;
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
    return kOwnerTimeout < m_itemsAnswerAfter ? std::nullopt : plainText(m_items);
}

std::optional<std::string> FakeClipboard::primarySelectionString() {
    auto items = readPrimarySelectionItems(kOwnerTimeout);
    return items ? plainText(*items) : std::nullopt;
}

void FakeClipboard::writePrimarySelectionItems(const std::vector<ClipboardItem>& items) {
    m_primary = items;
    m_ownsPrimary = !items.empty();
    m_primaryAnswerAfter = 0;
}

bool FakeClipboard::setPrimarySelectionString(std::string_view text) {
    if (m_refusesPrimary)
        return false;
    m_primary = {textItem(std::string(text))};
    m_primaryAnswerAfter = 0;
    m_ownsPrimary = true;
    return true;
}

void FakeClipboard::setPrimarySelection(std::optional<std::string> text) {
    m_primary.clear();
    m_ownsPrimary = false;
    m_primaryAnswerAfter = 0;
    if (text)
        m_primary.push_back(textItem(std::move(*text)));
}

void FakeClipboard::selectFromAnotherClient(std::vector<ClipboardItem> items, double answersAfter) {
    m_primary = std::move(items);
    m_primaryAnswerAfter = answersAfter;
    m_ownsPrimary = false;
}

void FakeClipboard::copyFromAnotherClient(std::vector<ClipboardItem> items, double answersAfter) {
    m_items = std::move(items);
    m_itemsAnswerAfter = answersAfter;
    m_ownsClipboard = false;
    ++m_changeCount;
}

bool FakeClipboard::observeReads(ReadObserver observer) {
    m_readObserver = std::move(observer);
    return m_readsVisible;
}

std::optional<std::uint64_t> FakeClipboard::clientOfWindow(WindowId window) {
    if (!m_readsVisible || window == 0)
        return std::nullopt;
    return window & ~kResourceMask;
}

bool FakeClipboard::ownsSelection(ClipboardSelection selection) {
    return selection == ClipboardSelection::primary ? m_ownsPrimary : m_ownsClipboard;
}

bool FakeClipboard::readBy(ClipboardSelection selection, std::optional<std::uint64_t> client) {
    if (!m_readsVisible || !m_readObserver || !ownsSelection(selection))
        return false;
    const ReadObserver notify = m_readObserver;
    notify(SelectionRead{selection, client});
    return true;
}

} // namespace tavren
