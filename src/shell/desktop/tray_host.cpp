/*
 * Keeps one flag, present_, in step with the session bus. When the watcher's name gains an owner,
 * the code subscribes to its signal and asks for its property, and either answer can set the flag;
 * when the name vanishes, the flag is cleared. The callbacks get a bare pointer to the object and
 * run from the main context of the creating thread, which is why the flag has no lock.
 */
#include "shell/desktop/tray_host.h"

namespace quill::shell::desktop {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

} // namespace

TrayHostWatch::TrayHostWatch() : cancellable_(g_cancellable_new()) {
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &TrayHostWatch::appeared,
                              &TrayHostWatch::vanished, this, nullptr);
}

TrayHostWatch::~TrayHostWatch() {
    // Cancelling makes a property call still in flight finish as cancelled, which is how
    // host_registered knows that the object is gone.
    g_cancellable_cancel(cancellable_);
    stop_listening();
    if (watch_) g_bus_unwatch_name(watch_);
    g_object_unref(cancellable_);
}

void TrayHostWatch::stop_listening() {
    // bus_ doubles as the mark of a live subscription, so a second call does nothing.
    if (!bus_) return;
    g_dbus_connection_signal_unsubscribe(bus_, host_signal_);
    g_object_unref(bus_);
    bus_ = nullptr;
}

// A watcher alone shows nothing: a host (the panel that draws the icons) must have registered with it, before the
// watcher appeared here (its property says so) or later (its signal does).
void TrayHostWatch::appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
    auto* watch = static_cast<TrayHostWatch*>(self);
    watch->stop_listening();
    watch->bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    // Subscribing before asking for the property leaves no gap in which a host could register
    // unseen. The owner's unique name limits the signal to this watcher.
    watch->host_signal_ = g_dbus_connection_signal_subscribe(
        bus, owner, kWatcher, "StatusNotifierHostRegistered", "/StatusNotifierWatcher", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
            static_cast<TrayHostWatch*>(self)->present_ = true;
        },
        self, nullptr);
    g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 2000, static_cast<TrayHostWatch*>(self)->cancellable_,
                           &TrayHostWatch::host_registered, self);
}

// GLib also calls this when it cannot reach the bus, with a null connection, so the connection is
// not used here.
void TrayHostWatch::vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* watch = static_cast<TrayHostWatch*>(self);
    watch->stop_listening();
    watch->present_ = false;
}

// Called after the watch ended too, with a cancelled result; `self` is then not touched.
void TrayHostWatch::host_registered(GObject* bus, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        // Other failures, such as the 2000 ms time-out, count as no host.
        if (!cancelled) static_cast<TrayHostWatch*>(self)->present_ = false;
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    static_cast<TrayHostWatch*>(self)->present_ =
        g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

} // namespace quill::shell::desktop
