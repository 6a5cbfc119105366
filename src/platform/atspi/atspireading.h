#pragma once

#include "core/result.h"
#include "platform/insertioncontextsource.h"
#include "platform/selectedtextsource.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tavren {

class AtspiFocusRecord;
class AtspiTextChanges;
class Logger;

// The blocking readings of the accessibility bus behind AtspiSelectedTextSource, made on its
// worker over the named private connection (see that class for how the focused element is
// found). Each call is bounded by a short D-Bus timeout and the whole reading by its deadline.
namespace atspi {

using SteadyClock = std::chrono::steady_clock;

// The desktop answered that there is nothing to read ("unavailable").
Error unavailable(const char* why);
// The bus or the application did not answer: what it would have told is unknown ("noAnswer").
Error noAnswer(const char* why);

// The accessibility bus's address: the environment's, else the session bus's a11y launcher
// (which the first call may have to start). Empty when there is none; "noAnswer" when the
// launcher did not answer in time.
Result<QString> accessibilityBusAddress();
// Registers the D-Bus types the readings send; before the first reading.
void registerTypes();
const Logger& accessibilityLog();

// What a reading goes by: the named private connection, what the process has heard of the
// applications (their focus, their text changes), and the most elements a visit for the focus
// goes through where the application can tell neither its focus nor search for it.
struct ReadingScope {
    QString connection;
    AtspiFocusRecord& focus;
    AtspiTextChanges& textChanges;
    int visitBudget;
};

// The selection of the focused element of process `targetPid`, its selected children and its
// children. "unavailable" when no focused element was found. A selected text with objects
// embedded in it (a rich editor's paragraphs) is told as a range without text, and the
// children's pieces of it are left out.
Result<FocusedSelection> readSelection(const ReadingScope& scope, std::int64_t targetPid,
                                       SteadyClock::time_point deadline);
// The text around the insertion point of the focused element of process `targetPid`, and which
// element it is. Only a reading whose every call was answered tells what the field is: an
// element that did not answer may be the focused one, or a password field ("noAnswer"). `named`
// learns the element as soon as it is known, before it is asked about. In a rich editor, whose
// text is one embedded object per paragraph, the text is read in the paragraph (or the object
// inside it) that holds the insertion point, and the text changes of that part count as the
// element's from then on (AtspiTextChanges::readInside). The text told never holds an embedded
// object's placeholder (U+FFFC): where one stands at the insertion point and cannot be gone
// into, the answer is "unavailable"; further away, the text stops at it.
FocusedElementReading readElement(const ReadingScope& scope, std::int64_t targetPid, int count,
                                  SteadyClock::time_point deadline,
                                  const std::function<void(const std::string&)>& named);
// Asks the registry for its applications once, so that it is up by the first reading.
void askRegistry(const QString& connection, SteadyClock::time_point deadline);
// From now on every reading ends at its next call, as at its deadline: the process is ending.
void abandonReadings();

} // namespace atspi
} // namespace tavren
