#include "app/shell/startupleftovers.h"

#include "account/diagnosticreport.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

#include <string>

namespace fs = std::filesystem;

namespace tavren {

namespace {

bool isRecordingFileName(const std::string& name) {
    return name.starts_with("Tavren-") && name.ends_with(".wav");
}

struct Removed {
    int recordings = 0;
    int reports = 0;
};

Removed removeFiles(const fs::path& privateFolder, bool reportsToo) {
    Removed removed;
    if (privateFolder.empty())
        return removed;
    std::error_code ec;
    for (fs::directory_iterator it(privateFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec ||
            (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink))
            continue;
        const std::string name = it->path().filename().string();
        const bool recording = isRecordingFileName(name);
        if (!recording && !(reportsToo && isDiagnosticReportFileName(name)))
            continue;
        std::error_code failed;
        if (fs::remove(it->path(), failed) && !failed)
            ++(recording ? removed.recordings : removed.reports);
    }
    return removed;
}

} // namespace

int removeRecordings(const fs::path& privateFolder) {
    return removeFiles(privateFolder, false).recordings;
}

int removeStartupLeftovers(const fs::path& privateFolder) {
    const auto [recordings, reports] = removeFiles(privateFolder, true);
    if (recordings + reports > 0)
        DiagnosticLog::app().info(
            concat("startup leftovers removed recordings=", recordings, " reports=", reports));
    return recordings + reports;
}

} // namespace tavren
