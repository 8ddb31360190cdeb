// Whether a tray host shows status icons: a StatusNotifierWatcher on the session bus with a host registered.
// Stock GNOME has none, and there the tray icon is nowhere to be seen.
#pragma once

#include <gio/gio.h>

namespace quill::shell::desktop {

// Watches the session bus from the thread that creates it, whose main context must run (the GTK thread). Without
// a session bus no host is present.
class TrayHostWatch {
  public:
    TrayHostWatch();
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    // The creating thread only.
    bool present() const { return present_; }

  private:
    static void appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
    static void vanished(GDBusConnection* bus, const gchar* name, gpointer self);
    static void host_registered(GObject* bus, GAsyncResult* result, gpointer self);
    void stop_listening();

    guint watch_ = 0;
    GDBusConnection* bus_ = nullptr;
    guint host_signal_ = 0;
    GCancellable* cancellable_ = nullptr;
    bool present_ = false;
};

} // namespace quill::shell::desktop
