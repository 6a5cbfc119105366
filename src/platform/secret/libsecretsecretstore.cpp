#include "platform/secret/libsecretsecretstore.h"

#include <libsecret/secret.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;

AttributesPtr attributesOf(const SecretItemId& id) {
    return AttributesPtr(secret_attributes_build(schema(), "service", id.service.c_str(), "account",
                                                 id.account.c_str(), nullptr));
}

// The thread that drives every libsecret call of the process on its own main context. One for
// the process, not one per store: libsecret shares one Secret Service proxy, whose signals (an
// unlock prompt's completion) go to the context that created it, so that context must keep
// running. Detached and never stopped: it only waits on its context, and a keyring that never
// answers must not keep the process from ending.
GMainContext* keyringContext() {
    static GMainContext* const kContext = [] {
        GMainContext* context = g_main_context_new();
        std::thread([context] {
            pthread_setname_np(pthread_self(), "tavren-keyring");
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
        return context;
    }();
    return kContext;
}

// Runs `job` on the keyring thread.
void onKeyringThread(std::function<void()> job) {
    g_main_context_invoke_full(
        keyringContext(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// libsecret's own prompt handling completes a task twice when a cancelled prompt completes and
// the Dismiss call it sent then fails (gnome-keyring without a prompter answers the dismissal by
// exiting): GLib prints "g_task_return_error: assertion '!task->ever_returned' failed". The
// service below runs prompts itself: libsecret performs the prompt without our cancellable, a
// cancellation sends Dismiss with its answer ignored, and the prompt's one completion ends the
// call; a dismissed prompt ends it as cancelled.
struct TavrenSecretService {
    SecretService parent;
};
struct TavrenSecretServiceClass {
    SecretServiceClass parent;
};

struct PromptRun {
    GTask* task = nullptr;
    SecretPrompt* prompt = nullptr;
    GCancellable* cancellable = nullptr;
    gulong cancelledHandler = 0;
};

void dismissPrompt(GCancellable*, gpointer data) {
    auto* run = static_cast<PromptRun*>(data);
    g_dbus_proxy_call(
        G_DBUS_PROXY(run->prompt), "Dismiss", g_variant_new("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        -1, nullptr,
        [](GObject* proxy, GAsyncResult* result, gpointer) {
            // The prompt's completion ends the call, not this answer.
            GVariant* answer = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, nullptr);
            if (answer)
                g_variant_unref(answer);
        },
        nullptr);
}

void promptPerformed(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PromptRun> run(static_cast<PromptRun*>(data));
    if (run->cancelledHandler != 0)
        g_cancellable_disconnect(run->cancellable, run->cancelledHandler);
    GError* error = nullptr;
    GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
    if (value)
        g_task_return_pointer(run->task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
    else if (error)
        g_task_return_error(run->task, error);
    else
        g_task_return_new_error(run->task, G_IO_ERROR, G_IO_ERROR_CANCELLED,
                                "The prompt was dismissed");
    g_object_unref(run->task);
    g_object_unref(run->prompt);
    if (run->cancellable)
        g_object_unref(run->cancellable);
}

void promptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType* returnType,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    auto* run = new PromptRun;
    run->task = g_task_new(self, cancellable, callback, data);
    g_task_set_check_cancellable(run->task, FALSE);
    run->prompt = SECRET_PROMPT(g_object_ref(prompt));
    if (cancellable) {
        run->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
        // Runs at once when already cancelled.
        run->cancelledHandler =
            g_cancellable_connect(cancellable, G_CALLBACK(dismissPrompt), run, nullptr);
    }
    secret_prompt_perform(prompt, nullptr, returnType, nullptr, promptPerformed, run);
}

GVariant* promptFinish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GType tavrenSecretServiceType() {
    static const GType kType = g_type_register_static_simple(
        SECRET_TYPE_SERVICE, "TavrenSecretService", sizeof(TavrenSecretServiceClass),
        [](gpointer klass, gpointer) {
            auto* service = static_cast<SecretServiceClass*>(klass);
            service->prompt_async = promptAsync;
            service->prompt_finish = promptFinish;
        },
        sizeof(TavrenSecretService), nullptr, GTypeFlags(0));
    return kType;
}

// The process's one connection to the Secret Service, made on the keyring thread at its first
// call; none (with `error` set) while it cannot be made.
SecretService* keyringService(GError** error) {
    static SecretService* service = nullptr;
    if (!service)
        service = secret_service_open_sync(tavrenSecretServiceType(), nullptr,
                                           SECRET_SERVICE_OPEN_SESSION, nullptr, error);
    return service;
}

using Outcome = Result<std::optional<std::string>>;

// One call on its way: the caller waits for `done` until its deadline or a stop request; the
// keyring thread's completion fills it in. Shared, so a caller that gave up leaves it to the
// completion, if one ever comes.
struct Call {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
    bool cancelledByKeyring = false; // GLib reported the operation as cancelled
    Outcome outcome = std::optional<std::string>();
    std::unique_ptr<GCancellable, void (*)(gpointer)> cancellable{g_cancellable_new(),
                                                                  g_object_unref};
};

// The operation's own finish function, its value as an Outcome.
using Finish = std::function<Outcome(SecretService* service, GAsyncResult* result, GError** error)>;
using Start = std::function<void(SecretService* service, GCancellable* cancellable,
                                 GAsyncReadyCallback callback, gpointer data)>;

struct Pending {
    std::shared_ptr<Call> call;
    Finish finish;
};

Error errorFrom(const GError* error) {
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return secretStoreError(kSecretStoreLocked);
    // No session bus, or nobody owns org.freedesktop.secrets and none can be started.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
        error->domain == G_SPAWN_ERROR)
        return secretStoreError(kSecretStoreUnavailable, error->message ? error->message : "");
    return secretStoreError(kSecretStoreFailed, error->message ? error->message : "");
}

void settle(Call& call, ErrorPtr error, Outcome value) {
    {
        std::lock_guard lock(call.mutex);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            call.cancelledByKeyring = true;
        else if (error)
            call.outcome = errorFrom(error.get());
        else
            call.outcome = std::move(value);
        call.done = true;
    }
    call.changed.notify_all();
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* rawError = nullptr;
    auto value = pending->finish(SECRET_SERVICE(source), result, &rawError);
    settle(*pending->call, ErrorPtr(rawError), std::move(value));
}

// Starts the operation on the keyring thread and waits for it until the deadline, a stop of
// the call or the store's quit. A call given up on is cancelled on the keyring thread (which
// dismisses an unlock prompt) and left to end there; its answer, if one comes, is dropped.
Outcome runCall(const Start& start, Finish finish, std::stop_token stop, std::stop_token quit,
                double deadlineSeconds) {
    if (stop.stop_requested() || quit.stop_requested())
        return Error::cancellation();
    auto call = std::make_shared<Call>();
    auto* pending = new Pending{call, std::move(finish)};
    onKeyringThread([start, call, pending] {
        GError* error = nullptr;
        if (SecretService* service = keyringService(&error)) {
            start(service, call->cancellable.get(), finished, pending);
            return;
        }
        delete pending;
        settle(*call, ErrorPtr(error), std::optional<std::string>());
    });

    std::stop_source wake;
    const std::stop_callback onStop(stop, [&wake] { wake.request_stop(); });
    const std::stop_callback onQuit(quit, [&wake] { wake.request_stop(); });
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(deadlineSeconds));
    std::unique_lock lock(call->mutex);
    const bool done =
        call->changed.wait_until(lock, wake.get_token(), deadline, [&] { return call->done; });
    const bool stopped = stop.stop_requested() || quit.stop_requested();
    if (done) {
        // A cancellation we did not ask for is an unlock prompt the user dismissed.
        if (call->cancelledByKeyring)
            return stopped ? Outcome(Error::cancellation())
                           : Outcome(secretStoreError(kSecretStoreLocked));
        return call->outcome;
    }
    lock.unlock();
    onKeyringThread([call] { g_cancellable_cancel(call->cancellable.get()); });
    if (stopped)
        return Error::cancellation();
    return secretStoreError(kSecretStoreTimedOut);
}

Status statusOf(const Outcome& outcome) {
    if (!outcome.ok())
        return outcome.error();
    return Status::success();
}

} // namespace

LibsecretSecretStore::LibsecretSecretStore(double deadlineSeconds)
    : m_deadlineSeconds(deadlineSeconds) {}

Result<std::optional<std::string>> LibsecretSecretStore::load(const SecretItemId& id,
                                                              std::stop_token stop) {
    return runCall(
        [id](SecretService* service, GCancellable* cancellable, GAsyncReadyCallback callback,
             gpointer data) {
            const AttributesPtr attributes = attributesOf(id);
            secret_service_lookup(service, schema(), attributes.get(), cancellable, callback, data);
        },
        [](SecretService* service, GAsyncResult* result, GError** error) -> Outcome {
            SecretValue* value = secret_service_lookup_finish(service, result, error);
            if (!value)
                return std::optional<std::string>();
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            std::string secret(bytes ? bytes : "", bytes ? length : 0);
            secret_value_unref(value);
            return std::optional<std::string>(std::move(secret));
        },
        std::move(stop), m_quit.get_token(), m_deadlineSeconds);
}

Status LibsecretSecretStore::save(const SecretItemId& id, std::string_view label,
                                  std::string_view secret, std::stop_token stop) {
    return statusOf(runCall(
        [id, label = std::string(label),
         secret = std::string(secret)](SecretService* service, GCancellable* cancellable,
                                       GAsyncReadyCallback callback, gpointer data) {
            const AttributesPtr attributes = attributesOf(id);
            SecretValue* value =
                secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
            // Replaces the secret of an item with the same attributes, else creates one.
            secret_service_store(service, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value, cancellable, callback, data);
            secret_value_unref(value);
        },
        [](SecretService* service, GAsyncResult* result, GError** error) -> Outcome {
            if (!secret_service_store_finish(service, result, error) && !*error)
                return secretStoreError(kSecretStoreFailed);
            return std::optional<std::string>();
        },
        std::move(stop), m_quit.get_token(), m_deadlineSeconds));
}

Status LibsecretSecretStore::remove(const SecretItemId& id, std::stop_token stop) {
    return statusOf(runCall(
        [id](SecretService* service, GCancellable* cancellable, GAsyncReadyCallback callback,
             gpointer data) {
            const AttributesPtr attributes = attributesOf(id);
            secret_service_clear(service, schema(), attributes.get(), cancellable, callback, data);
        },
        // FALSE without an error means there was no item, which is what removal wants.
        [](SecretService* service, GAsyncResult* result, GError** error) -> Outcome {
            secret_service_clear_finish(service, result, error);
            return std::optional<std::string>();
        },
        std::move(stop), m_quit.get_token(), m_deadlineSeconds));
}

} // namespace tavren
