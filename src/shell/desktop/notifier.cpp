#include "shell/desktop/notifier.h"

#include "shell/desktop/icons.h"

#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
        std::filesystem::path file = folder / kApplicationIconName;
        file += ".png";
        if (gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr)) {
            std::string text = uri;
            g_free(uri);
            return text;
        }
    }
    return std::string(kApplicationIconName);
}

// Servers that offer "body-markup" read the body as a small subset of HTML, where a name like "Spring <b>sale</b>"
// would lose its tags and a bare "&" may drop the whole body. Our bodies are plain text throughout, so all of it is
// escaped; quotation marks need nothing outside attributes.
std::string escape_body_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

bool offers_body_markup(GVariant* capabilities) {
    GVariantIter* names = nullptr;
    g_variant_get(capabilities, "(as)", &names);
    bool found = false;
    const gchar* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name))
        found = found || std::string_view(name) == "body-markup";
    g_variant_iter_free(names);
    return found;
}

} // namespace

struct DbusNotifier::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr; // touched only on the loop thread
    bool bus_tried = false;
    int in_flight = 0; // calls sent and not yet answered
    // What the server reads its bodies as: asked once, before the first notice, and asked again only after a
    // question that went unanswered. Notices that come while the question is out wait for its answer.
    enum class BodyKind { unknown, asking, plain, markup } body_kind = BodyKind::unknown;
    std::vector<Notice> waiting;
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
        if (self->body_kind == BodyKind::unknown) self->ask_capabilities(bus);
        if (self->body_kind == BodyKind::asking)
            self->waiting.push_back(std::move(pending->notice));
        else
            self->call_notify(bus, std::move(pending->notice));
        return G_SOURCE_REMOVE;
    }

    void ask_capabilities(GDBusConnection* bus) {
        body_kind = BodyKind::asking;
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &Loop::capabilities_answered,
                               this);
        ++in_flight;
    }

    static void capabilities_answered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        Loop* self = static_cast<Loop*>(data);
        --self->in_flight;
        if (!reply)
            self->body_kind = BodyKind::unknown;
        else
            self->body_kind = offers_body_markup(reply) ? BodyKind::markup : BodyKind::plain;
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
        std::vector<Notice> ready = std::move(self->waiting);
        self->waiting.clear();
        // A server that did not say gets the plain text this time, and is asked again with the next notice.
        for (Notice& notice : ready)
            self->call_notify(G_DBUS_CONNECTION(source), std::move(notice));
    }

    void call_notify(GDBusConnection* bus, Notice notice) {
        if (body_kind == BodyKind::markup) notice.body = escape_body_markup(notice.body);
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.quillstone.desktop"));
        static const std::string icon = notification_icon();
        GVariant* args = g_variant_new("(susssasa{sv}i)", "Quillstone", 0u, icon.c_str(), notice.title.c_str(),
                                       notice.body.c_str(), &actions, &hints, -1);
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &Loop::answered, this);
        ++in_flight;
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
