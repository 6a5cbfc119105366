// The speech models: which is installed and selected, the download of a downloadable model with
// a progress figure that survives a relaunch, and the download of a missing shipped model.

#include "app/models/modellibrary.h"

#include "app/appmodelservices.h"
#include "app/models/dictationmodeldownload.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/hubdownloader.h"
#include "platform/urlopener.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavren {

namespace {

std::string modelName(DictationModelKind kind) {
    return std::string(rawValue(kind));
}

void trackModelEvent(AppAnalytics& analytics, const char* name, DictationModelKind kind,
                     std::optional<std::string> reason = std::nullopt) {
    AnalyticsInputs properties = {{"model", modelName(kind)}};
    if (reason)
        properties.emplace("reason", *reason);
    analytics.track(AnalyticsEvent(name, properties));
}

bool isDownloadable(DictationModelKind kind) {
    return speechModel(kind).isDownloadable();
}

// The end of a download whose model is gone (the application quit meanwhile): nothing is left
// to update, but the outcome is still logged and counted.
void reportOrphanedEnd(AppAnalytics& analytics, DictationModelKind kind,
                       const std::optional<Error>& failure) {
    const std::string model = modelName(kind);
    if (failure) {
        const std::string reason = failure->analyticsReason();
        DiagnosticLog::transcription().error(
            concat("model download failed model=", model, " reason=", reason));
        trackModelEvent(analytics, "dictation_model_download_failed", kind, reason);
        return;
    }
    DiagnosticLog::transcription().info(concat("model download completed model=", model));
    trackModelEvent(analytics, "dictation_model_download_completed", kind);
}

void storeDefault(DefaultsStore& defaults, std::string_view key, DefaultsValue value) {
    if (const Status stored = defaults.setValue(key, std::move(value)); !stored.ok())
        DiagnosticLog::transcription().error(
            concat("model download state not stored reason=", stored.error().analyticsReason()));
}

} // namespace

ModelLibrary::ModelLibrary(ModelLibraryHost& host, DefaultsStore& defaults, AppAnalytics& analytics,
                           Scheduler& mainQueue, HubDownloader* downloader, Scheduler* downloads,
                           QObject* parent)
    : QObject(parent), m_host(host), m_defaults(defaults), m_analytics(analytics),
      m_mainQueue(mainQueue), m_downloader(downloader), m_downloads(downloads) {
    for (const SpeechModelRow& row : speechModels())
        m_runs[row.id] = std::make_unique<DictationModelDownloadRun>();
}

DictationModelDownloadRun& ModelLibrary::run(DictationModelKind kind) const {
    return *m_runs.at(kind);
}

ModelLibrary::~ModelLibrary() = default;

bool ModelLibrary::isDictationModelInstalled(DictationModelKind kind) const {
    return BundledModelLocator::installedPath(kind).has_value();
}

ModelFileCondition ModelLibrary::dictationModelCondition(DictationModelKind kind) const {
    // A file that passes is whole (its size is exactly what its tensors declare): it is ready
    // even while its time still settles.
    const ModelFileCondition found = BundledModelLocator::condition(kind);
    if (found != ModelFileCondition::usable && isBeingWritten(kind))
        return ModelFileCondition::beingWritten;
    return found;
}

bool ModelLibrary::isDictationModelInDataFolder(DictationModelKind kind) const {
    const auto installed = BundledModelLocator::installedPath(kind);
    if (!installed)
        return false;
    const std::filesystem::path data = BundledModelLocator::dataModelsPath().lexically_normal();
    const std::filesystem::path relative = installed->lexically_normal().lexically_relative(data);
    return !relative.empty() && *relative.begin() != "..";
}

bool ModelLibrary::isBeingWritten(DictationModelKind kind) const {
    for (const std::filesystem::path& candidate : BundledModelLocator::candidatePaths(kind)) {
        const auto found = m_modelFiles.find(BundledModelLocator::modelFile(kind, candidate));
        if (found != m_modelFiles.end() && found->second.settling)
            return true;
    }
    return false;
}

// Size and time only: no byte of the file is read.
ModelLibrary::FileLook ModelLibrary::lookAt(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return {};
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (ec)
        return {};
    return {true, size, modified};
}

