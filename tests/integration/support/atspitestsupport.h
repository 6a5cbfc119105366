#pragma once

// Assistive technology's view of a running application for integration tests: accessible
// objects found by role and name through AT-SPI, and a pointer and keyboard as another X client
// (XTest). Run inside scripts/desktop-session.sh; every wait is bounded.
#include "integration/support/desktoptestsupport.h"

#include <QColor>
#include <QPoint>
#include <QRect>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace tavren::test {

inline constexpr std::chrono::seconds kAtspiLimit{15};

// One accessible object, released with the holder.
class Accessible {
public:
    Accessible() = default;
    explicit Accessible(AtspiAccessible* object) : m_object(object) {}
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;
    Accessible(Accessible&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Accessible& operator=(Accessible&& other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Accessible() {
        if (m_object)
            g_object_unref(m_object);
    }
    explicit operator bool() const { return m_object != nullptr; }
    AtspiAccessible* get() const { return m_object; }

    std::string name() const { return text(atspi_accessible_get_name(m_object, nullptr)); }
    std::string description() const {
        return text(atspi_accessible_get_description(m_object, nullptr));
    }
    AtspiRole role() const { return atspi_accessible_get_role(m_object, nullptr); }
    bool has(AtspiStateType state) const {
        AtspiStateSet* states = atspi_accessible_get_state_set(m_object);
        const bool found = states && atspi_state_set_contains(states, state);
        if (states)
            g_object_unref(states);
        return found;
    }
    // The first action of the object (Press, Toggle, ...).
    bool act() const {
        AtspiAction* action = atspi_accessible_get_action_iface(m_object);
        if (!action)
            return false;
        const bool done = atspi_action_get_n_actions(action, nullptr) > 0 &&
                          atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return done;
    }
    // The whole text of a text object; empty for others.
    std::string contents() const {
        AtspiText* text = atspi_accessible_get_text_iface(m_object);
        if (!text)
            return {};
        const int count = atspi_text_get_character_count(text, nullptr);
        std::string result = Accessible::text(atspi_text_get_text(text, 0, count, nullptr));
        g_object_unref(text);
        return result;
    }

    // The name of the label that labels this object (AT-SPI's labelled-by relation).
    std::string labelName() const {
        GArray* relations = atspi_accessible_get_relation_set(m_object, nullptr);
        std::string name;
        for (guint i = 0; relations && i < relations->len && name.empty(); ++i) {
            AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
            if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY &&
                atspi_relation_get_n_targets(relation) > 0) {
                Accessible label(atspi_relation_get_target(relation, 0));
                name = label.name();
            }
        }
        if (relations) {
            for (guint i = 0; i < relations->len; ++i)
                g_object_unref(g_array_index(relations, AtspiRelation*, i));
            g_array_free(relations, TRUE);
        }
        return name;
    }
    QRect screenRect() const {
        AtspiComponent* component = atspi_accessible_get_component_iface(m_object);
        if (!component)
            return {};
        AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(component);
        if (!box)
            return {};
        const QRect rect(box->x, box->y, box->width, box->height);
        g_free(box);
        return rect;
    }

    // The current value of an object with a value interface (a progress bar's), or -1.
    double value() const {
        AtspiValue* iface = atspi_accessible_get_value_iface(m_object);
        if (!iface)
            return -1;
        const double current = atspi_value_get_current_value(iface, nullptr);
        g_object_unref(iface);
        return current;
    }
    int childCount() const { return atspi_accessible_get_child_count(m_object, nullptr); }
    Accessible child(int index) const {
        return Accessible(atspi_accessible_get_child_at_index(m_object, index, nullptr));
    }

private:
    static std::string text(gchar* value) {
        std::string result = value ? value : "";
        g_free(value);
        return result;
    }
    AtspiAccessible* m_object = nullptr;
};

// Depth-first through the showing tree below `root` for the first object that matches.
inline Accessible findIn(AtspiAccessible* root, const std::function<bool(const Accessible&)>& match,
                         int depth = 0) {
    if (depth > 40)
        return {};
    const int count = atspi_accessible_get_child_count(root, nullptr);
    for (int i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child)
            continue;
        if (match(child))
            return child;
        if (!child.has(ATSPI_STATE_SHOWING) && child.role() != ATSPI_ROLE_APPLICATION)
            continue;
        if (Accessible found = findIn(child.get(), match, depth + 1))
            return found;
    }
    return {};
}

