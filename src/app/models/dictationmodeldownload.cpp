#include "app/models/dictationmodeldownload.h"

#include "core/l10n.h"

#include <algorithm>
#include <array>

namespace tavren {

namespace {

// The figure of each named preparing step; the last stays just below 0.93 so that the step
// never reads as finished.
constexpr std::array<double, 4> kCompileStepProgress = {0.72, 0.79, 0.86, 0.9299999999999999};

} // namespace

const std::vector<std::string>& DictationModelDownloadProgress::compileModelNames() {
    static const std::vector<std::string> names = {"Preprocessor.mlmodelc", "Encoder.mlmodelc",
                                                   "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"};
    return names;
}

double DictationModelDownloadProgress::normalized(const HubDownloadProgress& report, double lower) {
    const double x = std::clamp(report.fractionCompleted, 0.0, 1.0);
    double target = lower;
    switch (report.phase) {
    case HubDownloadPhase::listing:
        break;
    case HubDownloadPhase::downloading:
        if (report.filesTotal >= 1)
            target = x <= 0.5 ? kDownloadShare * 2 * x : kDownloadShare;
        break;
    case HubDownloadPhase::compiling: {
        if (report.modelName.empty())
            break;
        const auto& names = compileModelNames();
        const auto named = std::find(names.begin(), names.end(), report.modelName);
        target = named != names.end() ? kCompileStepProgress[named - names.begin()] : x;
        break;
    }
    }
    return std::clamp(std::max(lower, target), 0.0, 1.0);
}

std::string DictationModelDownloadProgress::message(const HubDownloadProgress& report) {
    switch (report.phase) {
    case HubDownloadPhase::downloading:
        if (report.filesTotal >= 1) {
            return L10n::formattedString(
                "download.downloadingFiles",
                {std::to_string(report.filesCompleted), std::to_string(report.filesTotal)});
        }
        break;
    case HubDownloadPhase::compiling:
        return report.modelName.empty()
                   ? L10n::localizedString("download.finishing")
                   : L10n::formattedString("download.preparingModel", {report.modelName});
    case HubDownloadPhase::listing:
        break;
    }
    return L10n::localizedString("download.preparing");
}

std::string_view DictationModelDownloadProgress::phaseName(HubDownloadPhase phase) {
    switch (phase) {
    case HubDownloadPhase::listing:
        return "listing";
    case HubDownloadPhase::downloading:
        return "downloading";
    case HubDownloadPhase::compiling:
        return "compiling";
    }
    return "listing";
}

double DictationModelDownloadProgress::onDisk(const std::filesystem::path& folder,
                                              const std::vector<std::string>& requiredFiles) {
    if (requiredFiles.empty())
        return 0;
    std::error_code ec;
    const auto present =
        std::count_if(requiredFiles.begin(), requiredFiles.end(), [&](const std::string& name) {
            return std::filesystem::exists(folder / name, ec);
        });
    return static_cast<double>(present) * kDownloadShare /
           static_cast<double>(requiredFiles.size());
}

DictationModelDownloadRun::~DictationModelDownloadRun() {
    m_ownerGone->store(true);
    if (m_running)
        m_stop.request_stop();
}

void DictationModelDownloadRun::cancel() {
    if (!m_running)
        return;
    m_stop.request_stop();
    end();
}

std::uint64_t DictationModelDownloadRun::begin() {
    m_stop = std::stop_source();
    m_running = true;
    m_deletionAwaitsEnd = false;
    return ++m_id;
}

void DictationModelDownloadRun::end() {
    m_running = false;
    m_deletionAwaitsEnd = false;
}

void DictationModelDownloadRun::abortForDeletion() {
    if (!m_running)
        return;
    m_deletionAwaitsEnd = true;
    m_stop.request_stop();
}

} // namespace tavren