// The first look at a file only records it: what was there before anyone looked has not been
// seen to change. A later look that differs starts (or prolongs) its settling.
bool ModelLibrary::lookAtModelFiles() {
    bool changed = false;
    std::vector<DictationModelKind> changedModels;
    for (const SpeechModelRow& row : speechModels()) {
        for (const std::filesystem::path& candidate : BundledModelLocator::candidatePaths(row.id)) {
            const std::filesystem::path file = BundledModelLocator::modelFile(row.id, candidate);
            const FileLook look = lookAt(file);
            const auto [entry, first] = m_modelFiles.try_emplace(file, WatchedFile{look, false});
            if (first || entry->second.look == look)
                continue;
            entry->second = {look, look.exists};
            changed = true;
            changedModels.push_back(row.id);
        }
    }
    // A failed load was of the file that was there: another one may load.
    for (const DictationModelKind kind : changedModels) {
        if (m_loadFailures.contains(kind))
            removeDictationModelDownloadState(kind);
    }
    // The time to hold still counts from the last change seen.
    const bool settling = std::any_of(m_modelFiles.begin(), m_modelFiles.end(),
                                      [](const auto& file) { return file.second.settling; });
    if (changed || !settling) {
        m_settleCheck.cancel();
        m_settleCheck = {};
    }
    if (settling && !m_settleCheck.isValid())
        m_settleCheck = m_mainQueue.postAfter(kModelFileSettleSeconds,
                                              guarded(this, [this] { settleModelFiles(); }));
    return changed;
}

void ModelLibrary::settleModelFiles() {
    m_settleCheck = {};
    bool settled = false;
    for (auto& [file, watched] : m_modelFiles) {
        if (!watched.settling)
            continue;
        const FileLook look = lookAt(file);
        if (look == watched.look) {
            watched.settling = false;
            settled = true;
        } else {
            watched.look = look;
            watched.settling = look.exists;
        }
    }
    // Schedules the next check while a file still changes.
    lookAtModelFiles();
    if (settled) {
        refreshDictationModels();
        emit installedModelsChanged();
    }
}

bool ModelLibrary::hasDownloadedFolders(DictationModelKind kind) {
    return !BundledModelLocator::downloadedExistingPaths(kind).empty();
}

bool ModelLibrary::hasDeletableFiles(DictationModelKind kind) const {
    if (isDownloadable(kind))
        return hasDownloadedFolders(kind);
    return !isDictationModelInstalled(kind) &&
           BundledModelLocator::fileCondition(kind, BundledModelLocator::downloadedPath(kind)) ==
               ModelFileCondition::damaged;
}

void ModelLibrary::refreshDictationModels() {
    lookAtModelFiles();
    const DictationModelKind selected = m_host.selectedDictationModel();
    if (isDownloadable(selected) && !isDictationModelInstalled(selected))
        m_host.selectDictationModel(shippedSpeechModel().id);
    const DictationModelKind shipped = shippedSpeechModel().id;
    if (dictationModelDownloadState(shipped).kind == DictationModelDownloadState::Kind::failed &&
        !m_loadFailures.contains(shipped) && isDictationModelInstalled(shipped))
        removeDictationModelDownloadState(shipped);
}

void ModelLibrary::useDictationModel(DictationModelKind kind) {
    if (!isDictationModelInstalled(kind)) {
        DiagnosticLog::transcription().error(
            concat("model selection blocked model=", modelName(kind), " reason=not_installed"));
        return;
    }
    m_host.selectDictationModel(kind);
    const std::set<DictationModelKind> failedLoads = m_loadFailures;
    for (const DictationModelKind failed : failedLoads) {
        if (failed != kind)
            removeDictationModelDownloadState(failed);
    }
    DiagnosticLog::transcription().info(concat("model selected model=", modelName(kind)));
    trackModelEvent(m_analytics, "dictation_model_selected", kind);
}

