#include "engine/desktop/pastereadrule.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using namespace tavren;

namespace {

constexpr std::uint64_t kTargetClient = 0x1400000;
constexpr std::uint64_t kSecondConnection = 0x1800000; // the target's program, another client
constexpr std::uint64_t kManager = 0x1600000;
constexpr std::int64_t kTargetProcess = 5555;
constexpr std::int64_t kManagerProcess = 7777;
constexpr std::uint64_t kMark = 3;

using Kind = PasteRequestMeaning::Kind;

PasteReadFacts facts(bool processesKnown = true) {
    PasteReadFacts known;
    known.mark = kMark;
    auto target = std::make_shared<PasteTarget>(PasteTarget::ServesClipboard{});
    target->addWindow(kTargetClient, processesKnown ? std::optional(kTargetProcess) : std::nullopt);
    known.target = target;
    return known;
}

// A request for the clipboard's text, passed on after the chord's mark.
SelectionRead request(std::optional<std::uint64_t> client, std::optional<std::int64_t> process,
                      SelectionRequestKind kind = SelectionRequestKind::text) {
    SelectionRead read;
    read.client = client;
    read.process = process;
    read.kind = kind;
    read.marksBefore = kMark;
    return read;
}

// Who read what: only the target's program reads for the paste, any connection of it; another
// program's request never does, however fresh its time; a request the toolkit refused is no
// read. Where a process cannot be told, the clients alone decide, as they did before.
TEST(PasteReadRuleTest, OnlyTheTargetsProgramReadsForThePaste) {
    struct Case {
        const char* name;
        PasteReadFacts facts;
        SelectionRead request;
        Kind kind;
        bool byTarget;
        std::string reason; // for ignored
        bool processUnknown;
    };
    const auto withCause = [](SelectionRead read, std::uint64_t marks) {
        read.marksBeforeCause = marks;
        return read;
    };
    const auto refused = [](SelectionRead read) {
        read.answered = false;
        return read;
    };
    const auto before = [](SelectionRead read) {
        read.marksBefore = kMark - 1;
        return read;
    };
    const auto ofPrimary = [](SelectionRead read) {
        read.selection = ClipboardSelection::primary;
        return read;
    };
    // Sent by some client as an event of its own, naming the target's window.
    const auto sent = [](SelectionRead read) {
        read.sent = true;
        return read;
    };
    PasteReadFacts earlyManager = facts(false);
    earlyManager.earlyReaders = {kManager};
    PasteReadFacts noTarget;
    noTarget.mark = kMark;
    const Case cases[] = {
        {"the target's own client", facts(), request(kTargetClient, kTargetProcess), Kind::text,
         true, "", false},
        {"the target's own client, its process unknown", facts(false),
         request(kTargetClient, std::nullopt), Kind::text, true, "", false},
        {"another connection of the target's process", facts(),
         request(kSecondConnection, kTargetProcess), Kind::text, true, "", false},
        {"another connection of the target's process, for the owner change", facts(),
         withCause(request(kSecondConnection, kTargetProcess), kMark - 1), Kind::ignored, false,
         "causedBeforeChord", false},
        {"another program after the chord with a fresh time", facts(),
         withCause(request(kManager, kManagerProcess), kMark), Kind::ignored, false, "otherProgram",
         false},
        {"another program's formats", facts(),
         request(kManager, kManagerProcess, SelectionRequestKind::formats), Kind::ignored, false,
         "otherProgram", false},
        {"a manager's read before the chord", facts(), before(request(kManager, kManagerProcess)),
         Kind::ignored, false, "beforeChord", false},
        {"the target's request sent before the chord", facts(),
         before(request(kTargetClient, kTargetProcess)), Kind::ignored, false, "beforeChord",
         false},
        {"no process known: another client after the chord", facts(false),
         request(kManager, kManagerProcess), Kind::text, false, "", true},
        {"the request names no process", facts(), request(kManager, std::nullopt), Kind::text,
         false, "", true},
        {"no process known: a client that read before the chord", earlyManager,
         request(kManager, std::nullopt), Kind::ignored, false, "readBeforeChord", true},
        {"no process known: caused before the chord", facts(false),
         withCause(request(kManager, std::nullopt), kMark - 1), Kind::ignored, false,
         "causedBeforeChord", true},
        {"no target known: any client", noTarget, request(kManager, std::nullopt), Kind::text, true,
         "", true},
        {"a request the toolkit refused", facts(), refused(request(kTargetClient, kTargetProcess)),
         Kind::ignored, false, "refused", false},
        {"an old or future stamp: the formats refused", facts(),
         refused(request(kTargetClient, kTargetProcess, SelectionRequestKind::formats)),
         Kind::ignored, false, "refused", false},
        {"the target's formats", facts(),
         request(kTargetClient, kTargetProcess, SelectionRequestKind::formats), Kind::formats, true,
         "", false},
        {"a format not offered, refused: the text may follow", facts(),
         refused(request(kTargetClient, kTargetProcess, SelectionRequestKind::other)),
         Kind::formats, true, "", false},
        {"the primary selection for a clipboard paste", facts(),
         ofPrimary(request(kTargetClient, kTargetProcess)), Kind::ignored, false, "", false},
        {"a request sent as an event, naming the target's window", facts(),
         sent(request(kTargetClient, kTargetProcess)), Kind::ignored, false, "sent", false},
        {"a request sent as an event, no process known", facts(false),
         sent(request(kTargetClient, std::nullopt)), Kind::ignored, false, "sent", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PasteRequestMeaning meaning = judgePasteRequest(c.facts, c.request);
        EXPECT_EQ(meaning.kind, c.kind);
        EXPECT_EQ(meaning.byTarget, c.byTarget);
        EXPECT_EQ(std::string(meaning.reason ? meaning.reason : ""), c.reason);
        EXPECT_EQ(meaning.processUnknown, c.processUnknown);
    }
}

} // namespace
