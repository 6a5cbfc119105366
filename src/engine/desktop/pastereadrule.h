#pragma once

#include "platform/clipboard.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavren {

// Who a paste's target is, in one place: the clients of the target's window and of the window
// focused at the chord, as the X server tells them, and their processes; any connection of those
// processes is the target's program (LibreOffice and VirtualBox read over a second one), and so
// is a process that reads the clipboard for them (Wine's desktop process for a Windows program,
// programidentity.h). Another process that merely runs the same executable or interpreter is
// another program. Main thread.
class PasteTarget {
public:
    // Whether process `reader` reads the clipboard for process `target`'s windows.
    using ServesClipboard = std::function<bool(std::int64_t reader, std::int64_t target)>;

    // By default the processes are looked at in /proc (servesClipboardFor()).
    PasteTarget();
    explicit PasteTarget(ServesClipboard servesClipboard);

    // A window the paste goes to: its client and process, where the X server tells them.
    void addWindow(std::optional<std::uint64_t> client, std::optional<std::int64_t> process);

    const std::vector<std::uint64_t>& clients() const { return m_clients; }
    const std::vector<std::int64_t>& processes() const { return m_processes; }

    // Who asked for a selection, as far as the paste goes.
    enum class Reader {
        client,  // one of the target's clients
        program, // another connection of the target's program, or the process serving its
                 // clipboard
        other,   // another program
        unknown, // the asking client's process, or the target's, cannot be told
    };
    // A process that serves the target's clipboard is looked at once, and logged once
    // ("paste reader is the target's program reason=wineDesktopProcess").
    [[nodiscard]] Reader readerOf(std::optional<std::uint64_t> client,
                                  std::optional<std::int64_t> process) const;

private:
    bool servesClipboard(std::int64_t process) const;

    std::vector<std::uint64_t> m_clients;
    std::vector<std::int64_t> m_processes;
    ServesClipboard m_servesClipboard;
    mutable std::map<std::int64_t, bool> m_servers; // each reader's answer, once asked
};

// What is known about a posted paste when another client asks for the selection it pastes.
struct PasteReadFacts {
    std::uint64_t mark = 0; // Clipboard::markRequestOrder() just before the chord
    // Who the target is; null or none known: any client may be the target.
    std::shared_ptr<const PasteTarget> target;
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

// The meaning of `request` for the paste `facts` tell of. No paste's read: a request another
// client sent as an event of its own ("sent": whichever window it names, the X server did not
// pass it on for that window's client), one the X server passed on before the chord's mark
// ("beforeChord"), one for a selection the chord does not paste, one the toolkit refused for its
// time ("refused": the asking client got nothing), one by another program than the target's
// ("otherProgram": a clipboard manager polling, however fresh its time). Any connection of the
// target's program reads for the paste (a program that reads over a second connection), unless
// it asks because of something before the chord ("causedBeforeChord"). Where a process is
// unknown, another client's request after the chord reads for the paste too, unless it read the
// text before the chord ("readBeforeChord") or asks because of something before it.
[[nodiscard]] PasteRequestMeaning judgePasteRequest(const PasteReadFacts& facts,
                                                    const SelectionRead& request);

} // namespace tavren
