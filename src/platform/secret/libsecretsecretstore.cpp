#include "platform/secret/libsecretsecretstore.h"

#include <libsecret/secret.h>

#include <functional>
#include <memory>

namespace tavren {

namespace {

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "app.tavren.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct ObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};

// A GCancellable that a stop request of the call or of the whole store cancels, for as long as
// the call runs.
class StopBridge {
public:
    StopBridge(std::stop_token stop, std::stop_token quit)
        : m_cancellable(g_cancellable_new()), m_stop(std::move(stop)), m_quit(std::move(quit)),
          m_onStop(m_stop, cancelFunction()), m_onQuit(m_quit, cancelFunction()) {}
    GCancellable* get() const { return G_CANCELLABLE(m_cancellable.get()); }
    bool stopRequested() const { return m_stop.stop_requested() || m_quit.stop_requested(); }

private:
    std::function<void()> cancelFunction() const {
        return [c = m_cancellable.get()] { g_cancellable_cancel(G_CANCELLABLE(c)); };
    }

    std::unique_ptr<GCancellable, ObjectDeleter> m_cancellable;
    std::stop_token m_stop;
    std::stop_token m_quit;
    std::stop_callback<std::function<void()>> m_onStop;
    std::stop_callback<std::function<void()>> m_onQuit;
};

Error errorFrom(const GError* error, const StopBridge& bridge) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Cancelled by us, or an unlock prompt the user dismissed.
        if (bridge.stopRequested())
            return Error::cancellation();
        return secretStoreError(kSecretStoreLocked);
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return secretStoreError(kSecretStoreLocked);
    // No session bus, or nobody owns org.freedesktop.secrets and none can be started.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
        error->domain == G_SPAWN_ERROR)
        return secretStoreError(kSecretStoreUnavailable, error->message ? error->message : "");
    return secretStoreError(kSecretStoreFailed, error->message ? error->message : "");
}

} // namespace

Result<std::optional<std::string>> LibsecretSecretStore::load(const SecretItemId& id,
                                                              std::stop_token stop) {
    StopBridge bridge(std::move(stop), m_quit.get_token());
    if (bridge.stopRequested())
        return Error::cancellation();
    GError* rawError = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), bridge.get(), &rawError,
                                                            "service", id.service.c_str(),
                                                            "account", id.account.c_str(), nullptr);
    if (rawError) {
        ErrorPtr error(rawError);
        if (value)
            secret_value_unref(value);
        return errorFrom(error.get(), bridge);
    }
    if (!value)
        return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

Status LibsecretSecretStore::save(const SecretItemId& id, std::string_view label,
                                  std::string_view secret, std::stop_token stop) {
    StopBridge bridge(std::move(stop), m_quit.get_token());
    if (bridge.stopRequested())
        return Error::cancellation();
    const std::string labelText(label);
    const std::string secretText(secret);
    GError* rawError = nullptr;
    // Replaces the secret of an item with the same attributes, else creates one.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, labelText.c_str(), secretText.c_str(), bridge.get(),
        &rawError, "service", id.service.c_str(), "account", id.account.c_str(), nullptr);
    if (rawError) {
        ErrorPtr error(rawError);
        return errorFrom(error.get(), bridge);
    }
    if (!stored)
        return secretStoreError(kSecretStoreFailed);
    return Status::success();
}

Status LibsecretSecretStore::remove(const SecretItemId& id, std::stop_token stop) {
    StopBridge bridge(std::move(stop), m_quit.get_token());
    if (bridge.stopRequested())
        return Error::cancellation();
    GError* rawError = nullptr;
    // FALSE without an error means there was no item, which is what removal wants.
    secret_password_clear_sync(schema(), bridge.get(), &rawError, "service", id.service.c_str(),
                               "account", id.account.c_str(), nullptr);
    if (rawError) {
        ErrorPtr error(rawError);
        return errorFrom(error.get(), bridge);
    }
    return Status::success();
}

} // namespace tavren
