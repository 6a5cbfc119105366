#include "app/hud/dictationhudcontroller.h"

#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

const Logger& hudLog() {
    return DiagnosticLog::hud();
}

QRectF movedDown(const QRectF& frame, double distance) {
    return frame.translated(0, distance);
}

} // namespace

DictationHUDController::DictationHUDController(PanelFactory panelFactory, const Clock& clock,
                                               Scheduler& mainQueue, QObject* parent)
    : QObject(parent), m_panelFactory(std::move(panelFactory)), m_clock(clock),
      m_mainQueue(mainQueue) {}

DictationHUDController::~DictationHUDController() = default;

std::optional<QRectF>
DictationHUDController::targetPanelFrame(const std::optional<QRectF>& visibleFrame, double height) {
    if (!visibleFrame)
        return std::nullopt;
    const double x = visibleFrame->x() + visibleFrame->width() / 2 - kPanelWidth / 2;
    const double y = visibleFrame->y() + visibleFrame->height() - kBottomMargin - height;
    return QRectF(x, y, kPanelWidth, height);
}

std::string DictationHUDController::debugLogDescription(const QRectF& frame) {
    const auto whole = [](double value) { return static_cast<long long>(std::trunc(value)); };
    return concat("x=", whole(frame.x()), " y=", whole(frame.y()), " w=", whole(frame.width()),
                  " h=", whole(frame.height()));
}

HudPanelSurface& DictationHUDController::panel() {
    if (!m_panel)
        m_panel = m_panelFactory(m_viewModel);
    return *m_panel;
}

void DictationHUDController::show() {
    HudPanelSurface& surface = panel();
    if (surface.isVisible()) {
        // A panel on its way out comes back at once, however far it has faded: a failure
        // reported in the same turn as the idle that started the fade finds it still opaque.
        // The running animation's completion then finds a newer ID and leaves the panel on
        // screen, at its place. A panel still appearing only has its alpha snapped.
        if (m_isHiding || surface.alpha() < 0.99) {
            ++m_visibilityAnimationID;
            surface.setAlpha(1);
            if (m_isHiding) {
                m_isHiding = false;
                if (const auto target =
                        targetPanelFrame(surface.screenVisibleFrame(), surface.panelHeight()))
                    surface.setFrame(*target);
            }
        }
        return;
    }
    const std::int64_t animationID = ++m_visibilityAnimationID;
    const std::int64_t request = ++m_showRequestSequence;
    const std::string_view phaseName = name(m_viewModel.phase());
    hudLog().info(concat("controller show requested request=", request,
                         " animationID=", animationID, " visibleBefore=false phase=", phaseName));

    const std::optional<QRectF> target =
        targetPanelFrame(surface.screenVisibleFrame(), surface.panelHeight());
    if (!target) {
        hudLog().error(concat("controller show failed: no target frame request=", request,
                              " phase=", phaseName));
        return;
    }
    surface.setFrame(movedDown(*target, kSlideDistance));
    surface.setAlpha(0);
    surface.orderFront();
    hudLog().info(concat("controller show orderFront request=", request,
                         " frame=", debugLogDescription(*target)));

    surface.animate(
        kShowDuration, HudEasing::easeOut, 1, *target,
        [this, guard = QPointer<QObject>(this), request, animationID] {
            if (!guard)
                return;
            m_mainQueue.post([this, guard, request, animationID] {
                if (!guard || !m_panel)
                    return;
                hudLog().info(concat("controller show animation complete request=", request,
                                     " animationID=", animationID,
                                     " visible=", m_panel->isVisible(), " alpha=", m_panel->alpha(),
                                     " frame=", debugLogDescription(m_panel->frame())));
            });
        });
}

void DictationHUDController::hide() {
    HudPanelSurface& surface = panel();
    if (!surface.isVisible()) {
        hudLog().debug(concat("controller hide ignored: panel already hidden phase=",
                              name(m_viewModel.phase())));
        return;
    }
    const std::int64_t animationID = ++m_visibilityAnimationID;
    m_isHiding = true;
    const QRectF frame = surface.frame();
    hudLog().info(concat("controller hide requested animationID=", animationID,
                         " phase=", name(m_viewModel.phase()), " alpha=", surface.alpha(),
                         " frame=", debugLogDescription(frame)));

    surface.animate(kHideDuration, HudEasing::easeInOut, 0, movedDown(frame, kSlideDistance),
                    [this, guard = QPointer<QObject>(this), animationID] {
                        if (!guard)
                            return;
                        m_mainQueue.post([this, guard, animationID] {
                            if (!guard || !m_panel || animationID != m_visibilityAnimationID)
                                return;
                            m_isHiding = false;
                            m_panel->orderOut();
                            m_panel->setAlpha(1);
                            positionPanel();
                            hudLog().info(concat("controller hide animation complete animationID=",
                                                 animationID, " visible=", m_panel->isVisible()));
                        });
                    });
}

