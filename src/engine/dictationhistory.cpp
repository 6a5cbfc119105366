// A run's fields and what they decide for History: the readings of the field the run began in
// and of the element its paste went into, gathered for each entry and handed to
// decideHistory() (historydecision.h) whenever they change.
#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/scheduler.h"
#include "core/text.h"

#include <algorithm>
#include <utility>

namespace tavren {

void DictationCoordinator::readField(const std::shared_ptr<RunField>& field) {
    if (!field || field->hidesText || field->reading || !field->armed || !canStillAnswer(*field))
        return;
    field->reading = true;
    m_parts.inserter->readField(field->target, weakly([this, field](FieldReadout readout) {
                                    field->reading = false;
                                    fieldRead(field, readout);
                                }));
}

bool DictationCoordinator::inputSince(const RunField& field) const {
    const auto now = m_parts.inserter->userInputCount();
    return field.inputsAtStart && now && *now != *field.inputsAtStart;
}

bool DictationCoordinator::counts(RunField& field, const FieldReadout& readout) const {
    if (!inputSince(field)) {
        if (field.element.empty())
            field.element = readout.element;
        return true;
    }
    return !field.element.empty() && readout.element == field.element;
}

bool DictationCoordinator::canStillAnswer(const RunField& field) const {
    return !field.element.empty() || !inputSince(field);
}

PasteReading DictationCoordinator::pasteReadingOf(const RunField* field,
                                                  const FieldReadout& readout) const {
    if (readout.reading == FieldReading::hidesText)
        return PasteReading::hidesText;
    const bool ofRunsOwnElement = !field || !inputSince(*field) ||
                                  (!field->element.empty() && readout.element == field->element);
    return readout.reading == FieldReading::plain && ofRunsOwnElement
               ? PasteReading::plainOfRunsField
               : PasteReading::noStandIn;
}

namespace {

const char* fieldName(bool pasted) {
    return pasted ? "pasted field" : "run field";
}

} // namespace

void DictationCoordinator::fieldRead(const std::shared_ptr<RunField>& field,
                                     const FieldReadout& readout) {
    const bool own = counts(*field, readout);
    // A password field keeps the run's words out of History whichever element it is: the
    // focus may have gone there.
    if (readout.reading == FieldReading::hidesText ||
        (readout.reading == FieldReading::plain && own)) {
        fieldAnswered(field, readout.reading == FieldReading::hidesText);
        return;
    }
    if (field->hidesText)
        return; // the paste's reading answered meanwhile
    ++field->unanswered;
    if (readout.reading == FieldReading::plain)
        DiagnosticLog::dictation().info(concat(fieldName(field->pasted),
                                               " reading not counted runID=", field->runID,
                                               " reason=userInput"));
    else
        DiagnosticLog::dictation().info(
            concat(fieldName(field->pasted), " did not answer runID=", field->runID));
    if (!canStillAnswer(*field)) {
        fieldUnknowable(field);
        return;
    }
    std::vector<std::shared_ptr<RunField::Waiter>> ended;
    std::erase_if(field->waiting, [&ended](const auto& waiter) {
        if (!waiter->untilReadingEnds)
            return false;
        ended.push_back(waiter);
        return true;
    });
    for (const auto& waiter : ended) {
        if (!std::exchange(waiter->done, true))
            waiter->then(std::nullopt);
    }
    if (field->waiting.empty() || field->hidesText || field->readAgainScheduled)
        return;
    field->readAgainScheduled = true;
    m_mainQueue.postAfter(kFieldReadInterval, weakly([this, field] {
                              field->readAgainScheduled = false;
                              if (!field->waiting.empty())
                                  readField(field);
                          }));
}

void DictationCoordinator::fieldUnknowable(const std::shared_ptr<RunField>& field) {
    if (field->waiting.empty())
        return;
    DiagnosticLog::dictation().notice(
        concat(fieldName(field->pasted), " unknown runID=", field->runID, " reason=userInput"));
    for (const auto& waiter : std::exchange(field->waiting, {})) {
        if (!std::exchange(waiter->done, true))
            waiter->then(std::nullopt);
    }
}

void DictationCoordinator::fieldAnswered(const std::shared_ptr<RunField>& field, bool hidesText) {
    if (!field || field->hidesText)
        return;
    field->hidesText = hidesText;
    if (hidesText)
        DiagnosticLog::dictation().notice(
            concat(fieldName(field->pasted), " hides its text runID=", field->runID));
    else if (field->unanswered > 0)
        DiagnosticLog::dictation().info(concat(fieldName(field->pasted),
                                               " is plain runID=", field->runID,
                                               " unansweredReadings=", field->unanswered));
    for (const auto& waiter : std::exchange(field->waiting, {})) {
        if (!std::exchange(waiter->done, true))
            waiter->then(hidesText);
    }
}

void DictationCoordinator::armField(const std::shared_ptr<RunField>& field) {
    if (!field || field->armed)
        return;
    field->armed = true;
    for (const auto& waiter : field->waiting)
        armLimit(field, waiter);
    readField(field);
}

void DictationCoordinator::armLimit(const std::shared_ptr<RunField>& field,
                                    const std::shared_ptr<RunField::Waiter>& waiter) {
    if (waiter->untilReadingEnds || std::exchange(waiter->limitArmed, true))
        return;
    m_mainQueue.postAfter(kFieldAnswerLimit, weakly([field, waiter] {
                              if (std::exchange(waiter->done, true))
                                  return;
                              std::erase(field->waiting, waiter);
                              waiter->then(std::nullopt);
                          }));
}

std::shared_ptr<DictationCoordinator::RunField::Waiter>
DictationCoordinator::whenFieldKnown(const std::shared_ptr<RunField>& field,
                                     std::function<void(std::optional<bool>)> then) {
    return waitForField(field, false, std::move(then));
}

void DictationCoordinator::whenFieldRead(const std::shared_ptr<RunField>& field,
                                         std::function<void(std::optional<bool>)> then) {
    waitForField(field, true, std::move(then));
}

std::shared_ptr<DictationCoordinator::RunField::Waiter>
DictationCoordinator::waitForField(const std::shared_ptr<RunField>& field, bool untilReadingEnds,
                                   std::function<void(std::optional<bool>)> then) {
    if (!field || field->hidesText) {
        then(field && *field->hidesText);
        return nullptr;
    }
    if (!canStillAnswer(*field)) {
        then(std::nullopt);
        return nullptr;
    }
    auto waiter =
        std::make_shared<RunField::Waiter>(RunField::Waiter{std::move(then), untilReadingEnds});
    field->waiting.push_back(waiter);
    // The field a paste went into counts its limit from the paste's outcome (armField).
    if (field->armed)
        armLimit(field, waiter);
    readField(field);
    return waiter;
}

std::shared_ptr<DictationCoordinator::PendingEntry>
DictationCoordinator::keepUnlessHidden(const std::string& runID, HistoryReport history,
                                       std::shared_ptr<bool> kept) {
    auto entry = std::make_shared<PendingEntry>();
    entry->runID = runID;
    entry->history = std::move(history);
    entry->kept = std::move(kept);
    entry->facts.runField = entry->history.field ? FieldAnswer::pending : FieldAnswer::plain;
    entry->facts.pasted = entry->history.pasted != nullptr;
    m_pendingEntries.push_back(entry);
    // Both fields are waited for at once, so that a quit's short limit serves both.
    watchField(entry, entry->history.field, &HistoryFacts::runField);
    watchField(entry, entry->history.pasted, &HistoryFacts::pastedField);
    decideEntry(entry);
    return entry->decided ? nullptr : entry;
}

void DictationCoordinator::watchField(const std::shared_ptr<PendingEntry>& entry,
                                      const std::shared_ptr<RunField>& field,
                                      FieldAnswer HistoryFacts::*answer) {
    if (!field || entry->decided)
        return;
    // Weakly: the field keeps its waiters, and the entry keeps the field.
    auto waiter = whenFieldKnown(
        field, weakly([this, answer, weakEntry = std::weak_ptr<PendingEntry>(entry),
                       weakField = std::weak_ptr<RunField>(field)](std::optional<bool> hidesText) {
            const auto waiting = weakEntry.lock();
            const auto read = weakField.lock();
            if (!waiting || !read)
                return;
            waiting->facts.*answer =
                hidesText               ? (*hidesText ? FieldAnswer::hidesText : FieldAnswer::plain)
                : canStillAnswer(*read) ? FieldAnswer::noAnswer
                                        : FieldAnswer::lost;
            decideEntry(waiting);
        }));
    if (waiter)
        entry->waiters.emplace_back(field, std::move(waiter));
}

void DictationCoordinator::pasteRead(const std::shared_ptr<PendingEntry>& entry,
                                     PasteReading reading) {
    entry->facts.pasteReading = reading;
    decideEntry(entry);
}

void DictationCoordinator::decideEntries() {
    const auto entries = m_pendingEntries; // a decision takes its entry off the list
    for (const auto& entry : entries)
        decideEntry(entry);
}

void DictationCoordinator::decideEntry(const std::shared_ptr<PendingEntry>& entry) {
    if (entry->decided)
        return;
    HistoryFacts facts = entry->facts;
    facts.quitting = m_quitting;
    facts.quitLimitPassed = m_quitLimitPassed;
    const HistoryVerdict verdict = decideHistory(facts);
    if (verdict == HistoryVerdict::wait)
        return;
    entry->decided = true;
    std::erase(m_pendingEntries, entry);
    for (const auto& [weakField, waiter] : std::exchange(entry->waiters, {})) {
        waiter->done = true;
        if (const auto field = weakField.lock())
            std::erase(field->waiting, waiter);
    }
    if (verdict == HistoryVerdict::keep) {
        const bool runKnown = facts.runField == FieldAnswer::plain;
        const bool pastedKnown = !facts.pasted || facts.pastedField == FieldAnswer::plain ||
                                 facts.pasteReading == PasteReading::plainOfRunsField;
        if (!runKnown || !pastedKnown)
            DiagnosticLog::dictation().notice(
                concat("history entry kept at quit runID=", entry->runID, " field=unanswered"));
        if (entry->kept)
            *entry->kept = true;
        reportHistoryEntry(entry->history.entry, entry->history.metrics);
    } else {
        DiagnosticLog::dictation().notice(concat("history entry dropped runID=", entry->runID,
                                                 " reason=", keptOutReason(verdict)));
    }
    quitWaitProgressed();
}

} // namespace tavren
