// Stand-in services on the private session bus of scripts/test-desktop, and the test's own calls to the bus.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quill::it {

// Helpers for tests that talk to the session bus, as a client and as a service. BusClient makes
// blocking calls on its own connection and returns replies as Variant, which frees them.
// BusService runs a GLib main loop on a thread of its own: its constructor waits until that thread
// has registered the object and owns the name, or throws the reason it could not. Calls then reach
// the given handlers on that thread until the destructor quits the loop and joins it.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

inline std::string session_bus_address() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) throw std::runtime_error("no session bus (run through scripts/test-desktop)");
    std::string out = address;
    g_free(address);
    return out;
}

// A private connection, so the program's own shared connection in this process is never involved.
inline GDBusConnection* connect_to_session_bus() {
    GError* error = nullptr;
    // The message-bus flag makes GLib perform the bus's opening handshake and obtain a unique
    // name. The caller owns the returned reference.
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(session_bus_address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (!bus) {
        // The text is copied because freeing the error frees it too.
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot connect to the session bus: " + message);
    }
    return bus;
}

// Synchronous calls for the test thread.
class BusClient {
  public:
    BusClient() : bus_(connect_to_session_bus()) {}
    ~BusClient() { g_object_unref(bus_); }
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // Null on failure; `args` is consumed.
    Variant call(const std::string& destination, const std::string& path, const char* interface, const char* method,
                 GVariant* args, const char* reply_type = nullptr) {
        // Blocks for up to 5000 ms. A reply whose type differs from `reply_type` also counts as a
        // failure, and the cause is dropped because no error is requested.
        GVariant* reply = g_dbus_connection_call_sync(bus_, destination.c_str(), path.c_str(), interface, method, args,
                                                      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        return Variant(reply);
    }

    // The property's value, or null.
    Variant property(const std::string& destination, const std::string& path, const char* interface, const char* name) {
        Variant reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", interface, name), "(v)");
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // Unpacking "v" gives a new reference to the inner value, so it outlives `reply`.
        g_variant_get(reply.get(), "(v)", &value);
        return Variant(value);
    }

  private:
    GDBusConnection* bus_;
};

// One object of a stand-in service that owns `name`, answered on a thread of its own. The handlers run on that
// thread; a method handler that does not answer at once keeps the invocation (and must answer it later).
class BusService {
  public:
    using MethodHandler =
        std::function<void(const std::string& sender, const std::string& method, GVariant*, GDBusMethodInvocation*)>;
    using PropertyHandler = std::function<GVariant*(const std::string& property)>;

    BusService(std::string name, std::string path, const char* xml, MethodHandler on_call,
               PropertyHandler on_property = {})
        : name_(std::move(name)), path_(std::move(path)), xml_(xml), on_call_(std::move(on_call)),
          on_property_(std::move(on_property)) {
        std::promise<std::string> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] { serve(ready); });
        const std::string failure = started.get();
        if (!failure.empty()) {
            // A constructor that throws runs no destructor, and destroying a thread that is still
            // joinable would terminate the program.
            stop();
            throw std::runtime_error(failure);
        }
    }
    ~BusService() { stop(); }
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

  private:
    static void method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // The handler takes over the invocation: it may answer now or keep it, as
        // FakeNotificationService does when it plays a hung daemon.
        static_cast<BusService*>(data)->on_call_(sender ? sender : "", method, parameters, invocation);
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GError** error, gpointer data) {
        auto* self = static_cast<BusService*>(data);
        GVariant* value = self->on_property_ ? self->on_property_(property) : nullptr;
        // GDBus expects an error whenever a getter returns null, so a missing handler and an
        // unknown property both end here.
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return value;
    }

    void serve(std::promise<std::string>& ready) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // GDBus delivers an object's calls to the context that is the thread default at
        // registration, so this must come before registering.
        g_main_context_push_thread_default(context_);
        std::string failure;
        try {
            bus_ = connect_to_session_bus();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (bus_) {
            GError* error = nullptr;
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_, &error);
            static const GDBusInterfaceVTable vtable{&method_call, &get_property, nullptr, {}};
            if (node) {
                // Only the first interface in the XML is served.
                g_dbus_connection_register_object(bus_, path_.c_str(), node->interfaces[0], &vtable, this, nullptr,
                                                  &error);
                g_dbus_node_info_unref(node);
            }
            // The name is requested after the object is registered, so a client that sees the name
            // finds the object. An earlier error skips the request, since a GError that is already
            // set must not be passed on.
            GVariant* owned = error ? nullptr
                                    : g_dbus_connection_call_sync(
                                          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "RequestName", g_variant_new("(su)", name_.c_str(), 4u),
                                          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            guint32 reply = 0;
            if (owned) {
                g_variant_get(owned, "(u)", &reply);
                g_variant_unref(owned);
            }
            if (error) {
                failure = error->message;
                g_error_free(error);
            } else if (reply != 1) {
                failure = "the stand-in could not own " + name_;
            }
        }
        // Releases the constructor; an empty string means success. Calls arriving before the loop
        // runs wait in the context.
        ready.set_value(failure);
        if (failure.empty()) g_main_loop_run(loop_);
        if (bus_) {
            // Replies are written asynchronously, so the last ones, such as those to calls held
            // until shutdown, could be lost without this flush.
            g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_pop_thread_default(context_);
    }

    void stop() {
        if (!thread_.joinable()) return;
        // Quitting directly could come before the loop has started and be forgotten; as a task in
        // the context it runs only inside the loop.
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        // The thread uses the loop and context until it ends, so they are released after the join.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    std::string name_, path_;
    // Not copied; it is read only while the constructor waits.
    const char* xml_;
    // Called unchecked, so it must not be empty, unlike `on_property_`.
    MethodHandler on_call_;
    PropertyHandler on_property_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Stays null when connecting failed, which skips registration and cleanup.
    GDBusConnection* bus_ = nullptr;
    std::thread thread_;
};

} // namespace quill::it
