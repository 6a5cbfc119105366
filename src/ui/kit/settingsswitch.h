#pragma once

#include <QAbstractButton>

namespace tavren {

// An on/off switch: a checkable button drawn as a track with a knob. Qt has none of its own.
// Space toggles it, Tab reaches it, and it draws a focus ring; assistive technology sees a
// check box whose name the caller sets (the row's title, as the switch has no visible label).
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kTrackWidth = 34;
    static constexpr int kTrackHeight = 20;
    static constexpr int kFocusRing = 3;

    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

} // namespace tavren
