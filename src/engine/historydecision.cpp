#include "engine/historydecision.h"

namespace tavren {

namespace {

bool unknown(FieldAnswer answer) {
    return answer == FieldAnswer::noAnswer || answer == FieldAnswer::lost;
}

} // namespace

HistoryVerdict decideHistory(const HistoryFacts& facts) {
    const bool pastedHidden = facts.pasted && (facts.pasteReading == PasteReading::hidesText ||
                                               facts.pastedField == FieldAnswer::hidesText);
    if (facts.runField == FieldAnswer::hidesText || pastedHidden)
        return HistoryVerdict::keepOutHidden;

    // The element the paste went into is read only after the paste's own reading.
    FieldAnswer pasted =
        facts.pasteReading == PasteReading::notYet ? FieldAnswer::pending : facts.pastedField;
    if (unknown(pasted) && facts.pasteReading == PasteReading::plainOfRunsField)
        pasted = FieldAnswer::plain;
    if (!facts.pasted)
        pasted = FieldAnswer::plain;

    if ((unknown(facts.runField) || unknown(pasted)) && !facts.quitting)
        return HistoryVerdict::keepOutUnknown;
    const bool pending = facts.runField == FieldAnswer::pending || pasted == FieldAnswer::pending;
    if (pending && !facts.quitLimitPassed)
        return HistoryVerdict::wait;
    return HistoryVerdict::keep;
}

std::string_view keptOutReason(HistoryVerdict verdict) {
    return verdict == HistoryVerdict::keepOutHidden ? "hiddenText" : "fieldUnknown";
}

} // namespace tavren
