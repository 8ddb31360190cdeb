// The program with its window on a throw-away X display, and its notifications on a private session bus; run
// through scripts/test-desktop. The X server is inspected directly, as a window manager would see it.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>

#include "../app/program.h"
#include "bus.h"
#include "shell/desktop/desktop_shell.h"
#include "shell/desktop/notifier.h"

// Last: Xlib's macros (None, Bool, Status, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace quill::it;

template <class Check> bool eventually(Check check, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The web view starts its own processes and renders in software: give it time on a busy machine.
constexpr auto kWindowWait = 90s;

struct FoundWindow {
    Window id = 0;
    bool viewable = false;
    int width = 0;
    int height = 0;
};

class XDisplay {
  public:
    XDisplay() : display_(XOpenDisplay(nullptr)) {
        if (!display_) throw std::runtime_error("no X display (run through scripts/test-desktop)");
    }
    ~XDisplay() { XCloseDisplay(display_); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // The top-level window with the role "main" and the title "Quillstone"; none before the program shows it.
    std::optional<FoundWindow> main_window() {
        XSync(display_, False);
        return search(DefaultRootWindow(display_), [this](Window w) {
            return text_property(w, "WM_WINDOW_ROLE") == "main" && text_property(w, "WM_NAME") == "Quillstone";
        });
    }

    // A dialog on screen with this title.
    std::optional<FoundWindow> viewable_dialog(const std::string& title) {
        XSync(display_, False);
        auto found = search(DefaultRootWindow(display_), [this, &title](Window w) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display_, w, &attributes);
            return attributes.map_state == IsViewable && text_property(w, "WM_WINDOW_ROLE") != "main" &&
                   text_property(w, "WM_NAME") == title;
        });
        return found;
    }

    bool main_window_viewable() {
        const auto found = main_window();
        return found && found->viewable;
    }

    XSizeHints size_hints(Window window) {
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display_, window, &hints, &supplied);
        return hints;
    }

    // How many colours a grid of samples of the window shows: one while the page is still blank.
    std::size_t colours(const FoundWindow& window) {
        XImage* image = XGetImage(display_, window.id, 0, 0, window.width, window.height, AllPlanes, ZPixmap);
        if (!image) return 0;
        std::set<unsigned long> seen;
        for (int y = 0; y < window.height; y += 4)
            for (int x = 0; x < window.width; x += 4)
                seen.insert(XGetPixel(image, x, y));
        if (const char* folder = std::getenv("QUILL_TEST_SCREENSHOT_DIR")) save_ppm(image, window, folder);
        XDestroyImage(image);
        return seen.size();
    }

    // A press and release of the left button at a point of the window, as the user's own.
    void click(Window window, int x, int y) {
        int root_x = 0, root_y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
        XTestFakeMotionEvent(display_, -1, root_x, root_y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, 50);
        XFlush(display_);
    }

    // What a window manager sends for the title bar's close button.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

  private:
    std::string text_property(Window window, const char* name) {
        XTextProperty property{};
        std::string out;
        if (XGetTextProperty(display_, window, &property, XInternAtom(display_, name, False)) && property.value) {
            out.assign(reinterpret_cast<const char*>(property.value), property.nitems);
            XFree(property.value);
        }
        return out;
    }

    std::optional<FoundWindow> search(Window parent, const std::function<bool(Window)>& wanted) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return std::nullopt;
        std::optional<FoundWindow> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            const Window w = children[i];
            if (wanted(w)) {
                XWindowAttributes attributes{};
                XGetWindowAttributes(display_, w, &attributes);
                found = FoundWindow{w, attributes.map_state == IsViewable, attributes.width, attributes.height};
            } else {
                found = search(w, wanted);
            }
        }
        if (children) XFree(children);
        return found;
    }

    void save_ppm(XImage* image, const FoundWindow& window, const char* folder) {
        std::ofstream out(fs::path(folder) / "quillstone-window.ppm", std::ios::binary);
        out << "P6\n" << window.width << ' ' << window.height << "\n255\n";
        for (int y = 0; y < window.height; ++y)
            for (int x = 0; x < window.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                out.put(static_cast<char>((pixel >> 16) & 0xff));
                out.put(static_cast<char>((pixel >> 8) & 0xff));
                out.put(static_cast<char>(pixel & 0xff));
            }
    }

    Display* display_;
};

