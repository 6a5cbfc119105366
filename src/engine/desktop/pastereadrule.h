#pragma once

#include "platform/clipboard.h"

#include <cstdint>
#include <vector>

namespace tavren {

// What is known about a posted paste when another client asks for the selection it pastes.
struct PasteReadFacts {
    std::uint64_t mark = 0; // Clipboard::markRequestOrder() just before the chord
    // The clients of the target's window and of the window focused at the chord; none known:
    // any client may be the target.
    std::vector<std::uint64_t> targetClients;
    // Their processes, as the X server tells them (Clipboard::processOfWindow()); none known:
    // who reads is told by the clients alone.
    std::vector<std::int64_t> targetProcesses;
    // The clients that asked for the text before the chord (a clipboard manager at the owner
    // change).
    std::vector<std::uint64_t> earlyReaders;
    // The selections the chord pastes.
    bool clipboard = true;
    bool primary = false;
};

// What one request means for the paste: the rule of who read what, in one place.
struct PasteRequestMeaning {
    enum class Kind {
        ignored, // not the paste's read
        formats, // the formats, or a format not offered: the text may follow
        text,    // the text itself: read
    };
    Kind kind = Kind::ignored;
    // For formats and text: the target's program (else another client, which counts only where
    // processes are unknown: a read, but the restore waits for the target's own).
    bool byTarget = false;
    // For ignored: why, as the log line names it; null for a selection the chord does not
    // paste, which is not worth a line.
    const char* reason = nullptr;
    // Told by the clients alone, as before processes could be told: the target's process or
    // the asking client's is unknown.
    bool processUnknown = false;
};

// The meaning of `request` for the paste `facts` tell of. No paste's read: a request the X
// server passed on before the chord's mark ("beforeChord"), one for a selection the chord does
// not paste, one the toolkit refused for its time ("refused": the asking client got nothing),
// one by another program than the target's ("otherProgram": a clipboard manager polling, however
// fresh its time). Any connection of the target's program reads for the paste (a program that
// reads over a second connection), unless it asks because of something before the chord
// ("causedBeforeChord"). Where a process is unknown, another client's request after the chord
// reads for the paste too, unless it read the text before the chord ("readBeforeChord") or asks
// because of something before it.
[[nodiscard]] PasteRequestMeaning judgePasteRequest(const PasteReadFacts& facts,
                                                    const SelectionRead& request);

} // namespace tavren
