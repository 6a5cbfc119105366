#pragma once

#include "app/models/dictationmodeldownloadstate.h"
#include "core/error.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/settingsenums.h"
// The catalog of speech models, for the views that show them (they do not include engine/).
#include "engine/speech/speechmodelcatalog.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QFileSystemWatcher;

namespace tavren {

class AppAnalytics;
class DefaultsStore;
class DictationModelDownloadRun;
class HubDownloader;
class UrlOpener;
struct HubDownloadProgress;
struct HubModelSpec;

// What the model library needs from the rest of the application: the selection lives in the
// settings, the loaded model and the recording in dictation control. The application model
// answers.
class ModelLibraryHost {
public:
    virtual ~ModelLibraryHost() = default;
    virtual DictationModelKind selectedDictationModel() const = 0;
    // Makes `kind` the selected model (nothing when it already is).
    virtual void selectDictationModel(DictationModelKind kind) = 0;
    // Whether a recording runs, which a deletion must not pull the model from under.
    virtual bool isRecording() = 0;
    // Drops the recogniser's loaded copy of a model about to be deleted.
    virtual void unloadDictationModel(DictationModelKind kind) = 0;
    // Shows a failure to the user (the HUD's failed phase).
    virtual void showModelFailure(const std::string& message) = 0;
};

// The dictation models of the catalog: which are installed, the downloads (a downloadable model
// with a progress figure that survives a relaunch and its resumption; the shipped model into
// the data folder when the resources lack it), stopping a download, and deletion of a
// downloaded model. Main thread.
class ModelLibrary final : public QObject {
    Q_OBJECT

public:
    // `downloader` and `downloads` (a worker of its own, which a download blocks for minutes):
    // without them a download fails at once.
    ModelLibrary(ModelLibraryHost& host, DefaultsStore& defaults, AppAnalytics& analytics,
                 Scheduler& mainQueue, HubDownloader* downloader, Scheduler* downloads,
                 QObject* parent = nullptr);
    ~ModelLibrary() override;
    ModelLibrary(const ModelLibrary&) = delete;
    ModelLibrary& operator=(const ModelLibrary&) = delete;

    // What opens a model's folder for the user; none: opening fails with a message.
    void setUrlOpener(UrlOpener* opener) { m_urls = opener; }

    // Download states of the models that are not at rest.
    const std::map<DictationModelKind, DictationModelDownloadState>&
    dictationModelDownloadStates() const {
        return m_dictationModelDownloadStates;
    }
    DictationModelDownloadState dictationModelDownloadState(DictationModelKind kind) const;
    bool isDictationModelInstalled(DictationModelKind kind) const;
    // What is there of the model: a usable file (installed), nothing, a damaged file that only
    // a new copy mends, one its permissions keep from being read, or one that fails the check
    // while it still changes (a copy in progress: not ready, not yet called damaged).
    ModelFileCondition dictationModelCondition(DictationModelKind kind) const;
    // Whether the installed copy of the model is one in the user's data folder (downloaded or
    // put there by hand) rather than one that came with Tavren.
    bool isDictationModelInDataFolder(DictationModelKind kind) const;
    // How long a model file must hold its size and time before a failing one counts as damaged
    // rather than being written.
    static constexpr double kModelFileSettleSeconds = 1.5;
    // Whether a downloaded folder of the model exists (what a deletion would remove).
    static bool hasDownloadedFolders(DictationModelKind kind);
    // Whether Delete has anything to remove: a downloadable model's downloaded folders, or a
    // damaged copy of the shipped model in the data folder (never the resources).
    bool hasDeletableFiles(DictationModelKind kind) const;
    // Falls back to the shipped model when the selected one is not installed; forgets a failed
    // download of the shipped model once it is there after all (put in place by hand). Takes a
    // look at the model files: one whose size or time changed since the last look is watched
    // until it holds still for kModelFileSettleSeconds (installedModelsChanged then).
    void refreshDictationModels();
    void useDictationModel(DictationModelKind kind);
    // A shipped model only while it is missing (an installed one is left alone without a word).
    void downloadDictationModel(DictationModelKind kind);
    // Stops a running download at once: the row shows Download again, what arrived stays in
    // the ".part" file for the next download to resume, and no resume starts it behind the
    // user's back.
    void cancelDictationModelDownload(DictationModelKind kind);
    void resumeDictationModelDownloadIfNeeded(DictationModelKind kind);
    void deleteDictationModel(DictationModelKind kind);
    // Where the user can put the model file by hand: the file in the data folder.
    static std::filesystem::path manualModelFile(DictationModelKind kind);
    // Creates the folder of `manualModelFile(kind)` and opens it in the file manager; a failure
    // shows as the model row's failure.
    void openModelFolder(DictationModelKind kind);
    // A run ended because `kind` did not load: its row shows `message` until its file changes, a
    // download of it starts or another model is chosen. Leaves a running download's row alone.
    void showLoadFailure(DictationModelKind kind, const std::string& message);

