#include "platform/x11/keyboardholder.h"

#include <algorithm>

namespace tavren {

bool keyboardHeldElsewhere(const KeyboardScene& scene) {
    if (!scene.grabbed)
        return false;
    // No program has the focus: the grab cannot be the one the paste is for.
    if (scene.focusClient == 0)
        return true;
    return std::any_of(scene.popups.begin(), scene.popups.end(), [&scene](const auto& popup) {
        if (popup.client == 0 || popup.informational)
            return false;
        const bool ours = std::find(scene.ownClients.begin(), scene.ownClients.end(),
                                    popup.client) != scene.ownClients.end();
        if (ours)
            return popup.takesFocus;
        return popup.client != scene.focusClient;
    });
}

} // namespace tavren
