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
    m_foreignReads += m_clipboardForeign ? 1 : 0;
    m_longestReadBound = std::max(m_longestReadBound, ownerTimeout);
    if (ownerTimeout < m_itemsAnswerAfter)
        return std::nullopt;
    return m_items;
}

void FakeClipboard::readItemsLater(double deadline, ReadDone done) {
    ++m_laterReads;
    answerLater(m_items, m_itemsAnswerAfter, deadline, std::move(done),
                m_clipboardForeign ? m_clipboardUnreadable : std::nullopt);
}

void FakeClipboard::readPrimarySelectionItemsLater(double deadline, ReadDone done) {
    ++m_laterPrimaryReads;
    answerLater(m_primary, m_primaryAnswerAfter, deadline, std::move(done));
}

void FakeClipboard::answerLater(std::optional<std::vector<ClipboardItem>> items, double after,
                                double deadline, ReadDone done,
                                std::optional<ClipboardUnreadable> unreadable) {
    // What the owner holds when asked; an owner too slow for the deadline gives nothing.
    if (deadline < after)
        unreadable = ClipboardUnreadable::noAnswer;
    if (unreadable)
        items.reset();
    ClipboardRead read{std::move(items), m_changeCount,
                       unreadable.value_or(ClipboardUnreadable::noAnswer)};
    if (!m_readQueue) {
        done(std::move(read));
        return;
    }
    m_readQueue->postAfter(
        std::min(deadline, after),
        [done = std::move(done), read = std::move(read)]() mutable { done(std::move(read)); });
}

std::optional<std::vector<ClipboardItem>>
FakeClipboard::readPrimarySelectionItems(double ownerTimeout) {
    m_foreignReads += m_primaryForeign ? 1 : 0;
    if (ownerTimeout < m_primaryAnswerAfter)
        return std::nullopt;
    return m_primary;
}

void FakeClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    if (m_timeStale)
        return; // the server refuses the older time
    m_clipboardWrite = 0;
    m_clipboardSecret = false;
    m_items = items;
    m_ownsClipboard = !items.empty();
    m_clipboardForeign = false;
    m_itemsAnswerAfter = 0;
    ++m_changeCount;
    ++m_writeCount;
}

