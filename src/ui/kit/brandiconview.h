#pragma once

#include <QWidget>

namespace tavren {

// The application's logo tile: our icon when it can be read, else a drawn tile with a waveform.
class BrandIconView final : public QWidget {
public:
    explicit BrandIconView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavren
