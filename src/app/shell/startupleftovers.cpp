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

} // namespace

int removeStartupLeftovers(const fs::path& privateFolder) {
    if (privateFolder.empty())
        return 0;
    int recordings = 0;
    int reports = 0;
    std::error_code ec;
    for (fs::directory_iterator it(privateFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec ||
            (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink))
            continue;
        const std::string name = it->path().filename().string();
        const bool recording = isRecordingFileName(name);
        if (!recording && !isDiagnosticReportFileName(name))
            continue;
        std::error_code removed;
        if (fs::remove(it->path(), removed) && !removed)
            ++(recording ? recordings : reports);
    }
    if (recordings + reports > 0)
        DiagnosticLog::app().info(
            concat("startup leftovers removed recordings=", recordings, " reports=", reports));
    return recordings + reports;
}

} // namespace tavren