// One user's folders; the program under test and any second start share them.
struct Session {
    ProgramFolder temp;
    fs::path data() const { return temp.path() / "data"; }
    fs::path run() const { return temp.path() / "run"; }

    std::unique_ptr<Program> start(std::vector<std::string> args) {
        return std::make_unique<Program>(std::move(args), data(), run(), fs::temp_directory_path(), true);
    }
    // A start with a window takes over the instance socket once its shell is up.
    bool instance_serving() const { return fs::exists(run() / "com.quillstone.desktop" / "instance.sock"); }
};

TEST(Desktop, TheWindowShowsThePageWithoutPrintingTheSecret) {
    Session session;
    XDisplay x;
    auto program = session.start({});
    ASSERT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait)) << program->stderr_text();
    const auto window = *x.main_window();
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 800);
    const XSizeHints hints = x.size_hints(window.id);
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 1024);
    EXPECT_EQ(hints.min_height, 680);

    // The page has drawn once the window shows more than its background.
    EXPECT_TRUE(eventually([&] { return x.colours(window) > 8; }, kWindowWait)) << program->stderr_text();

    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait_exit(20s), 0);
    EXPECT_EQ(program->stdout_rest().find("token="), std::string::npos) << program->stdout_rest();
}

TEST(Desktop, AHiddenStartShowsNoWindowUntilTheProgramIsStartedAgain) {
    Session session;
    XDisplay x;
    auto program = session.start({"--hidden"});
    ASSERT_TRUE(eventually([&] { return session.instance_serving(); }, kWindowWait)) << program->stderr_text();
    // Long enough for a window to have appeared if the start had shown one.
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(x.main_window_viewable());

    auto hidden_again = session.start({"--hidden"});
    EXPECT_EQ(hidden_again->wait_exit(20s), 0);
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(x.main_window_viewable());

    auto second = session.start({});
    EXPECT_EQ(second->wait_exit(20s), 0);
    EXPECT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait)) << program->stderr_text();

    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait_exit(20s), 0);
}

// Background mode is on in a new database: closing hides the window and the program goes on.
TEST(Desktop, ClosingWithBackgroundModeOnHidesTheWindowAndKeepsRunning) {
    Session session;
    XDisplay x;
    auto program = session.start({});
    ASSERT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait)) << program->stderr_text();

    x.request_close(x.main_window()->id);
    EXPECT_TRUE(eventually([&] { return !x.main_window_viewable(); }, 30s));
    EXPECT_FALSE(program->wait_exit(3s)) << "the program ended on close";

    auto second = session.start({});
    EXPECT_EQ(second->wait_exit(20s), 0);
    EXPECT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait));

    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait_exit(20s), 0);
}

TEST(Desktop, ClosingWithBackgroundModeOffEndsWithZero) {
    Session session;
    {
        // Switched off through the settings, by a headless run on the same data.
        Program headless({"--headless"}, session.data(), session.run());
        const auto line = headless.wait_line("Quillstone is running at ");
        ASSERT_TRUE(line) << headless.stderr_text();
        const Address address = parse_address(*line);
        auto current = call(address, "get_settings");
        ASSERT_TRUE(current);
        nlohmann::json settings = nlohmann::json::parse(current->body);
        settings["backgroundMode"] = false;
        settings["clearAiApiKey"] = false;
        settings["clearGoogleAnalyticsCredentials"] = false;
        auto saved = call(address, "save_settings", nlohmann::json{{"settings", settings}}.dump());
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->status, 200) << saved->body;
        call(address, "exit_app");
        ASSERT_EQ(headless.wait_exit(), 0);
    }
    XDisplay x;
    auto program = session.start({});
    ASSERT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait)) << program->stderr_text();
    x.request_close(x.main_window()->id);
    EXPECT_EQ(program->wait_exit(30s), 0) << program->stderr_text();
}

