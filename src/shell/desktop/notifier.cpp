#include "shell/desktop/notifier.h"

#include "shell/desktop/icons.h"

#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <string>
#include <thread>

namespace quill::shell::desktop {

namespace {

constexpr int kCallTimeoutMs = 2000;

// Without an address or the standard per-user socket there is no bus; asking GIO anyway would try to launch one.
bool session_bus_may_exist() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// The application icon as a file the notification service can read, else its name in the icon theme.
std::string notification_icon() {
    const std::filesystem::path& folder = icon_folder();
    if (!folder.empty()) {
        const std::string file = (folder / (std::string(kApplicationIconName) + ".png")).string();
        if (gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr)) {
            std::string text = uri;
            g_free(uri);
            return text;
        }
    }
    return std::string(kApplicationIconName);
}

} // namespace

struct DbusNotifier::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr; // touched only on the loop thread
    bool bus_tried = false;
    int in_flight = 0; // calls sent and not yet answered
    NoticeDone on_done;
    std::thread thread;

    struct Pending {
        Loop* owner;
        Notice notice;
    };

    void finish(bool delivered) {
        if (on_done) on_done(delivered);
    }

    GDBusConnection* connection() {
        if (!bus_tried) {
            bus_tried = true;
            if (session_bus_may_exist()) {
                GError* error = nullptr;
                bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
                if (error) g_error_free(error);
            }
        }
        return bus;
    }

    static gboolean send(gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        Loop* self = pending->owner;
        GDBusConnection* bus = self->connection();
        if (!bus) {
            self->finish(false);
            return G_SOURCE_REMOVE;
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.quillstone.desktop"));
        static const std::string icon = notification_icon();
        GVariant* args = g_variant_new("(susssasa{sv}i)", "Quillstone", 0u, icon.c_str(), pending->notice.title.c_str(),
                                       pending->notice.body.c_str(), &actions, &hints, -1);
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &Loop::answered, self);
        ++self->in_flight;
        return G_SOURCE_REMOVE;
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
        Loop* self = static_cast<Loop*>(data);
        --self->in_flight;
        self->finish(reply != nullptr);
    }
};

DbusNotifier::DbusNotifier(NoticeDone on_done) : loop_(std::make_unique<Loop>()) {
    loop_->on_done = std::move(on_done);
    loop_->context = g_main_context_new();
    loop_->loop = g_main_loop_new(loop_->context, FALSE);
    loop_->thread = std::thread([loop = loop_.get()] {
        g_main_context_push_thread_default(loop->context);
        g_main_loop_run(loop->loop);
        // Let calls still in flight report before the connection goes; each ends within its time-out.
        while (loop->in_flight > 0 || g_main_context_pending(loop->context))
            g_main_context_iteration(loop->context, TRUE);
        if (loop->bus) g_object_unref(loop->bus);
        g_main_context_pop_thread_default(loop->context);
    });
}

DbusNotifier::~DbusNotifier() {
    // Quitting through the loop's own queue, behind the notices already posted, also covers a loop not yet running.
    g_main_context_invoke(
        loop_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_->loop);
    loop_->thread.join();
    g_main_loop_unref(loop_->loop);
    g_main_context_unref(loop_->context);
}

void DbusNotifier::notify(const Notice& notice) {
    auto pending = std::make_unique<Loop::Pending>(Loop::Pending{loop_.get(), notice});
    g_main_context_invoke(loop_->context, &Loop::send, pending.release());
}

} // namespace quill::shell::desktop
