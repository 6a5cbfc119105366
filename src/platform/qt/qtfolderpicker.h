#pragma once

#include "platform/folderpicker.h"

namespace tavren {

// QFileDialog in directory mode, run modally. Qt's own dialog rather than the desktop's, because
// only it shows the message line; the dialog's "look in" label carries it.
class QtFolderPicker final : public FolderPicker {
public:
    FolderPickerResult pickFolder(const FolderPickerRequest& request) override;
};

} // namespace tavren
