#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavren {

// What the folder dialog shows. Folders only, new folders allowed, one selection.
struct FolderPickerRequest {
    std::string title;
    std::string prompt;  // the accept button
    std::string message; // a line of explanation above the folders
};

struct FolderPickerResult {
    int response = 0;                            // the dialog's result code, for the log
    std::optional<std::filesystem::path> folder; // none when the user cancelled
};

// A modal folder dialog. Main thread; returns when the user closes it.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Brings the application to the front and runs the dialog.
    virtual FolderPickerResult pickFolder(const FolderPickerRequest& request) = 0;
};

} // namespace tavren