// The dialog commands come from other threads (the UI server's) and run on the GTK thread, which here is the
// test's main thread; a dialog still open when the program quits is answered as cancelled.
TEST(Dialogs, RunOnTheGtkThreadAndEndWithTheProgram) {
    using quill::shell::desktop::DesktopShell;
    using quill::shell::desktop::ShellCommandError;
    std::unique_ptr<DesktopShell> shell = DesktopShell::create({});
    ASSERT_TRUE(shell);
    shell->hide();
    auto& commands = shell->commands();
    const auto ask = [&commands](std::string name, nlohmann::json args) {
        return std::async(std::launch::async, [&commands, name, args] { return commands.run(name, args); });
    };

    std::string failure;
    std::thread user([&] {
        XDisplay x;
        // Closes the dialog as the user would, again each second until its answer arrives: on a busy machine a
        // close sent while the new window is still settling can be lost. A dialog that never answers ends the
        // program, which answers it, so the test fails instead of hanging.
        const auto close_until_answered = [&](const std::string& title, std::future<nlohmann::json>& answer) {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (std::chrono::steady_clock::now() < deadline) {
                if (auto dialog = x.viewable_dialog(title)) x.request_close(dialog->id);
                if (answer.wait_for(1s) == std::future_status::ready) return true;
            }
            shell->quit();
            return false;
        };
        auto confirm = ask("shell_confirm", {{"message", "Delete the campaign?"}});
        if (!close_until_answered("Quillstone", confirm)) {
            failure += "the confirmation box was not closed; ";
            return;
        }
        if (confirm.get() != nlohmann::json(false)) failure += "a closed confirmation was not a no; ";

        auto message = ask("shell_message", {{"message", "Saved."}});
        if (!close_until_answered("Quillstone", message)) {
            failure += "the message box was not closed; ";
            return;
        }
        if (!message.get().is_null()) failure += "a message box answered something; ";

        try {
            ask("shell_confirm", nlohmann::json::object()).get();
            failure += "a confirmation without a message was asked; ";
        } catch (const ShellCommandError& e) {
            if (std::string(e.what()) != "The argument message is missing.") failure += e.what();
        }

        auto save = ask("shell_save_dialog", {{"suggestedName", "contacts.csv"}, {"extensions", {"csv"}}});
        if (!eventually([&] { return x.viewable_dialog("Save").has_value(); }, 60s)) failure += "no save dialog; ";
        shell->quit();
        if (save.wait_for(30s) != std::future_status::ready)
            failure += "the save dialog outlived the program; ";
        else if (!save.get().is_null())
            failure += "a save dialog ended by quitting chose a file; ";
    });
    shell->run();
    user.join();
    EXPECT_EQ(failure, "");
}

// Saving over an existing file asks first, in a question of the save dialog's own; quitting then ends both,
// and the save chooses nothing.
TEST(Dialogs, QuittingEndsTheQuestionWhetherToReplaceAFile) {
    using quill::shell::desktop::DesktopShell;
    ProgramFolder folder;
    std::ofstream(folder.path() / "contacts.csv") << "email\n";
    std::unique_ptr<DesktopShell> shell = DesktopShell::create({});
    ASSERT_TRUE(shell);
    shell->hide();
    // Asks the GTK thread, which runs every dialog's loop, what it sees.
    const auto on_gtk = [&shell](std::function<bool()> look) {
        auto answer = std::make_shared<std::promise<bool>>();
        auto seen = answer->get_future();
        shell->post([answer, look] { answer->set_value(look()); });
        return seen.wait_for(30s) == std::future_status::ready && seen.get();
    };
    const auto visible = [](bool (*is_kind)(gpointer)) -> GtkWidget* {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !found; w = w->next)
            if (is_kind(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found;
    };
    const auto is_chooser = [](gpointer w) -> bool { return GTK_IS_FILE_CHOOSER_DIALOG(w); };
    const auto is_question = [](gpointer w) -> bool { return GTK_IS_MESSAGE_DIALOG(w); };

    std::string failure;
    std::thread user([&] {
        auto save = std::async(std::launch::async, [&shell] {
            return shell->commands().run("shell_save_dialog",
                                         {{"suggestedName", "contacts.csv"}, {"extensions", {"csv"}}});
        });
        if (!eventually([&] { return on_gtk([&] { return visible(is_chooser) != nullptr; }); }, 60s))
            failure += "no save dialog; ";
        const std::string target = (folder.path() / "contacts.csv").string();
        on_gtk([&] {
            GtkWidget* chooser = visible(is_chooser);
            if (chooser) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), target.c_str());
            return chooser != nullptr;
        });
        // The chooser moves to the folder in the background; "Save" pressed before that would miss the file.
        const std::string target_folder = folder.path().string();
        const auto in_folder = [&] {
            return on_gtk([&] {
                GtkWidget* chooser = visible(is_chooser);
                if (!chooser) return false;
                gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
                const bool there = current && target_folder == current;
                g_free(current);
                return there;
            });
        };
        if (!eventually(in_folder, 60s)) failure += "the save dialog never showed the folder; ";
        std::this_thread::sleep_for(1s);
        // The press of "Save" over the existing file: the question runs inside this task, so it is not awaited.
        shell->post([&] {
            if (GtkWidget* chooser = visible(is_chooser)) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        });
        if (!eventually([&] { return on_gtk([&] { return visible(is_question) != nullptr; }); }, 60s))
            failure += "no question whether to replace the file; ";
        shell->quit();
        if (save.wait_for(30s) != std::future_status::ready) {
            failure += "the question outlived the program; ";
            // Answered by hand, so that the test ends.
            shell->post([&] {
                if (GtkWidget* question = visible(is_question))
                    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
            });
        }
        if (!save.get().is_null()) failure += "a save dialog ended by quitting chose a file; ";
    });
    shell->run();
    user.join();
    EXPECT_EQ(failure, "");
}

