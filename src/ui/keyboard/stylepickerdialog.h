#pragma once

#include "core/shortcutaction.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;

namespace tavren {

class PickerRow;

// The modal list of the fifteen text styles in three sections. Choosing a row emits `chosen` with
// that style's action and accepts (also for the style already chosen); Cancel and Escape reject
// and emit nothing.
class StylePickerDialog final : public QDialog {
    Q_OBJECT

public:
    StylePickerDialog(ShortcutAction current, QWidget* parent = nullptr);

    const std::vector<PickerRow*>& rows() const { return m_rows; }
    QString countText() const;
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void chosen(const tavren::ShortcutAction& action);

private:
    ShortcutAction m_current;
    std::vector<PickerRow*> m_rows;
    QLabel* m_count = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace tavren
