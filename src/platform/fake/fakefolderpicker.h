#pragma once

#include "platform/folderpicker.h"

#include <vector>

namespace tavren {

// Answers every dialog with the folder it was given (none: the user cancels) and keeps the
// requests it saw.
class FakeFolderPicker final : public FolderPicker {
public:
    static constexpr int kAccepted = 1;
    static constexpr int kCancelled = 0;

    FolderPickerResult pickFolder(const FolderPickerRequest& request) override {
        m_requests.push_back(request);
        if (!m_answer)
            return {kCancelled, std::nullopt};
        return {kAccepted, m_answer};
    }

    void setAnswer(std::optional<std::filesystem::path> folder) { m_answer = std::move(folder); }
    const std::vector<FolderPickerRequest>& requests() const { return m_requests; }

private:
    std::optional<std::filesystem::path> m_answer;
    std::vector<FolderPickerRequest> m_requests;
};

} // namespace tavren