    // While someone shows the models (counted: on from the first start to the last stop), a
    // model file put in place, replaced or removed by hand is noticed at once: the library
    // refreshes and emits installedModelsChanged. Watches the places the files go, or, where a
    // folder does not exist yet, its nearest existing parent.
    void startWatchingModelFiles();
    void stopWatchingModelFiles();

signals:
    void dictationModelDownloadStatesChanged();
    // A model file appeared, changed or went away while watched.
    void installedModelsChanged();

private:
    void modelFolderOpened(DictationModelKind kind, const Status& opened);
    void setDictationModelDownloadState(DictationModelKind kind, DictationModelDownloadState state);
    void removeDictationModelDownloadState(DictationModelKind kind);
    void startDownload(DictationModelKind kind);
    void finishDownload(DictationModelKind kind, std::uint64_t run,
                        const std::optional<Error>& failure);
    DictationModelDownloadRun& run(DictationModelKind kind) const;
    void updateDictationModelDownloadProgress(DictationModelKind kind,
                                              const HubDownloadProgress& report);
    double normalizedDictationModelDownloadProgress(DictationModelKind kind,
                                                    const HubDownloadProgress& report) const;
    void persistDictationModelDownloadProgress(DictationModelKind kind, double progress);
    double currentDictationModelDownloadProgress(DictationModelKind kind) const;
    double restoredDictationModelDownloadProgress(DictationModelKind kind) const;
    void clearPersistedDownloadState(DictationModelKind kind);
    void rewatchModelFiles();
    void modelFilesChanged();
    // Looks at every model file; true when one changed since the last look.
    bool lookAtModelFiles();
    void settleModelFiles();
    bool isBeingWritten(DictationModelKind kind) const;

    ModelLibraryHost& m_host;
    DefaultsStore& m_defaults;
    AppAnalytics& m_analytics;
    Scheduler& m_mainQueue;
    HubDownloader* m_downloader;
    Scheduler* m_downloads;
    UrlOpener* m_urls = nullptr;

    std::map<DictationModelKind, DictationModelDownloadState> m_dictationModelDownloadStates;
    std::map<DictationModelKind, int> m_dictationModelDownloadLogBuckets;
    std::map<DictationModelKind, int> m_dictationModelDownloadProgressPersistBuckets;
    std::map<DictationModelKind, std::unique_ptr<DictationModelDownloadRun>> m_runs;
    // The models whose row shows a failed load (their state is that failure).
    std::set<DictationModelKind> m_loadFailures;
    QFileSystemWatcher* m_watcher = nullptr;
    int m_watchCount = 0;

    // The last look at each model file, and whether it changed at that look.
    struct FileLook {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified{};
        bool operator==(const FileLook&) const = default;
    };
    struct WatchedFile {
        FileLook look;
        bool settling = false;
    };
    static FileLook lookAt(const std::filesystem::path& file);
    std::map<std::filesystem::path, WatchedFile> m_modelFiles;
    TaskHandle m_settleCheck;
};

} // namespace tavren
