#include "engine/desktop/pastereadrule.h"

#include "engine/desktop/inserterlog.h"
#include "engine/desktop/programidentity.h"

#include <algorithm>

namespace tavren {
namespace {

template <typename T> bool contains(const std::vector<T>& values, T value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

template <typename T> void addOnce(std::vector<T>& values, std::optional<T> value) {
    if (value && !contains(values, *value))
        values.push_back(*value);
}

PasteRequestMeaning ignored(const char* reason, bool processUnknown = false) {
    return {PasteRequestMeaning::Kind::ignored, false, reason, processUnknown};
}

} // namespace

PasteTarget::PasteTarget()
    : PasteTarget([](std::int64_t reader, std::int64_t target) {
          return servesClipboardFor(reader, target);
      }) {}

PasteTarget::PasteTarget(ServesClipboard servesClipboard)
    : m_servesClipboard(std::move(servesClipboard)) {}

void PasteTarget::addWindow(std::optional<std::uint64_t> client,
                            std::optional<std::int64_t> process) {
    addOnce(m_clients, client);
    addOnce(m_processes, process);
}

bool PasteTarget::servesClipboard(std::int64_t process) const {
    if (const auto known = m_servers.find(process); known != m_servers.end())
        return known->second;
    const bool serves =
        m_servesClipboard &&
        std::any_of(m_processes.begin(), m_processes.end(),
                    [&](std::int64_t target) { return m_servesClipboard(process, target); });
    m_servers.emplace(process, serves);
    if (serves)
        inserterLog().info("paste reader is the target's program reason=wineDesktopProcess");
    return serves;
}

PasteTarget::Reader PasteTarget::readerOf(std::optional<std::uint64_t> client,
                                          std::optional<std::int64_t> process) const {
    if (client && contains(m_clients, *client))
        return Reader::client;
    if (!process || m_processes.empty())
        return Reader::unknown;
    if (contains(m_processes, *process) || servesClipboard(*process))
        return Reader::program;
    return Reader::other;
}

PasteRequestMeaning judgePasteRequest(const PasteReadFacts& facts, const SelectionRead& request) {
    // Sent by a client as an event of its own: the window it names tells nothing of who asks.
    if (request.sent)
        return ignored("sent");
    // Before the chord by the server's order, however late it is handled here.
    if (request.marksBefore < facts.mark)
        return ignored("beforeChord");
    const bool pasted =
        request.selection == ClipboardSelection::primary ? facts.primary : facts.clipboard;
    if (!pasted)
        return ignored(nullptr);
    // Refused for its time (or the text refused): the asking client got nothing. A format not
    // offered is refused too, and only shows that the text may follow.
    if (!request.answered && request.kind != SelectionRequestKind::other)
        return ignored("refused");
    const auto kind = request.kind == SelectionRequestKind::text
                          ? PasteRequestMeaning::Kind::text
                          : PasteRequestMeaning::Kind::formats;
    const bool causedBefore = request.marksBeforeCause && *request.marksBeforeCause < facts.mark;
    const PasteTarget::Reader reader = facts.target
                                           ? facts.target->readerOf(request.client, request.process)
                                           : PasteTarget::Reader::unknown;
    switch (reader) {
    case PasteTarget::Reader::client:
        return {kind, true, nullptr, false};
    case PasteTarget::Reader::program:
        // Another connection of the target's program; one that reacts to the owner change,
        // late, is not pasting.
        if (causedBefore)
            return ignored("causedBeforeChord");
        return {kind, true, nullptr, false};
    case PasteTarget::Reader::other:
        return ignored("otherProgram");
    case PasteTarget::Reader::unknown:
        break;
    }
    // Who asks cannot be told by its program: by its client, and by what it did before.
    if (request.client && contains(facts.earlyReaders, *request.client))
        return ignored("readBeforeChord", true);
    if (causedBefore)
        return ignored("causedBeforeChord", true);
    const bool anyClient = !facts.target || facts.target->clients().empty();
    return {kind, anyClient, nullptr, true};
}

} // namespace tavren