void FakeClipboard::clear() {
    m_items.clear();
    m_ownsClipboard = false;
    m_clipboardForeign = false;
    m_clipboardWrite = 0;
    m_clipboardSecret = false;
    m_itemsAnswerAfter = 0;
    ++m_changeCount;
    if (!m_refill)
        return;
    if (!m_refillQueue) {
        refill(*m_refill);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_refillQueue->postAfter(m_refillDelay, [this, alive, items = *m_refill]() mutable {
        // Only an empty clipboard is refilled: a copy made meanwhile stands.
        if (!alive.expired() && m_items.empty() && !m_clipboardForeign && !m_ownsClipboard)
            refill(std::move(items));
    });
}

void FakeClipboard::refill(std::vector<ClipboardItem> items) {
    // Taken before this process has seen anything of it: its own time is older now.
    copyFromAnotherClient(std::move(items));
    m_timeStale = true;
}

bool FakeClipboard::setString(std::string_view text) {
    if (m_refusesStrings || m_timeStale)
        return false;
    m_clipboardWrite = 0;
    m_clipboardSecret = false;
    m_items = {textItem(std::string(text))};
    m_itemsAnswerAfter = 0;
    m_ownsClipboard = true;
    m_clipboardForeign = false;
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
    m_foreignReads += m_clipboardForeign ? 1 : 0;
    return kOwnerTimeout < m_itemsAnswerAfter ? std::nullopt : plainText(m_items);
}

std::optional<std::string> FakeClipboard::primarySelectionString() {
    auto items = readPrimarySelectionItems(kOwnerTimeout);
    return items ? plainText(*items) : std::nullopt;
}

void FakeClipboard::writePrimarySelectionItems(const std::vector<ClipboardItem>& items) {
    m_primaryWrite = 0;
    m_primarySecret = false;
    m_primary = items;
    m_ownsPrimary = !items.empty();
    m_primaryForeign = false;
    m_primaryAnswerAfter = 0;
}

bool FakeClipboard::setPrimarySelectionString(std::string_view text) {
    if (m_refusesPrimary)
        return false;
    m_primaryWrite = 0;
    m_primarySecret = false;
    m_primary = {textItem(std::string(text))};
    m_primaryAnswerAfter = 0;
    m_ownsPrimary = true;
    m_primaryForeign = false;
    return true;
}

void FakeClipboard::setPrimarySelection(std::optional<std::string> text) {
    m_primaryWrite = 0;
    m_primarySecret = false;
    m_primary.clear();
    m_ownsPrimary = false;
    m_primaryForeign = text.has_value();
    m_primaryAnswerAfter = 0;
    if (text)
        m_primary.push_back(textItem(std::move(*text)));
}

void FakeClipboard::selectFromAnotherClient(std::vector<ClipboardItem> items, double answersAfter) {
    m_primaryWrite = 0;
    m_primarySecret = false;
    m_primary = std::move(items);
    m_primaryAnswerAfter = answersAfter;
    m_ownsPrimary = false;
    m_primaryForeign = true;
}

void FakeClipboard::copyFromAnotherClient(std::vector<ClipboardItem> items, double answersAfter) {
    m_items = std::move(items);
    m_itemsAnswerAfter = answersAfter;
    m_ownsClipboard = false;
    m_clipboardForeign = true;
    m_clipboardWrite = 0;
    m_clipboardSecret = false;
    m_timeStale = false; // its owner change is an event this process has seen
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

std::optional<std::int64_t> FakeClipboard::processOfWindow(WindowId window) {
    const auto client = clientOfWindow(window);
    if (!client)
        return std::nullopt;
    const auto found = m_processes.find(*client);
    return found == m_processes.end() ? std::nullopt : std::optional(found->second);
}

void FakeClipboard::giveUpSelectionsNow() {
    giveUpSelections();
    endHandOver(false); // a hand-over under way ends here, kept by no manager
}

void FakeClipboard::giveUpSelections() {
    if (m_ownsPrimary) {
        m_primary.clear();
        m_ownsPrimary = false;
        m_primaryWrite = 0;
    }
    if (m_ownsClipboard) {
        m_ownsClipboard = false;
        m_clipboardWrite = 0;
        m_items.clear();
        ++m_changeCount;
    }
}

void FakeClipboard::endHandOver(bool kept) {
    ++m_handOverRun; // its pending end is not heard
    for (auto& done : std::exchange(m_handOversUnderWay, {})) {
        if (m_writeQueue)
            m_writeQueue->post([done = std::move(done), kept] { done(kept); });
        else
            done(kept);
    }
}

void FakeClipboard::handOverToManager(double limit, HandOverDone done) {
    ++m_handOvers;
    // As the real clipboard does, a hand-over under way tells a later caller too, at its end.
    m_handOversUnderWay.push_back(std::move(done));
    if (m_handOversUnderWay.size() > 1)
        return;
    const bool owned = m_ownsClipboard || m_ownsPrimary;
    if (!owned || !m_managerAnswersAfter) {
        giveUpSelections();
        endHandOver(false);
        return;
    }
    const bool answers = *m_managerAnswersAfter <= limit;
    const auto finish = [this, answers, run = m_handOverRun] {
        if (run != m_handOverRun)
            return; // given up meanwhile
        if (answers) {
            // The manager owns a copy of what this process held.
            auto items = m_items;
            m_ownsClipboard = false;
            m_clipboardWrite = 0;
            copyFromAnotherClient(std::move(items));
            if (m_ownsPrimary) {
                m_primary.clear();
                m_ownsPrimary = false;
                m_primaryWrite = 0;
            }
        } else {
            giveUpSelections();
        }
        endHandOver(answers);
    };
    const double after = answers ? *m_managerAnswersAfter : limit;
    if (m_writeQueue)
        m_writeQueue->postAfter(after, finish);
    else
        finish();
}

bool FakeClipboard::readBy(ClipboardSelection selection, std::optional<std::uint64_t> client,
                           SelectionRequestKind kind) {
    deliverRequests();
    if (!m_readsVisible || !m_readObserver || !ownsSelection(selection))
        return false;
    report(SelectionRead{selection, client, kind, m_marksSeen, std::nullopt});
    return true;
}

void FakeClipboard::sendRequest(SelectionRead request) {
    m_onTheWay.push_back({std::move(request)});
}

void FakeClipboard::deliverRequests() {
    auto onTheWay = std::move(m_onTheWay);
    m_onTheWay.clear();
    for (auto& pending : onTheWay) {
        if (!pending.request) {
            ++m_marksSeen;
            continue;
        }
        pending.request->marksBefore = m_marksSeen;
        if (m_readsVisible && m_readObserver && ownsSelection(pending.request->selection))
            report(*pending.request);
    }
}

void FakeClipboard::report(const SelectionRead& given) {
    SelectionRead request = given;
    if (!request.process && request.client) {
        if (const auto found = m_processes.find(*request.client); found != m_processes.end())
            request.process = found->second;
    }
    m_reported.push_back(request);
    const ReadObserver notify = m_readObserver;
    notify(request);
}

std::uint64_t FakeClipboard::markRequestOrder() {
    if (!m_readsVisible)
        return 0;
    ++m_marksSent;
    if (m_onTheWay.empty())
        m_marksSeen = m_marksSent; // nothing ahead of it
    else
        m_onTheWay.push_back({std::nullopt});
    return m_marksSent;
}

void FakeClipboard::setStringLater(ClipboardSelection selection, std::string text,
                                   ClipboardWriteOptions options, WriteDone done) {
    writeLater(selection, {textItem(std::move(text))}, options, std::move(done));
}

void FakeClipboard::writeItemsLater(ClipboardSelection selection, std::vector<ClipboardItem> items,
                                    ClipboardWriteOptions options, WriteDone done) {
    writeLater(selection, std::move(items), options, std::move(done));
}

void FakeClipboard::writeLater(ClipboardSelection selection, std::vector<ClipboardItem> items,
                               ClipboardWriteOptions options, WriteDone done) {
    ++m_laterWrites;
    auto run = [this, selection, items = std::move(items), options,
                done = std::move(done)]() mutable {
        auto result = writeNow(selection, items, options);
        const bool written = result.status == ClipboardWriteResult::Status::written;
        if (written && m_takenAtOnceBy && selection == ClipboardSelection::clipboard &&
            !items.empty()) {
            copyFromAnotherClient(*m_takenAtOnceBy);
            result = {ClipboardWriteResult::Status::replaced, 0};
        }
        if (done)
            done(result);
        if (result.status == ClipboardWriteResult::Status::written && m_afterWrite)
            m_afterWrite(selection);
    };
    if (m_writeQueue)
        m_writeQueue->post(std::move(run));
    else
        run();
}

ClipboardWriteResult FakeClipboard::writeNow(ClipboardSelection selection,
                                             const std::vector<ClipboardItem>& items,
                                             const ClipboardWriteOptions& options) {
    using Status = ClipboardWriteResult::Status;
    const bool primary = selection == ClipboardSelection::primary;
    if (options.onlyOver != 0 && !holdsWrite(selection, options.onlyOver))
        return {Status::replaced, 0};
    if (options.onlyAtChange) {
        if (primary)
            return {Status::refused, 0}; // the primary selection's owners are not counted
        if (*options.onlyAtChange != m_changeCount)
            return {Status::replaced, 0};
    }
    if (m_refusedWrites > 0) {
        --m_refusedWrites;
        return {Status::refused, 0};
    }
    const bool release = items.empty() || items.front().entries.empty();
    const bool isText = !release && plainText(items).has_value();
    if (isText && (primary ? m_refusesPrimary : m_refusesStrings))
        return {Status::refused, 0};
    m_timeStale = false; // a current time
    if (release) {
        if (options.onlyOver == 0 && !options.onlyAtChange)
            return {Status::refused, 0};
        if (primary) {
            setPrimarySelection(std::nullopt);
        } else {
            clear();
        }
        return {Status::written, 0};
    }
    const std::uint64_t id = ++m_lastWriteId;
    if (primary) {
        m_primary = items;
        m_primaryAnswerAfter = 0;
        m_ownsPrimary = true;
        m_primaryForeign = false;
        m_primaryWrite = id;
        m_primarySecret = options.secret;
    } else {
        m_items = items;
        m_itemsAnswerAfter = 0;
        m_ownsClipboard = true;
        m_clipboardForeign = false;
        m_clipboardWrite = id;
        m_clipboardSecret = options.secret;
        ++m_changeCount;
        ++m_writeCount;
    }
    return {Status::written, id};
}

bool FakeClipboard::holdsWrite(ClipboardSelection selection, std::uint64_t id) {
    return id != 0 &&
           id == (selection == ClipboardSelection::primary ? m_primaryWrite : m_clipboardWrite);
}

} // namespace tavren
