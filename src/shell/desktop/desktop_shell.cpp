/*
 * Builds a GTK window around a WebKit view, a tray indicator and native dialogs, and drives them
 * from one thread. DesktopShell::create initialises GTK and constructs GtkShell, which builds
 * window and tray at once but shows the window only from run. Work from other threads enters
 * through post as sources of the main loop; GtkShellCommands takes the same path and blocks its
 * caller until the dialog is answered. Close requests, outside links and tray clicks go the other
 * way, through ShellHandlers. quit sets a flag, ends open dialogs and then the loop; later dialog
 * commands fail on that flag.
 */
#include "shell/desktop/desktop_shell.h"

#include <future>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>
#include <webkit2/webkit2.h>

#include "shell/desktop/icons.h"
#include "shell/desktop/navigation.h"
#include "shell/desktop/tray_host.h"
#include "shell/desktop/tray_indicator.h"
#include "shell/desktop/web_renderer.h"

namespace quill::shell::desktop {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 680;

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

// Deletes the task at the end of the scope. GLib also calls this when it drops a source that never
// ran, so the task is freed either way.
void free_task(gpointer data) {
    std::unique_ptr<Task> owned(static_cast<Task*>(data));
}

void add_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& extensions) {
    // A filter without patterns would match no file, so an empty list adds none and the chooser
    // shows everything.
    if (extensions.empty()) return;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.empty() ? extensions.front().c_str() : name.c_str());
    // Extensions come without their dot: "csv" becomes the pattern "*.csv".
    for (const auto& ext : extensions)
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

// The embedded application icon in each of its sizes, for the window, its dialogs and the task switcher.
GList* application_icon_list() {
    GList* list = nullptr;
    for (const IconImage& image : embedded_icons()) {
        if (image.name != kApplicationIconName) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (!loader) continue;
        const bool read = gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr) &&
                          gdk_pixbuf_loader_close(loader, nullptr);
        // The loader owns its pixbuf, so the list takes a reference of its own before the loader
        // goes. An image that cannot be read is left out.
        if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
            list = g_list_append(list, g_object_ref(pixbuf));
        g_object_unref(loader);
    }
    // The caller owns the list and one reference to each pixbuf; null is the empty list.
    return list;
}

// The tray's image for the sending state, by name in the icon folder; the theme's application icon when the
// folder could not be written.
std::string tray_icon_name(bool busy) {
    if (icon_folder().empty()) return std::string(kApplicationIconName);
    return std::string(busy ? kTrayBusyIconName : kTrayIdleIconName);
}

class GtkShell;

// Dialogs on the GTK thread; a caller on another thread waits for the answer.
class GtkShellCommands final : public ShellCommands {
  public:
    explicit GtkShellCommands(GtkShell& shell) : shell_(shell) {}
    nlohmann::json run(const std::string& name, const nlohmann::json& args) override;
    nlohmann::json run_here(const std::string& name, const nlohmann::json& args);

  private:
    nlohmann::json run_chooser(GtkWidget* dialog);
    int run_dialog(GtkWidget* dialog);

    GtkShell& shell_;
};

class GtkShell final : public DesktopShell {
  public:
    // Needs GTK initialised and the thread that will run the loop. commands_ receives the shell
    // half built, but only stores the reference.
    explicit GtkShell(ShellHandlers handlers) : handlers_(std::move(handlers)), commands_(*this) {
        gtk_thread_ = std::this_thread::get_id();
        build_window();
        build_tray();
    }

    ~GtkShell() override {
        // The web view is the window's child and is destroyed with it.
        if (window_) gtk_widget_destroy(window_);
        if (indicator_) g_object_unref(indicator_);
    }