// The window shows the program's page only. A link to another site that the user clicks, in the page or with
// target=_blank, goes to the user's browser; a script that moves the page away or opens a window unasked goes
// nowhere; no outside page is ever fetched into the window or a second view.
TEST(Navigation, LinksToOtherSitesOpenOutsideAndNeverInTheWindow) {
    using quill::shell::desktop::DesktopShell;
    httplib::Server outside;
    std::atomic<int> outside_fetches = 0;
    outside.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++outside_fetches;
        res.set_content("<html><body>outside</body></html>", "text/html");
    });
    const int outside_port = outside.bind_to_any_port("127.0.0.1");
    ASSERT_GT(outside_port, 0);
    std::thread outside_thread([&] { outside.listen_after_bind(); });

    const std::string away = "http://127.0.0.1:" + std::to_string(outside_port);
    httplib::Server own;
    std::promise<void> ready;
    const auto block = [](const char* top) {
        return std::string("style='position:fixed;left:0;top:") + top +
               ";width:300px;height:100px;display:block;background:#36c;color:#fff'";
    };
    std::string page = "<html><body style='margin:0'>";
    page += "<a id='plain' " + block("0") + " href='" + away + "/plain'>plain</a>";
    page += "<a id='blank' " + block("150px") + " target='_blank' href='" + away + "/blank'>blank</a>";
    page += "<script>setTimeout(() => window.open('" + away + "/popup'), 100);";
    page += "setTimeout(() => { location.href = '" + away + "/moved'; }, 300);";
    page += "setTimeout(() => fetch('/ready'), 600);</script></body></html>";
    own.Get("/", [&page](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });
    own.Get("/ready", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/plain");
        try {
            ready.set_value();
        } catch (const std::future_error&) {
        }
    });
    const int own_port = own.bind_to_any_port("127.0.0.1");
    ASSERT_GT(own_port, 0);
    std::thread own_thread([&] { own.listen_after_bind(); });

    std::vector<std::string> opened; // on the GTK thread only, read after the loop
    quill::shell::desktop::ShellHandlers handlers;
    handlers.on_outside_link = [&opened](const std::string& url) { opened.push_back(url); };
    std::unique_ptr<DesktopShell> shell = DesktopShell::create(std::move(handlers));
    ASSERT_TRUE(shell);
    shell->load("http://127.0.0.1:" + std::to_string(own_port) + "/");
    std::string failure;
    std::thread user([&] {
        XDisplay x;
        if (ready.get_future().wait_for(kWindowWait) != std::future_status::ready) {
            failure += "the page never loaded, or a script moved it away; ";
        } else if (!eventually([&] { return x.main_window_viewable(); }, kWindowWait)) {
            failure += "no window; ";
        } else {
            const Window window = x.main_window()->id;
            x.click(window, 50, 50);
            std::this_thread::sleep_for(1s);
            x.click(window, 50, 200);
            std::this_thread::sleep_for(3s);
        }
        shell->quit();
    });
    shell->run();
    user.join();
    own.stop();
    outside.stop();
    own_thread.join();
    outside_thread.join();

    EXPECT_EQ(failure, "");
    EXPECT_EQ(opened, (std::vector<std::string>{away + "/plain", away + "/blank"}));
    EXPECT_EQ(outside_fetches.load(), 0);
}