void ModelLibrary::downloadDictationModel(DictationModelKind kind) {
    const std::string model = modelName(kind);
    const bool downloadable = isDownloadable(kind);
    if (isDictationModelInstalled(kind)) {
        if (!downloadable)
            return;
        m_host.selectDictationModel(kind);
        removeDictationModelDownloadState(kind);
        clearPersistedDownloadState(kind);
        trackModelEvent(m_analytics, "dictation_model_download_skipped", kind, "already_installed");
        DiagnosticLog::transcription().info(
            concat("model download skipped model=", model, " reason=already_installed"));
        return;
    }
    if (dictationModelDownloadState(kind).kind == DictationModelDownloadState::Kind::downloading) {
        DiagnosticLog::transcription().info(
            concat("model download skipped model=", model, " reason=already_downloading"));
        trackModelEvent(m_analytics, "dictation_model_download_skipped", kind,
                        "already_downloading");
        return;
    }
    if (downloadable)
        storeDefault(m_defaults, speechModel(kind).downloadRequestedKey, true);
    const double restored = restoredDictationModelDownloadProgress(kind);
    setDictationModelDownloadState(kind,
                                   DictationModelDownloadState::downloading(
                                       restored, L10n::localizedString("download.preparing")));
    m_dictationModelDownloadLogBuckets.erase(kind);
    m_dictationModelDownloadProgressPersistBuckets[kind] =
        static_cast<int>(std::floor(restored * 100));
    DiagnosticLog::transcription().info(concat("model download started model=", model));
    trackModelEvent(m_analytics, "dictation_model_download_started", kind);
    startDownload(kind);
}

void ModelLibrary::cancelDictationModelDownload(DictationModelKind kind) {
    DictationModelDownloadRun& download = run(kind);
    if (!download.isRunning() || download.deletionAwaitsEnd())
        return;
    download.cancel();
    m_dictationModelDownloadLogBuckets.erase(kind);
    m_dictationModelDownloadProgressPersistBuckets.erase(kind);
    // Kept as false rather than removed: a stopped download is not resumed by showing a page,
    // only by the user's next Download.
    if (isDownloadable(kind))
        storeDefault(m_defaults, speechModel(kind).downloadRequestedKey, false);
    removeDictationModelDownloadState(kind);
    const std::string reason = Error::cancellation().analyticsReason();
    DiagnosticLog::transcription().info(concat("model download cancelled model=", modelName(kind)));
    trackModelEvent(m_analytics, "dictation_model_download_failed", kind, reason);
}

// The download blocks its worker until it ends. Its reports and its end come back through the
// main queue, tagged with the run they belong to, and do nothing once the model is gone; an end
// that finds the model gone is still logged and counted.
void ModelLibrary::startDownload(DictationModelKind kind) {
    DictationModelDownloadRun& download = run(kind);
    const std::uint64_t id = download.begin();
    HubDownloader* downloader = m_downloader;
    Scheduler* worker = m_downloads;
    Scheduler* mainQueue = &m_mainQueue;
    AppAnalytics* analytics = &m_analytics;
    QPointer<ModelLibrary> self(this);
    if (!downloader || !worker) {
        mainQueue->post([self, kind, id] {
            if (self)
                self->finishDownload(
                    kind, id,
                    Error::make("ModelDownloadError", "unavailable",
                                L10n::localizedString("download.error.unavailable")));
        });
        return;
    }
    worker->post([self, kind, id, downloader, mainQueue, analytics, stop = download.stopToken(),
                  ownerGone = download.ownerGone(),
                  destination = BundledModelLocator::downloadDestinationPath(kind)] {
        const auto onProgress = [self, kind, id, mainQueue](const HubDownloadProgress& report) {
            mainQueue->post([self, kind, id, report] {
                if (self && self->run(kind).isCurrent(id) && !self->run(kind).deletionAwaitsEnd())
                    self->updateDictationModelDownloadProgress(kind, report);
            });
        };
        Result<std::filesystem::path> done =
            downloader->download(HubModelSpec::of(kind), destination, stop, onProgress);
        std::optional<Error> failure;
        if (!done)
            failure = done.error();
        // At quit the main queue may never run again: the worker reports the end itself.
        if (ownerGone->load()) {
            reportOrphanedEnd(*analytics, kind, failure);
            return;
        }
        mainQueue->post([self, kind, id, failure, analytics] {
            if (self)
                self->finishDownload(kind, id, failure);
            else
                reportOrphanedEnd(*analytics, kind, failure);
        });
    });
}