    // An idle source, never g_main_context_invoke: before the loop runs, invoke would run the task at once on
    // the calling thread, which is not the GTK thread.
    void post(Task task) override {
        auto owned = std::make_unique<Task>(std::move(task));
        // Default priority keeps tasks from waiting behind redraws, as idle priority would, and
        // tasks posted earlier run first. GLib owns the task from here and frees it through
        // free_task.
        g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, owned.release(), &free_task);
    }

    void run() override {
        // Set before show, which would otherwise only note the wish and leave the window off the
        // screen.
        running_ = true;
        if (start_visible_) show();
        gtk_main();
    }

    void quit() override {
        // Posted even from the GTK thread. A quit before run stays queued and ends the loop once
        // it has started.
        post([this] {
            // Set before the dialogs are answered, because run_dialog reads it as each nested loop
            // returns.
            quitting_ = true;
            // A dialog runs a loop of its own inside the main loop, and the save dialog runs its question
            // whether to replace a file inside that; each has to end before the main loop can.
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
            g_list_free(windows);
            // A dialog's own loop can dispatch this task with no gtk_main around it, and
            // gtk_main_quit needs one.
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }

    void load(const std::string& url) override {
        // Set before the load starts: decide_policy compares the first navigation with it too, and
        // an empty origin would get the page refused.
        origin_ = origin_of(url);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
    }

    void show() override {
        if (!running_) {
            start_visible_ = true;
            return;
        }
        gtk_widget_show_all(window_);
    }
    void unminimize() override {
        if (running_) gtk_window_deiconify(GTK_WINDOW(window_));
    }
    void set_focus() override {
        // Presenting a hidden window puts it on screen, so before run this does nothing and a
        // hidden start stays hidden.
        if (running_) gtk_window_present(GTK_WINDOW(window_));
    }
    void hide() override {
        if (!running_) {
            start_visible_ = false;
            return;
        }
        gtk_widget_hide(window_);
    }

    void show_sending_count(std::int64_t count) override {
        post([this, count] {
            if (!indicator_) return;
            app_indicator_set_title(indicator_, tray_title(count).c_str());
            app_indicator_set_icon_full(indicator_, tray_icon_name(count > 0).c_str(), tray_title(count).c_str());
            // The last argument is only a guide for the width to reserve. A count of 3 gives the
            // label "3" and the attention status; 0 gives an empty label and the active status.
            app_indicator_set_label(indicator_, count > 0 ? std::to_string(count).c_str() : "", "99");
            app_indicator_set_status(indicator_,
                                     count > 0 ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
        });
    }

    ShellCommands& commands() override { return commands_; }

    bool tray_shown() const override { return tray_host_.present(); }

    void set_page_theme(bool dark) override {
        GdkRGBA background{};
        gdk_rgba_parse(&background, dark ? kDarkPageBackground : kLightPageBackground);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &background);
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }

    bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }
    bool quitting() const { return quitting_; }
    GtkWindow* window() const { return GTK_WINDOW(window_); }

  private:
    void build_window() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_widget_set_name(window_, "main");
        gtk_window_set_role(GTK_WINDOW(window_), "main");
        gtk_window_set_title(GTK_WINDOW(window_), "Quillstone");
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        GdkGeometry hints{};
        hints.min_width = kMinWidth;
        hints.min_height = kMinHeight;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        if (GList* icons = application_icon_list()) {
            gtk_window_set_default_icon_list(icons);
            gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
            g_list_free_full(icons, g_object_unref);
        }
        view_ = webkit_web_view_new();
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::decide_policy), this);
        gtk_container_add(GTK_CONTAINER(window_), view_);
        // The close button only asks; the program decides whether the window hides or the program ends.
        g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             auto* shell = static_cast<GtkShell*>(self);
                             if (shell->handlers_.on_close_request) shell->handlers_.on_close_request();
                             // TRUE stops GTK's default handling, which would destroy the window
                             // and leave window_ dangling.
                             return TRUE;
                         }),
                         this);
    }

    // The window shows the program's page only: a link to another site goes to the user's browser, and a
    // target=_blank link or window.open never opens a second view.
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
        // A response decision is of another class and has no navigation action, so the cast below
        // fits only the other two kinds. FALSE leaves the decision to WebKit.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* shell = static_cast<GtkShell*>(self);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool by_user =
            webkit_navigation_action_is_user_gesture(action) ||
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        const std::string address = uri ? uri : "";
        const auto verdict =
            decide_navigation(shell->origin_, address, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, by_user);
        if (verdict == NavigationVerdict::load) return FALSE;
        webkit_policy_decision_ignore(decision);
        if (verdict == NavigationVerdict::open_outside && shell->handlers_.on_outside_link)
            shell->handlers_.on_outside_link(address);
        return TRUE;
    }

    // With no tray host the indicator stays passive and the program goes on without it. The indicator has no
    // left click, so "Open Quillstone" comes first in its menu and also takes the middle click.
    void build_tray() {
        indicator_ = make_tray_indicator("com.quillstone.desktop", tray_icon_name(false).c_str());
        if (!icon_folder().empty()) app_indicator_set_icon_theme_path(indicator_, icon_folder().c_str());
        app_indicator_set_title(indicator_, tray_title(0).c_str());
        app_indicator_set_attention_icon_full(indicator_, tray_icon_name(true).c_str(), kTraySendingTitle);
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* open_item = nullptr;
        for (const TrayMenuItem& entry : kTrayMenu) {
            GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
            // The item carries a pointer to its kTrayMenu entry for the handler to read back. The
            // loop has to bind by reference: a copy would be gone before the first click.
            g_object_set_data(G_OBJECT(item), "quill-tray-item", const_cast<TrayMenuItem*>(&entry));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                                 auto* shell = static_cast<GtkShell*>(self);
                                 const auto* entry = static_cast<const TrayMenuItem*>(
                                     g_object_get_data(G_OBJECT(item), "quill-tray-item"));
                                 if (shell->handlers_.on_tray_menu) shell->handlers_.on_tray_menu(entry->id);
                             }),
                             this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            if (entry.id == "open") open_item = item;
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        if (open_item) app_indicator_set_secondary_activate_target(indicator_, open_item);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    ShellHandlers handlers_;
    GtkShellCommands commands_;
    // Written once in the constructor and only read afterwards, so other threads can compare
    // themselves with it.
    std::thread::id gtk_thread_;
    GtkWidget* window_ = nullptr;
    GtkWidget* view_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    TrayHostWatch tray_host_;
    std::string origin_; // of the page the window loads; nothing else is shown in it
    bool running_ = false;
    bool start_visible_ = true;
    // Set by quit's task and never reset; both written and read on the GTK thread, so it needs no
    // lock.
    bool quitting_ = false;
};