// A stand-in for the desktop's notification daemon on the private session bus: it tells its capabilities and
// records each Notify call and answers it, or holds every call unanswered like a hung daemon.
class FakeNotificationService {
  public:
    struct Call {
        std::string app_name, icon, summary, body;
    };

    explicit FakeNotificationService(bool answers, std::vector<std::string> capabilities = {"body"})
        : capabilities_(std::move(capabilities)),
          service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kInterface,
                   [this, answers](const std::string&, const std::string& method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation) {
                       std::lock_guard lock(mutex_);
                       if (method == "GetCapabilities") {
                           ++capability_questions_;
                       } else if (method == "Notify") {
                           const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                           guint32 replaces = 0;
                           g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                                         nullptr, nullptr, nullptr);
                           calls_.push_back({app, icon, summary, body});
                       }
                       if (!answers)
                           held_.push_back(invocation);
                       else if (method == "GetCapabilities")
                           g_dbus_method_invocation_return_value(invocation, capabilities_variant());
                       else
                           g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
                   }) {}
    ~FakeNotificationService() {
        std::lock_guard lock(mutex_);
        for (GDBusMethodInvocation* held : held_)
            g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "stopped");
    }

    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int capability_questions() {
        std::lock_guard lock(mutex_);
        return capability_questions_;
    }

  private:
    static constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
        <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
        <arg type="u" direction="out"/></method></interface></node>)";

    GVariant* capabilities_variant() const {
        std::vector<const gchar*> names;
        for (const std::string& name : capabilities_)
            names.push_back(name.c_str());
        return g_variant_new("(@as)", g_variant_new_strv(names.data(), static_cast<gssize>(names.size())));
    }

    const std::vector<std::string> capabilities_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    int capability_questions_ = 0;
    std::vector<GDBusMethodInvocation*> held_;
    BusService service_; // last: it calls back into the members above until it is gone
};

// A stand-in tray host: the StatusNotifierWatcher with which a tray icon registers itself.
class FakeTrayHost {
  public:
    struct Item {
        std::string service, path;
    };

    FakeTrayHost()
        : service_(
              "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kInterface,
              [this](const std::string& sender, const std::string& method, GVariant* parameters,
                     GDBusMethodInvocation* invocation) {
                  if (method == "RegisterStatusNotifierItem") {
                      const gchar* named = nullptr;
                      g_variant_get(parameters, "(&s)", &named);
                      const std::string item = named;
                      std::lock_guard lock(mutex_);
                      // An item names either its object path or its own bus name.
                      if (item.starts_with("/"))
                          items_.push_back({sender, item});
                      else
                          items_.push_back({item, "/StatusNotifierItem"});
                  }
                  g_dbus_method_invocation_return_value(invocation, nullptr);
              },
              [](const std::string& property) -> GVariant* {
                  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
                  if (property == "ProtocolVersion") return g_variant_new_int32(0);
                  if (property == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
                  return nullptr;
              }) {}

    std::optional<Item> item() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return items_.back();
    }

  private:
    static constexpr const char* kInterface = R"(<node><interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
        <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
        <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <property name="ProtocolVersion" type="i" access="read"/>
        <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
        <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
        <signal name="StatusNotifierHostRegistered"/></interface></node>)";

    std::mutex mutex_;
    std::vector<Item> items_;
    BusService service_;
};

struct MenuEntry {
    int id = 0;
    std::string label;
};

// The tray menu's top-level entries, as a tray host reads them (com.canonical.dbusmenu).
std::vector<MenuEntry> tray_menu(BusClient& bus, const std::string& service, const std::string& menu_path) {
    std::vector<MenuEntry> entries;
    Variant layout = bus.call(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!layout) return entries;
    Variant root(g_variant_get_child_value(layout.get(), 1));
    Variant children(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        Variant boxed(g_variant_get_child_value(children.get(), i));
        Variant child(g_variant_get_variant(boxed.get()));
        Variant id(g_variant_get_child_value(child.get(), 0));
        Variant properties(g_variant_get_child_value(child.get(), 1));
        const gchar* label = nullptr;
        if (g_variant_lookup(properties.get(), "label", "&s", &label))
            entries.push_back({g_variant_get_int32(id.get()), label});
    }
    return entries;
}

