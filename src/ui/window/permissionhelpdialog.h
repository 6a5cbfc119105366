#pragma once

#include "core/permission.h"

class QMessageBox;
class QWidget;

namespace tavren {

// Our help in place of the system's privacy settings: a plain-text message box that says what to
// enable on this desktop. It belongs to `owner`'s window (none: it stands alone) and takes that
// window's appearance; it blocks nothing, so the user can act on it. Deletes itself when closed.
// Main thread.
QMessageBox* presentPermissionHelp(PermissionKind kind, QWidget* owner);

} // namespace tavren