nlohmann::json GtkShellCommands::run(const std::string& name, const nlohmann::json& args) {
    // Unknown names fail on the calling thread, before anything is posted. run_here relies on
    // this, since it treats a name it does not recognise as a message box.
    if (!is_shell_command(name)) throw ShellCommandError("Command " + name + " not found");
    // Waiting here on the GTK thread would block the very loop that has to run the task.
    if (shell_.on_gtk_thread()) return run_here(name, args);
    // Shared because std::function needs a copyable callable, while a promise can only be moved.
    auto answer = std::make_shared<std::promise<nlohmann::json>>();
    auto future = answer->get_future();
    shell_.post([this, answer, name, args] {
        try {
            answer->set_value(run_here(name, args));
        } catch (...) {
            // The future rethrows this in the waiting caller; otherwise it would unwind through
            // GLib's C frames.
            answer->set_exception(std::current_exception());
        }
    });
    return future.get();
}

// A dialog still open when the program quits is answered as cancelled, whatever the user did meanwhile.
int GtkShellCommands::run_dialog(GtkWidget* dialog) {
    // This runs a nested loop, so posted tasks, quit's among them, still run while the dialog is
    // open.
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    return shell_.quitting() ? GTK_RESPONSE_DELETE_EVENT : response;
}

nlohmann::json GtkShellCommands::run_chooser(GtkWidget* dialog) {
    nlohmann::json answer = nullptr;
    std::string refusal;
    if (run_dialog(dialog) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            // The page works with text; a path that is not UTF-8 would come back as another file's name.
            if (g_utf8_validate(file, -1, nullptr))
                answer = std::string(file);
            else
                refusal = "The chosen path cannot be used because its name is not valid UTF-8.";
            g_free(file);
        }
    }
    // Destroyed before the throw, so a refused path leaves no dialog on screen.
    gtk_widget_destroy(dialog);
    if (!refusal.empty()) throw ShellCommandError(refusal);
    return answer;
}

nlohmann::json GtkShellCommands::run_here(const std::string& name, const nlohmann::json& args) {
    // Comes before the quitting check: it opens no dialog, so it can still be answered during
    // shutdown.
    if (name == "shell_set_theme") {
        shell_.set_page_theme(read_theme_arg(args) == "dark");
        return nullptr;
    }
    // quit answers only the dialogs open at that moment. One opened later would sit in its nested
    // loop and keep the main loop from ending.
    if (shell_.quitting()) throw ShellCommandError("Quillstone is shutting down.");
    GtkWindow* parent = shell_.window();
    if (name == "shell_save_dialog") {
        // Read before the dialog is created, so an exception from bad arguments leaves no widget
        // behind.
        const auto a = read_save_dialog_args(args);
        GtkWidget* dialog = gtk_file_chooser_dialog_new("Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        if (!a.suggested_name.empty())
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), a.suggested_name.c_str());
        add_filter(GTK_FILE_CHOOSER(dialog), a.filter_name, a.extensions);
        return run_chooser(dialog);
    }
    if (name == "shell_open_dialog") {
        const auto a = read_open_dialog_args(args);
        const auto action = a.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(a.title.empty() ? "Open" : a.title.c_str(), parent, action, "_Cancel",
                                        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        if (!a.directory) add_filter(GTK_FILE_CHOOSER(dialog), a.filter_name, a.extensions);
        return run_chooser(dialog);
    }
    // shell_message and shell_confirm
    const auto message = read_message_arg(args);
    const bool confirm = name == "shell_confirm";
    // The message goes in through "%s" as data, so a text like "50% done" is not read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quillstone");
    const int response = run_dialog(dialog);
    gtk_widget_destroy(dialog);
    // Closing the dialog or quitting gives a response other than OK, so both count as a no.
    if (confirm) return response == GTK_RESPONSE_OK;
    return nullptr;
}

} // namespace

std::unique_ptr<DesktopShell> DesktopShell::create(ShellHandlers handlers) {
    // The window's class and the web view's storage folders are named after the program.
    g_set_prgname("quillstone");
    g_set_application_name("Quillstone");
    // Unlike gtk_init, this returns FALSE without a display instead of ending the process. The
    // program name is set first because GTK takes the window class from it.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::make_unique<GtkShell>(std::move(handlers));
}

} // namespace quill::shell::desktop