void ModelLibrary::finishDownload(DictationModelKind kind, std::uint64_t id,
                                  const std::optional<Error>& failure) {
    DictationModelDownloadRun& download = run(kind);
    if (!download.isCurrent(id))
        return;
    const std::string model = modelName(kind);
    const bool deletionAwaits = download.deletionAwaitsEnd();
    download.end();
    m_dictationModelDownloadLogBuckets.erase(kind);
    m_dictationModelDownloadProgressPersistBuckets.erase(kind);
    if (deletionAwaits) {
        // The download was stopped so that the folder it writes can be removed; the deletion
        // that asked for it goes on now.
        removeDictationModelDownloadState(kind);
        deleteDictationModel(kind);
        return;
    }
    if (failure) {
        const std::string reason = failure->analyticsReason();
        setDictationModelDownloadState(
            kind, DictationModelDownloadState::failed(failure->localizedDescription));
        DiagnosticLog::transcription().error(
            concat("model download failed model=", model, " reason=", reason));
        trackModelEvent(m_analytics, "dictation_model_download_failed", kind, reason);
        return;
    }
    if (isDictationModelInstalled(kind)) {
        removeDictationModelDownloadState(kind);
        refreshDictationModels();
        // A shipped model that arrives leaves a chosen downloadable model chosen.
        if (isDownloadable(kind)) {
            m_host.selectDictationModel(kind);
            clearPersistedDownloadState(kind);
        }
        trackModelEvent(m_analytics, "dictation_model_download_completed", kind);
        DiagnosticLog::transcription().info(concat("model download completed model=", model));
        return;
    }
    setDictationModelDownloadState(kind, DictationModelDownloadState::failed(L10n::localizedString(
                                             "download.modelVerificationFailed")));
    DiagnosticLog::transcription().error(
        concat("model download verification failed model=", model));
    trackModelEvent(m_analytics, "dictation_model_download_failed", kind, "verification_failed");
}

void ModelLibrary::resumeDictationModelDownloadIfNeeded(DictationModelKind kind) {
    if (!isDownloadable(kind))
        return;
    const std::string_view requestedKey = speechModel(kind).downloadRequestedKey;
    const bool requested = m_defaults.boolValue(requestedKey).value_or(false);
    if (isDictationModelInstalled(kind)) {
        if (requested) {
            m_host.selectDictationModel(kind);
            DiagnosticLog::transcription().info(concat(
                "pending model download resolved already_installed model=", modelName(kind)));
        }
        removeDictationModelDownloadState(kind);
        clearPersistedDownloadState(kind);
        return;
    }
    // A failed download is retried by the user, not behind their back; nor is one they stopped.
    if (dictationModelDownloadState(kind).kind != DictationModelDownloadState::Kind::idle)
        return;
    if (m_defaults.boolValue(requestedKey) == false)
        return;
    // A finished file that is damaged is no download cut short: the user chooses between
    // Delete and Download.
    if (!requested && dictationModelCondition(kind) == ModelFileCondition::damaged)
        return;
    const double restored = restoredDictationModelDownloadProgress(kind);
    if (restored <= 0 && !hasDownloadedFolders(kind) && !requested)
        return;
    DiagnosticLog::transcription().info(concat(
        "pending model download resume check model=", modelName(kind), " requested=", requested,
        " restoredPercent=", static_cast<std::int64_t>(restored * 100)));
    downloadDictationModel(kind);
}

void ModelLibrary::deleteDictationModel(DictationModelKind kind) {
    // Nothing in the resources is ever deleted, and of a shipped model only a damaged copy in
    // the data folder.
    if (!hasDeletableFiles(kind))
        return;
    if (m_host.isRecording()) {
        m_host.showModelFailure(L10n::localizedString("error.stopRecordingBeforeDeletingModel"));
        return;
    }
    // A running download would go on writing into the folder being removed (and hold its
    // lock): it is stopped first, and the deletion runs when it has ended.
    if (run(kind).isRunning()) {
        run(kind).abortForDeletion();
        return;
    }
    m_host.unloadDictationModel(kind);
    const Status removed = BundledModelLocator::deleteDownloaded(kind);
    const std::string model = modelName(kind);
    if (!removed.ok()) {
        const std::string reason = removed.error().analyticsReason();
        setDictationModelDownloadState(
            kind, DictationModelDownloadState::failed(L10n::formattedString(
                      "error.deleteDictationModelFailed", {removed.error().localizedDescription})));
        DiagnosticLog::transcription().error(
            concat("model delete failed model=", model, " reason=", reason));
        trackModelEvent(m_analytics, "dictation_model_delete_failed", kind, reason);
        return;
    }
    removeDictationModelDownloadState(kind);
    clearPersistedDownloadState(kind);
    trackModelEvent(m_analytics, "dictation_model_deleted", kind);
    DiagnosticLog::transcription().info(concat("model deleted model=", model));
    if (m_host.selectedDictationModel() == kind)
        m_host.selectDictationModel(shippedSpeechModel().id);
    refreshDictationModels();
}

