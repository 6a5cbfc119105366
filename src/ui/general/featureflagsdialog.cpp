#include "ui/general/featureflagsdialog.h"

#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "ui/general/featureflagrows.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingsswitch.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavren {

using ui::localized;

namespace {

// A borderless button that is only its symbol.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(std::string_view symbol, int pointSize, QSize frame, QWidget* parent)
        : QAbstractButton(parent), m_symbol(new SymbolView(symbol, pointSize, this)) {
        setFixedSize(frame);
        m_symbol->setGeometry(QRect(QPoint(0, 0), frame));
        m_symbol->setTint(SymbolView::Tint::secondary);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus() && !isDown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = SurfaceStyle::accent(palette());
        ring.setAlphaF(isDown() ? 0.25f : 0.6f);
        painter.setPen(QPen(ring, 2));
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }

private:
    SymbolView* m_symbol;
};

} // namespace

FeatureFlagsDialog::FeatureFlagsDialog(SettingsModel& settings, const DefaultsStore& defaults,
                                       QWidget* parent)
    : QDialog(parent), m_settings(settings), m_defaults(defaults) {
    setObjectName(QStringLiteral("featureFlagsDialog"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = SettingsKit::plainLabel(20, QFont::Bold, this);
    texts->addWidget(m_title);
    m_subtitle = SettingsKit::plainLabel(12, QFont::Medium, this);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);
    m_close = new SymbolButton("xmark.circle.fill", 18, QSize(28, 28), this);
    m_close->setObjectName(QStringLiteral("featureFlagsClose"));
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);

    auto* cardHolder = new QVBoxLayout;
    cardHolder->setContentsMargins(20, 0, 20, 20);
    m_card = new RoundedSettingsCard(this);
    cardHolder->addWidget(m_card);
    column->addLayout(cardHolder);

    connect(&m_settings, &SettingsModel::featureFlagRevisionChanged, this,
            &FeatureFlagsDialog::rebuild);
    connect(&m_settings, &SettingsModel::localizationRevisionChanged, this,
            &FeatureFlagsDialog::retranslate);
    retranslate();
}

void FeatureFlagsDialog::retranslate() {
    setWindowTitle(localized("developer.featureFlagsTitle"));
    m_title->setText(localized("developer.featureFlagsTitle"));
    m_subtitle->setText(localized("developer.featureFlagsSubtitle"));
    m_close->setToolTip(localized("button.close"));
    m_close->setAccessibleName(localized("button.close"));
    rebuild();
}

void FeatureFlagsDialog::rebuild() {
    // Rows are rebuilt from the stored overrides: the defaults are the truth, not the widgets.
    QWidget* focused = focusWidget();
    std::optional<std::pair<AppFeatureFlag, bool>> refocus; // flag, on the reset button
    for (const FlagControls& controls : m_controls) {
        if (focused == controls.toggle)
            refocus = {controls.flag, false};
        else if (focused == controls.reset)
            refocus = {controls.flag, true};
    }
    while (QLayoutItem* item = m_card->rows()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_controls.clear();

    for (const FeatureFlagRow& model : featureFlagRows(m_defaults)) {
        auto* row = new QWidget(m_card);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(0);
        auto* line = new QWidget(row);
        line->setMinimumHeight(68);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(14, 10, 14, 10);
        lineLayout->setSpacing(13);
        auto* icon = new SymbolView("flag", 15, line);
        icon->setFixedWidth(SettingsKit::kIconColumn);
        lineLayout->addWidget(icon);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = SettingsKit::plainLabel(14, QFont::Medium, line);
        title->setText(QString::fromStdString(model.title));
        texts->addWidget(title);
        auto* detail = SettingsKit::plainLabel(11, QFont::Medium, line);
        detail->setText(QString::fromStdString(model.detail));
        detail->setWordWrap(true);
        detail->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(detail);
        auto* state = SettingsKit::plainLabel(10, QFont::DemiBold, line);
        state->setObjectName(QStringLiteral("featureFlagState"));
        state->setText(QString::fromStdString(model.stateLine));
        QPalette stateColors = state->palette();
        stateColors.setColor(QPalette::WindowText, model.stateIsOverride
                                                       ? SurfaceStyle::accent(palette())
                                                       : SettingsKit::secondary(palette()));
        state->setPalette(stateColors);
        texts->addWidget(state);
        lineLayout->addLayout(texts, 1);
        lineLayout->addSpacing(12);

        auto* reset = new SymbolButton("arrow.uturn.backward", 13, QSize(24, 24), line);
        reset->setToolTip(localized("developer.featureFlagReset"));
        reset->setAccessibleName(localized("developer.featureFlagReset"));
        reset->setAccessibleDescription(title->text());
        reset->setEnabled(model.resetIsEnabled);
        if (!model.resetIsEnabled) {
            auto* fade = new QGraphicsOpacityEffect(reset);
            fade->setOpacity(kDisabledResetOpacity);
            reset->setGraphicsEffect(fade);
        }
        lineLayout->addWidget(reset);
        auto* toggle = new SettingsSwitch(line);
        toggle->setChecked(model.isOn);
        toggle->setAccessibleName(title->text());
        lineLayout->addWidget(toggle);
        rowColumn->addWidget(line);
        if (model.showDivider)
            rowColumn->addWidget(new InsetDivider(row));
        m_card->addRow(row);

        const AppFeatureFlag flag = model.flag;
        // Queued: the call rebuilds the rows, which deletes the button that is being clicked.
        // Toggled, not clicked: assistive technology turns a switch with toggle().
        connect(
            toggle, &QAbstractButton::toggled, this,
            [this, flag](bool on) { m_settings.setBoolFeatureFlag(flag, on); },
            Qt::QueuedConnection);
        connect(
            reset, &QAbstractButton::clicked, this,
            [this, flag] { m_settings.resetFeatureFlag(flag); }, Qt::QueuedConnection);
        m_controls.push_back({flag, toggle, reset, state});
    }
    QWidget* previous = m_close;
    for (const FlagControls& controls : m_controls) {
        setTabOrder(previous, controls.reset);
        setTabOrder(controls.reset, controls.toggle);
        previous = controls.toggle;
        if (refocus && refocus->first == controls.flag) {
            // A reset that just went disabled hands the focus to its switch.
            QWidget* target = refocus->second && controls.reset->isEnabled()
                                  ? static_cast<QWidget*>(controls.reset)
                                  : controls.toggle;
            target->setFocus();
        }
    }
}

} // namespace tavren
