#include "ui/history/historylogic.h"

#include "app/models/modellibrary.h"
#include "core/error.h"
#include "core/l10n.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

#include <chrono>

namespace tavren {

bool historyCardHasSections(const DictationHistoryEntry& entry) {
    return entry.action.kind() != ShortcutAction::Kind::dictate;
}

std::vector<HistoryCardSection> historyCardSections(const DictationHistoryEntry& entry) {
    if (!historyCardHasSections(entry))
        return {};
    const char* original = entry.inputSource == TextInputSource::selectedText
                               ? "history.selectedText"
                               : "history.recognizedText";
    return {{original, HistoryCopyTarget::Part::original},
            {std::string(historyFinalTextTitleKey(entry)), HistoryCopyTarget::Part::final}};
}

std::string_view historyFinalTextTitleKey(const DictationHistoryEntry& entry) {
    if (trimmed(entry.originalText) == trimmed(entry.finalText))
        return "history.insertedText";
    switch (entry.action.kind()) {
    case ShortcutAction::Kind::translate:
        return "history.translatedText";
    case ShortcutAction::Kind::style:
        return "history.styledText";
    case ShortcutAction::Kind::dictate:
        break;
    }
    return "history.insertedText";
}

std::vector<std::string> historyBadges(const DictationHistoryEntry& entry) {
    std::vector<std::string> badges;
    if (entry.dictationModel) {
        const std::string model =
            L10n::localizedString(speechModelTextKey(*entry.dictationModel, "title"));
        badges.push_back(L10n::formattedString("history.dictationModelFormat", {model}));
    }
    if (entry.textActionProvider) {
        const std::string provider = L10n::localizedString(titleKey(*entry.textActionProvider));
        if (entry.textActionRoute) {
            const std::string route = L10n::localizedString(
                std::string("textActionRoute.") + std::string(rawValue(*entry.textActionRoute)));
            badges.push_back(
                L10n::formattedString("history.aiProviderWithRouteFormat", {provider, route}));
        } else {
            badges.push_back(L10n::formattedString("history.aiProviderFormat", {provider}));
        }
    }
    return badges;
}

QString historyDateLine(const DictationHistoryEntry& entry, const QLocale& locale) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(entry.createdAt.time_since_epoch());
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds.count()).toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat) + QStringLiteral(" · ") +
           QString::fromStdString(entry.targetAppName);
}

QLocale interfaceLocale() {
    return QLocale(QString::fromStdString(formatLocaleIdentifier(L10n::language())));
}

HistoryFooter historyFooter(bool isLoading, bool canLoadMore) {
    if (isLoading)
        return HistoryFooter::loading;
    return canLoadMore ? HistoryFooter::loadMore : HistoryFooter::none;
}

bool historyShowsEmptyState(bool hasEntries, bool isLoading, bool cannotBeSaved) {
    return !hasEntries && !isLoading && !cannotBeSaved;
}

std::optional<HistoryPagingRequest>
historyPagingOnCardShown(const std::vector<DictationHistoryEntry>& entries, std::size_t index) {
    if (entries.empty() || index != entries.size() - 1)
        return std::nullopt;
    return HistoryPagingRequest{entries.back().id, "scroll"};
}

std::optional<HistoryPagingRequest>
historyPagingOnButton(const std::vector<DictationHistoryEntry>& entries) {
    if (entries.empty())
        return std::nullopt;
    return HistoryPagingRequest{entries.back().id, "button"};
}

QString historyShownText(const std::string& text, int maximumCharacters) {
    const QString whole = QString::fromStdString(text);
    if (whole.size() <= maximumCharacters)
        return whole;
    // Cut at the last grapheme boundary that fits, so no surrogate pair or combining sequence
    // is split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    finder.setPosition(maximumCharacters);
    qsizetype cut = finder.isAtBoundary() ? maximumCharacters : finder.toPreviousBoundary();
    if (cut < 0)
        cut = 0;
    return whole.left(cut) + QChar(0x2026);
}

HistoryCopyMarker::HistoryCopyMarker(Scheduler& mainQueue, std::function<void()> changed)
    : m_mainQueue(mainQueue), m_changed(std::move(changed)) {}

void HistoryCopyMarker::copied(HistoryCopyTarget target) {
    m_target = std::move(target);
    // Each copy owns the marker for its own 1.1 s, also when it copies the same text again.
    const std::uint64_t copy = ++m_copies;
    m_mainQueue.postAfter(kDuration, guarded(m_alive, [this, copy] {
                              if (copy != m_copies)
                                  return; // a later copy keeps its own marker
                              m_target.reset();
                              if (m_changed)
                                  m_changed();
                          }));
    if (m_changed)
        m_changed();
}

} // namespace tavren