std::filesystem::path ModelLibrary::manualModelFile(DictationModelKind kind) {
    return BundledModelLocator::modelFile(kind, BundledModelLocator::downloadedPath(kind));
}

void ModelLibrary::openModelFolder(DictationModelKind kind) {
    const std::filesystem::path folder = manualModelFile(kind).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        modelFolderOpened(kind, Error::make("FileError", "createFailed", ec.message()));
    } else if (m_urls == nullptr) {
        modelFolderOpened(kind, Error::make("UrlOpenerError", "unavailable",
                                            L10n::localizedString("download.error.unavailable")));
    } else {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
        m_urls->openUrl(url.toString(QUrl::FullyEncoded).toStdString(),
                        [self = QPointer<ModelLibrary>(this), kind](Status opened) {
                            if (ModelLibrary* const library = self.data())
                                library->modelFolderOpened(kind, std::move(opened));
                        });
    }
}

void ModelLibrary::modelFolderOpened(DictationModelKind kind, const Status& opened) {
    if (opened.ok()) {
        DiagnosticLog::transcription().info(concat("model folder opened model=", modelName(kind)));
        return;
    }
    DiagnosticLog::transcription().error(concat("model folder not opened model=", modelName(kind),
                                                " reason=", opened.error().analyticsReason()));
    // The opener's own text speaks of a web browser; the user needs the folder's path.
    setDictationModelDownloadState(kind, DictationModelDownloadState::failed(L10n::formattedString(
                                             l10nKey("dictationModels.openFolderFailedAt"),
                                             {manualModelFile(kind).parent_path().string()})));
}

void ModelLibrary::showLoadFailure(DictationModelKind kind, const std::string& message) {
    if (dictationModelDownloadState(kind).kind == DictationModelDownloadState::Kind::downloading)
        return;
    DiagnosticLog::transcription().error(concat("model load failed model=", modelName(kind)));
    // The file as it is now is the one that failed: a later look that differs clears the mark.
    lookAtModelFiles();
    setDictationModelDownloadState(kind, DictationModelDownloadState::failed(message));
    m_loadFailures.insert(kind);
}

void ModelLibrary::startWatchingModelFiles() {
    if (m_watchCount++ > 0)
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &ModelLibrary::modelFilesChanged);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &ModelLibrary::modelFilesChanged);
    rewatchModelFiles();
}

void ModelLibrary::stopWatchingModelFiles() {
    if (m_watchCount == 0 || --m_watchCount > 0)
        return;
    delete m_watcher;
    m_watcher = nullptr;
}

namespace {

// Every model file a candidate folder can hold, where it exists, and its folder; else the
// nearest existing parent of that folder, whose change announces the next level.
QSet<QString> modelWatchPaths() {
    QSet<QString> paths;
    for (const SpeechModelRow& row : speechModels()) {
        for (const std::filesystem::path& candidate : BundledModelLocator::candidatePaths(row.id)) {
            const std::filesystem::path file = BundledModelLocator::modelFile(row.id, candidate);
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                paths.insert(QString::fromStdString(file.string()));
            for (std::filesystem::path folder = file.parent_path(); !folder.empty();
                 folder = folder.parent_path()) {
                if (std::filesystem::is_directory(folder, ec)) {
                    paths.insert(QString::fromStdString(folder.string()));
                    break;
                }
                if (folder == folder.root_path())
                    break;
            }
        }
    }
    return paths;
}

} // namespace

// A folder made while the watches were being set (mkdir -p makes several at once) would go
// unnoticed: the paths are read again until they hold still.
void ModelLibrary::rewatchModelFiles() {
    if (!m_watcher)
        return;
    for (int round = 0; round < 8; ++round) {
        const QSet<QString> wanted = modelWatchPaths();
        QSet<QString> watched;
        for (const QString& path : m_watcher->files() + m_watcher->directories())
            watched.insert(path);
        if (wanted == watched)
            return;
        const QStringList gone = (watched - wanted).values();
        const QStringList added = (wanted - watched).values();
        if (!gone.isEmpty())
            m_watcher->removePaths(gone);
        if (!added.isEmpty())
            m_watcher->addPaths(added);
    }
}