void click(BusClient& bus, const std::string& service, const std::string& menu_path, int id) {
    bus.call(service, menu_path, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
}

TEST(Desktop, TheTrayMenuOpensTheWindowAndQuits) {
    FakeNotificationService notifications(true);
    FakeTrayHost host;
    Session session;
    XDisplay x;
    BusClient bus;
    auto program = session.start({"--hidden"});
    ASSERT_TRUE(eventually([&] { return host.item().has_value(); }, kWindowWait)) << program->stderr_text();
    const auto item = *host.item();

    Variant title = bus.property(item.service, item.path, "org.kde.StatusNotifierItem", "Title");
    ASSERT_TRUE(title);
    EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Quillstone");
    Variant menu = bus.property(item.service, item.path, "org.kde.StatusNotifierItem", "Menu");
    ASSERT_TRUE(menu);
    const std::string menu_path = g_variant_get_string(menu.get(), nullptr);

    std::vector<MenuEntry> entries;
    ASSERT_TRUE(eventually([&] { return (entries = tray_menu(bus, item.service, menu_path)).size() >= 2; }, 30s));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Open Quillstone");
    EXPECT_EQ(entries[1].label, "Quit Quillstone");

    EXPECT_FALSE(x.main_window_viewable());
    click(bus, item.service, menu_path, entries[0].id);
    EXPECT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait)) << program->stderr_text();

    // With the icon in the tray, closing the window needs no word.
    x.request_close(x.main_window()->id);
    EXPECT_TRUE(eventually([&] { return !x.main_window_viewable(); }, 30s));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(notifications.calls().empty()) << notifications.calls()[0].summary;

    click(bus, item.service, menu_path, entries[1].id);
    EXPECT_EQ(program->wait_exit(30s), 0) << program->stderr_text();
    // Quit closes every database connection: SQLite removes its log files, and the database is one file.
    const fs::path folder = session.data() / "com.quillstone.desktop";
    EXPECT_TRUE(fs::exists(folder / "quillstone.sqlite3"));
    EXPECT_FALSE(fs::exists(folder / "quillstone.sqlite3-wal"));
    EXPECT_FALSE(fs::exists(folder / "quillstone.sqlite3-shm"));
}

// Without a tray host nothing on screen shows that a closed window's program runs on: the first close says so.
TEST(Desktop, ClosingWithoutATrayHostSaysOnceThatQuillstoneKeepsRunning) {
    FakeNotificationService notifications(true);
    Session session;
    XDisplay x;
    auto program = session.start({});
    for (int close = 0; close < 2; ++close) {
        if (close > 0) {
            EXPECT_EQ(session.start({})->wait_exit(20s), 0);
        }
        ASSERT_TRUE(eventually([&] { return x.main_window_viewable(); }, kWindowWait)) << program->stderr_text();
        x.request_close(x.main_window()->id);
        EXPECT_TRUE(eventually([&] { return !x.main_window_viewable(); }, 30s));
        EXPECT_TRUE(eventually([&] { return !notifications.calls().empty(); }, 30s));
    }
    std::this_thread::sleep_for(3s);
    const auto calls = notifications.calls();
    ASSERT_EQ(calls.size(), 1u) << "said once a run";
    EXPECT_EQ(calls[0].summary, "Quillstone keeps running");
    EXPECT_NE(calls[0].body.find("Start Quillstone again"), std::string::npos) << calls[0].body;
    EXPECT_FALSE(program->wait_exit(1s)) << "the program ended on close";

    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait_exit(20s), 0);
}