inline Accessible application(std::int64_t pid) {
    Accessible desktop(atspi_get_desktop(0));
    const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == pid)
            return app;
    }
    return {};
}

// Waits until the application shows an object with this role and name.
inline Accessible waitForControl(std::int64_t pid, AtspiRole role, const std::string& name,
                                 std::chrono::milliseconds limit = kAtspiLimit) {
    Accessible found;
    pumpUntil(
        [&] {
            Accessible app = application(pid);
            if (!app)
                return false;
            found = findIn(app.get(), [&](const Accessible& object) {
                // Menu items of an open menu are not marked showing themselves.
                if (object.role() != role ||
                    (role != ATSPI_ROLE_MENU_ITEM && !object.has(ATSPI_STATE_SHOWING)))
                    return false;
                // A combo box is named by its current text and labelled by its row's title.
                return role == ATSPI_ROLE_COMBO_BOX ? object.labelName() == name
                                                    : object.name() == name;
            });
            return static_cast<bool>(found);
        },
        limit);
    return found;
}

// Waits until the application shows an object with one of these roles (no roles: any role)
// and this name.
inline Accessible waitForNamed(std::int64_t pid, std::initializer_list<AtspiRole> roles,
                               const std::string& name, std::chrono::milliseconds limit) {
    Accessible found;
    pumpUntil(
        [&] {
            Accessible app = application(pid);
            if (!app)
                return false;
            found = findIn(app.get(), [&](const Accessible& object) {
                const AtspiRole role = object.role();
                const bool anyRole = roles.size() == 0;
                return (anyRole || std::find(roles.begin(), roles.end(), role) != roles.end()) &&
                       object.has(ATSPI_STATE_SHOWING) && object.name() == name;
            });
            return static_cast<bool>(found);
        },
        limit);
    return found;
}

// "role name" of every showing object of the application, one a line: for failure messages.
inline std::string describeTree(std::int64_t pid) {
    std::string out;
    std::function<void(AtspiAccessible*, int)> walk = [&](AtspiAccessible* root, int depth) {
        const int count = atspi_accessible_get_child_count(root, nullptr);
        for (int i = 0; i < count && depth < 40; ++i) {
            Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
            if (!child || !child.has(ATSPI_STATE_SHOWING))
                continue;
            gchar* role = atspi_accessible_get_role_name(child.get(), nullptr);
            out += std::string(std::size_t(depth) * 2, ' ') + (role ? role : "?") + " '" +
                   child.name() + "'\n";
            g_free(role);
            walk(child.get(), depth + 1);
        }
    };
    Accessible app = application(pid);
    if (app)
        walk(app.get(), 0);
    return out;
}

// Clicks, types and reads pixels as another X client would.
class Pointer {
public:
    Pointer() : m_display(XOpenDisplay(nullptr)) {}
    ~Pointer() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }
    void click(QPoint at) {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }
    void type(const std::string& letters) {
        for (char letter : letters)
            key(XStringToKeysym(std::string(1, letter).c_str()));
    }
    // The light of a screen pixel, 0 to 255.
    int lightness(QPoint at) {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), at.x(), at.y(), 1, 1,
                                  AllPlanes, ZPixmap);
        if (!image)
            return -1;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return QColor::fromRgb(static_cast<QRgb>(pixel)).lightness();
    }

private:
    Display* m_display;
};

} // namespace tavren::test