void ModelLibrary::modelFilesChanged() {
    rewatchModelFiles();
    refreshDictationModels();
    emit installedModelsChanged();
}

DictationModelDownloadState
ModelLibrary::dictationModelDownloadState(DictationModelKind kind) const {
    const auto found = m_dictationModelDownloadStates.find(kind);
    return found != m_dictationModelDownloadStates.end() ? found->second
                                                         : DictationModelDownloadState::idle();
}

void ModelLibrary::setDictationModelDownloadState(DictationModelKind kind,
                                                  DictationModelDownloadState state) {
    const auto found = m_dictationModelDownloadStates.find(kind);
    if (found != m_dictationModelDownloadStates.end() && found->second == state)
        return;
    m_dictationModelDownloadStates[kind] = std::move(state);
    m_loadFailures.erase(kind);
    emit dictationModelDownloadStatesChanged();
}

void ModelLibrary::removeDictationModelDownloadState(DictationModelKind kind) {
    m_loadFailures.erase(kind);
    if (m_dictationModelDownloadStates.erase(kind) > 0)
        emit dictationModelDownloadStatesChanged();
}

void ModelLibrary::updateDictationModelDownloadProgress(DictationModelKind kind,
                                                        const HubDownloadProgress& report) {
    const double progress = normalizedDictationModelDownloadProgress(kind, report);
    const std::string message = DictationModelDownloadProgress::message(report);
    setDictationModelDownloadState(kind,
                                   DictationModelDownloadState::downloading(progress, message));
    persistDictationModelDownloadProgress(kind, progress);
    const int quarter = static_cast<int>(std::floor(progress * 4));
    const auto logged = m_dictationModelDownloadLogBuckets.find(kind);
    if (logged != m_dictationModelDownloadLogBuckets.end() && logged->second == quarter)
        return;
    m_dictationModelDownloadLogBuckets[kind] = quarter;
    DiagnosticLog::transcription().info(
        concat("model download progress model=", modelName(kind),
               " phase=", DictationModelDownloadProgress::phaseName(report.phase),
               " percent=", static_cast<std::int64_t>(progress * 100), " message=", message));
}

double
ModelLibrary::normalizedDictationModelDownloadProgress(DictationModelKind kind,
                                                       const HubDownloadProgress& report) const {
    const double lower = std::max(currentDictationModelDownloadProgress(kind),
                                  restoredDictationModelDownloadProgress(kind));
    return DictationModelDownloadProgress::normalized(report, lower);
}

void ModelLibrary::persistDictationModelDownloadProgress(DictationModelKind kind, double progress) {
    if (!isDownloadable(kind))
        return;
    const double clamped = std::clamp(progress, 0.0, 1.0);
    const int percent = static_cast<int>(std::floor(clamped * 100));
    const auto persisted = m_dictationModelDownloadProgressPersistBuckets.find(kind);
    if (persisted != m_dictationModelDownloadProgressPersistBuckets.end() &&
        persisted->second == percent)
        return;
    m_dictationModelDownloadProgressPersistBuckets[kind] = percent;
    storeDefault(m_defaults, speechModel(kind).downloadProgressKey, clamped);
}

double ModelLibrary::currentDictationModelDownloadProgress(DictationModelKind kind) const {
    const DictationModelDownloadState state = dictationModelDownloadState(kind);
    return state.kind == DictationModelDownloadState::Kind::downloading
               ? std::clamp(state.progress, 0.0, 1.0)
               : 0.0;
}

double ModelLibrary::restoredDictationModelDownloadProgress(DictationModelKind kind) const {
    if (!isDownloadable(kind))
        return 0;
    const double onDisk = DictationModelDownloadProgress::onDisk(
        BundledModelLocator::downloadedPath(kind), HubModelSpec::of(kind).files);
    const double stored = m_defaults.doubleValue(speechModel(kind).downloadProgressKey).value_or(0);
    return std::clamp(std::max(onDisk, stored), 0.0, 1.0);
}

void ModelLibrary::clearPersistedDownloadState(DictationModelKind kind) {
    const SpeechModelRow& row = speechModel(kind);
    for (const std::string_view key : {row.downloadRequestedKey, row.downloadProgressKey}) {
        if (const Status removed = m_defaults.removeValue(key); !removed.ok())
            DiagnosticLog::transcription().error(concat("model download state not stored reason=",
                                                        removed.error().analyticsReason()));
    }
}

} // namespace tavren