void DictationHUDController::positionPanel() {
    HudPanelSurface& surface = panel();
    const std::optional<QRectF> target =
        targetPanelFrame(surface.screenVisibleFrame(), surface.panelHeight());
    if (!target) {
        hudLog().error("controller position failed: no target frame");
        return;
    }
    surface.setFrame(*target);
    hudLog().debug(concat("controller positioned frame=", debugLogDescription(*target)));
}

void DictationHUDController::applyAppearance(AppAppearance appearance) {
    if (m_appliedAppearance == appearance)
        return;
    m_appliedAppearance = appearance;
    hudLog().info(concat("controller apply appearance=", rawValue(appearance)));
    HudPanelSurface& surface = panel();
    surface.setAppearance(appearance);
    surface.rebuildView();
}

void DictationHUDController::logUpdateIfNeeded(const DictationPhase& phase,
                                               const AppInfo& targetApp, double audioLevel,
                                               std::int64_t transcriptLength,
                                               const std::optional<std::string>& actionStatusText,
                                               bool isDismissible) {
    const double now = m_clock.uptime();
    const bool listening = phase.kind() == DictationPhase::Kind::listening;
    if (listening && m_lastLoggedUpdatePhase.kind() == DictationPhase::Kind::listening &&
        now - m_lastUpdateLogUptime <= kListeningLogInterval)
        return;
    m_lastLoggedUpdatePhase = phase;
    m_lastUpdateLogUptime = now;
    hudLog().info(concat(
        "controller update request=", m_updateRequestSequence, " phase=", name(phase),
        " visible=", panel().isVisible(), " target=", targetApp.name, " audio=", audioLevel,
        " transcriptLength=", transcriptLength, " actionStatus=", actionStatusText.value_or("none"),
        " dismissible=", isDismissible));
}

void DictationHUDController::update(const Update& update) {
    ++m_updateRequestSequence;
    logUpdateIfNeeded(update.phase, update.targetApp, update.audioLevel,
                      characterCount(update.transcript), update.actionStatusText,
                      update.isDismissible);
    applyAppearance(update.appearance);

    const DictationPhase previousPhase = m_viewModel.phase();
    // After a language switch the same phase reads differently: the view reads it anew.
    if (m_textRevision != L10n::revision()) {
        m_textRevision = L10n::revision();
        m_viewModel.setPhase(update.phase);
    } else {
        assignIfChanged(previousPhase, update.phase, &DictationHUDViewModel::setPhase);
    }

    // Same application (name and id): the icon stays as it was, even when it changed.
    if (!(m_lastTargetApp && *m_lastTargetApp == update.targetApp)) {
        m_lastTargetApp = update.targetApp;
        m_viewModel.setTargetAppName(update.targetApp.name);
        m_viewModel.setTargetAppIcon(update.targetApp.icon);
    }

    const double level =
        std::isnan(update.audioLevel) ? 0.0 : std::clamp(update.audioLevel, 0.0, 1.0);
    if (!(previousPhase == update.phase) ||
        std::abs(level - m_viewModel.audioLevel()) >= kLevelStep)
        m_viewModel.setAudioLevel(level);

    if (m_viewModel.transcript() != update.transcript)
        m_viewModel.setTranscript(update.transcript);
    assignIfChanged(m_viewModel.actionStatusText(), update.actionStatusText,
                    &DictationHUDViewModel::setActionStatusText);
    assignIfChanged(m_viewModel.failureTitleText(), update.failureTitle,
                    &DictationHUDViewModel::setFailureTitleText);
    assignIfChanged(m_viewModel.failureActionTitle(), update.failureActionTitle,
                    &DictationHUDViewModel::setFailureActionTitle);
    if (m_viewModel.isDismissible() != update.isDismissible)
        m_viewModel.setIsDismissible(update.isDismissible);

    m_viewModel.onFailureAction = update.failureAction;
    m_viewModel.onDismiss = update.dismissAction;
    show();
}

void DictationHUDController::present(const HudState& state) {
    update(state);
}

} // namespace tavren
