#pragma once

#include "core/shortcutaction.h"
#include "core/translationlanguage.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tavren {

class PickerRow;

// The modal, searchable list of the translation languages, sorted by their names in the interface
// language with English first while nothing is searched. Choosing a row emits `chosen` with that
// language's action and accepts; Cancel and Escape reject and emit nothing.
class TranslationLanguagePickerDialog final : public QDialog {
    Q_OBJECT

public:
    TranslationLanguagePickerDialog(ShortcutAction current, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    const std::vector<TranslationLanguage>& visibleLanguages() const { return m_visible; }
    const std::vector<PickerRow*>& rows() const { return m_rows; }
    bool showsEmptyState() const;
    QString countText() const;
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void chosen(const tavren::ShortcutAction& action);

private:
    void showLanguages();

    ShortcutAction m_current;
    std::vector<TranslationLanguage> m_visible;
    std::vector<PickerRow*> m_rows;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_list = nullptr;
    QWidget* m_rowsContent = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace tavren
