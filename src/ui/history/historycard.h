#pragma once

#include "core/dictationhistoryentry.h"
#include "core/mainqueue.h"
#include "ui/history/historylogic.h"

#include "ui/kit/settingskit.h"

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavren {

// The borderless copy button: a copy symbol, a green check mark while its text was just copied.
class HistoryCopyButton final : public QToolButton {
public:
    explicit HistoryCopyButton(QWidget* parent = nullptr);
    // `what` names the text it copies for assistive technology.
    void setTexts(const QString& what);
    void setCopied(bool copied);
    bool isCopied() const { return m_copied; }

private:
    void updateLook();

    bool m_copied = false;
    QString m_what;
};

// One history entry: action, date and app, optional badges, and the text (a dictation) or the
// original and the result (a text action), each with its copy button. Texts are plain and
// selectable; a very long text is shown cut, while copying takes all of it.
class HistoryEntryCard final : public SurfacePanel {
    Q_OBJECT

public:
    HistoryEntryCard(const DictationHistoryEntry& entry, bool showsInfoBadges,
                     QWidget* parent = nullptr);
    const std::string& entryId() const { return m_id; }
    void setCopiedTarget(const std::optional<HistoryCopyTarget>& target);
    HistoryCopyButton* copyButton(HistoryCopyTarget::Part part) const;
    // The text shown for a part (the final text of a dictation).
    QLabel* textLabel(HistoryCopyTarget::Part part) const;
    QWidget* badgeRow() const { return m_badges; }

signals:
    void copyRequested(HistoryCopyTarget::Part part);

private:
    std::string m_id;
    QWidget* m_badges = nullptr;
    std::map<HistoryCopyTarget::Part, HistoryCopyButton*> m_copyButtons;
    std::map<HistoryCopyTarget::Part, QLabel*> m_texts;
};

} // namespace tavren
