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
    // For formats and text: the target's (else another client's, which reads for the paste
    // too, but the restore waits for the target's own read).
    bool byTarget = false;
    // For ignored: why, as the log line names it; null for a selection the chord does not
    // paste, which is not worth a line.
    const char* reason = nullptr;
};

// The meaning of `request` for the paste `facts` tell of. A request the X server passed on
// before the chord's mark is no paste ("beforeChord"), nor one for a selection the chord does
// not paste. The target's own client reads for the paste; another client's request after the
// chord does too (a program reading over a second connection), unless it read the text before
// the chord ("readBeforeChord") or asks because of something before it ("causedBeforeChord": a
// clipboard manager late with the owner change).
[[nodiscard]] PasteRequestMeaning judgePasteRequest(const PasteReadFacts& facts,
                                                    const SelectionRead& request);

} // namespace tavren
