#pragma once

#include <string>

namespace tavren {

// What the models page shows of one model's download. A model without an entry in the model's
// table is idle; the table never stores `idle` itself.
struct DictationModelDownloadState {
    enum class Kind { idle, downloading, failed };

    Kind kind = Kind::idle;
    double progress = 0; // 0 to 1, while downloading
    std::string message; // localised; the progress text or the failure

    static DictationModelDownloadState idle() { return {}; }
    static DictationModelDownloadState downloading(double progress, std::string message) {
        return {Kind::downloading, progress, std::move(message)};
    }
    static DictationModelDownloadState failed(std::string message) {
        return {Kind::failed, 0, std::move(message)};
    }

    bool operator==(const DictationModelDownloadState&) const = default;
};

} // namespace tavren