// The delivery worker reports how many campaigns are sending; a tray host sees it in the icon's title and state.
TEST(Tray, ShowsWhetherCampaignsAreSending) {
    using quill::shell::desktop::DesktopShell;
    FakeTrayHost host;
    std::unique_ptr<DesktopShell> shell = DesktopShell::create({});
    ASSERT_TRUE(shell);
    shell->hide();

    std::string failure;
    std::thread worker([&] {
        BusClient bus;
        const auto read = [&](const char* name) -> std::string {
            const auto item = host.item();
            if (!item) return "";
            Variant value = bus.property(item->service, item->path, "org.kde.StatusNotifierItem", name);
            return value ? g_variant_get_string(value.get(), nullptr) : "";
        };
        const auto shows = [&](const std::string& title, const std::string& status) {
            return eventually([&] { return read("Title") == title && read("Status") == status; }, 30s);
        };
        // The two images are the program's own, as files in the folder the item names for its icons.
        const auto image_of = [&](const char* property) -> std::string {
            const std::string name = read(property), folder = read("IconThemePath");
            if (name.empty() || folder.empty()) return "";
            std::ifstream in(std::filesystem::path(folder) / (name + ".png"), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            return bytes.starts_with("\x89PNG") ? name : "";
        };
        if (!shows("Quillstone", "Active")) failure += "the idle tray was " + read("Title") + "; ";
        if (image_of("IconName") != "quillstone-tray-idle") failure += "the idle image was " + read("IconName") + "; ";
        if (image_of("AttentionIconName") != "quillstone-tray-busy")
            failure += "the attention image was " + read("AttentionIconName") + "; ";
        shell->show_sending_count(2);
        if (!shows("Quillstone · Sending campaign", "NeedsAttention"))
            failure += "while sending the tray was " + read("Title") + " " + read("Status") + "; ";
        if (!eventually([&] { return image_of("IconName") == "quillstone-tray-busy"; }, 30s))
            failure += "while sending the image was " + read("IconName") + "; ";
        shell->show_sending_count(0);
        if (!shows("Quillstone", "Active")) failure += "after sending the tray was " + read("Title") + "; ";
        if (!eventually([&] { return image_of("IconName") == "quillstone-tray-idle"; }, 30s))
            failure += "after sending the image was " + read("IconName") + "; ";
        shell->quit();
    });
    shell->run();
    worker.join();
    EXPECT_EQ(failure, "");
}

TEST(Notifications, ReachTheSessionsNotificationService) {
    FakeNotificationService service(true);
    std::promise<bool> done;
    auto answered = done.get_future();
    quill::shell::desktop::DbusNotifier notifier([&done](bool delivered) { done.set_value(delivered); });
    notifier.notify({"Campaign completed", "Spring newsletter: 120 sent"});
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(answered.get());
    const auto calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app_name, "Quillstone");
    // The application icon as a file, so that it shows also where the program is not installed.
    ASSERT_TRUE(calls[0].icon.starts_with("file:///")) << calls[0].icon;
    EXPECT_TRUE(std::filesystem::is_regular_file(calls[0].icon.substr(7))) << calls[0].icon;
    EXPECT_EQ(calls[0].summary, "Campaign completed");
    EXPECT_EQ(calls[0].body, "Spring newsletter: 120 sent");
}

// GNOME Shell, Plasma and dunst read the body as markup: there the names in it are escaped, so that they show as
// typed; a server without body-markup gets them as they are. The server is asked once, not per notice.
TEST(Notifications, BodiesAreEscapedOnlyForAServerThatReadsMarkup) {
    const std::string body = "\u201cSpring <b>sale</b> & \"more\"\u201d is now sending in the background.";
    struct Case {
        std::vector<std::string> capabilities;
        std::string expected;
    };
    const Case cases[] = {
        {{"actions", "body", "body-markup", "persistence"},
         "\u201cSpring &lt;b&gt;sale&lt;/b&gt; &amp; \"more\"\u201d is now sending in the background."},
        {{"actions", "body", "persistence"}, body},
    };
    for (const Case& c : cases) {
        FakeNotificationService service(true, c.capabilities);
        std::atomic<int> delivered{0};
        {
            quill::shell::desktop::DbusNotifier notifier([&delivered](bool ok) { delivered += ok ? 1 : 0; });
            notifier.notify({"Quillstone campaign started", body});
            notifier.notify({"Quillstone campaign started", body});
        } // the notifier's end waits for the answers of the calls it made
        EXPECT_EQ(delivered.load(), 2);
        const auto calls = service.calls();
        ASSERT_EQ(calls.size(), 2u);
        for (const auto& call : calls) {
            EXPECT_EQ(call.summary, "Quillstone campaign started");
            EXPECT_EQ(call.body, c.expected);
        }
        EXPECT_EQ(service.capability_questions(), 1);
    }
}

// A daemon that never answers costs the notifier's own thread its time-out; the caller goes on at once.
TEST(Notifications, AHungServiceNeverHoldsTheCaller) {
    FakeNotificationService service(false);
    std::promise<bool> done;
    auto answered = done.get_future();
    quill::shell::desktop::DbusNotifier notifier([&done](bool delivered) { done.set_value(delivered); });
    const auto before = std::chrono::steady_clock::now();
    notifier.notify({"Reply needs attention", ""});
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(answered.get());
    EXPECT_EQ(service.calls().size(), 1u);
}

} // namespace
