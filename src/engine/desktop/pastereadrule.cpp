#include "engine/desktop/pastereadrule.h"

#include <algorithm>

namespace tavren {
namespace {

template <typename T> bool contains(const std::vector<T>& values, T value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

PasteRequestMeaning ignored(const char* reason, bool processUnknown = false) {
    return {PasteRequestMeaning::Kind::ignored, false, reason, processUnknown};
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
    // Refused for its time (or the text refused): the asking client got nothing. A format not
    // offered is refused too, and only shows that the text may follow.
    if (!request.answered && request.kind != SelectionRequestKind::other)
        return ignored("refused");
    const auto kind = request.kind == SelectionRequestKind::text
                          ? PasteRequestMeaning::Kind::text
                          : PasteRequestMeaning::Kind::formats;
    const bool causedBefore = request.marksBeforeCause && *request.marksBeforeCause < facts.mark;
    if (request.client && contains(facts.targetClients, *request.client))
        return {kind, true, nullptr, false};
    if (request.process && contains(facts.targetProcesses, *request.process)) {
        // Another connection of the target's program; one that reacts to the owner change,
        // late, is not pasting.
        if (causedBefore)
            return ignored("causedBeforeChord");
        return {kind, true, nullptr, false};
    }
    if (request.process && !facts.targetProcesses.empty())
        return ignored("otherProgram");
    // Who asks cannot be told by its program: by its client, and by what it did before.
    if (request.client && contains(facts.earlyReaders, *request.client))
        return ignored("readBeforeChord", true);
    if (causedBefore)
        return ignored("causedBeforeChord", true);
    return {kind, facts.targetClients.empty(), nullptr, true};
}

} // namespace tavren
