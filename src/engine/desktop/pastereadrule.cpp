#include "engine/desktop/pastereadrule.h"

#include <algorithm>

namespace tavren {
namespace {

bool contains(const std::vector<std::uint64_t>& clients, std::uint64_t client) {
    return std::find(clients.begin(), clients.end(), client) != clients.end();
}

PasteRequestMeaning ignored(const char* reason) {
    return {PasteRequestMeaning::Kind::ignored, false, reason};
}

} // namespace

PasteRequestMeaning judgePasteRequest(const PasteReadFacts& facts, const SelectionRead& request) {
    // Before the chord by the server's order, however late it is handled here.
    if (request.marksBefore < facts.mark)
        return ignored("beforeChord");
    const bool pasted =
        request.selection == ClipboardSelection::primary ? facts.primary : facts.clipboard;
    if (!pasted)
        return ignored(nullptr);
    const bool knownTarget = request.client && contains(facts.targetClients, *request.client);
    if (!knownTarget) {
        if (request.client && contains(facts.earlyReaders, *request.client))
            return ignored("readBeforeChord");
        if (request.marksBeforeCause && *request.marksBeforeCause < facts.mark)
            return ignored("causedBeforeChord");
    }
    const bool byTarget = knownTarget || facts.targetClients.empty();
    const auto kind = request.kind == SelectionRequestKind::text
                          ? PasteRequestMeaning::Kind::text
                          : PasteRequestMeaning::Kind::formats;
    return {kind, byTarget, nullptr};
}

} // namespace tavren
