#include "shell/desktop/desktop_shell.h"

#include <future>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <webkit2/webkit2.h>

namespace quill::shell::desktop {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 680;

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

void add_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.empty() ? extensions.front().c_str() : name.c_str());
    for (const auto& ext : extensions)
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

nlohmann::json run_chooser(GtkWidget* dialog) {
    nlohmann::json answer = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            answer = std::string(file);
            g_free(file);
        }
    }
    gtk_widget_destroy(dialog);
    return answer;
}

class GtkShell;

// Dialogs on the GTK thread; a caller on another thread waits for the answer.
class GtkShellCommands final : public ShellCommands {
  public:
    explicit GtkShellCommands(GtkShell& shell) : shell_(shell) {}
    nlohmann::json run(const std::string& name, const nlohmann::json& args) override;
    nlohmann::json run_here(const std::string& name, const nlohmann::json& args);

  private:
    GtkShell& shell_;
};

class GtkShell final : public DesktopShell {
  public:
    explicit GtkShell(ShellHandlers handlers) : handlers_(std::move(handlers)), commands_(*this) {
        gtk_thread_ = std::this_thread::get_id();
        build_window();
        build_tray();
    }

    ~GtkShell() override {
        if (window_) gtk_widget_destroy(window_);
        if (indicator_) g_object_unref(indicator_);
    }

    void post(std::function<void()> task) override {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_task, new std::function<void()>(std::move(task)),
                                   &free_task);
    }

    void run() override { gtk_main(); }

    void quit() override {
        post([] {
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }

    void load(const std::string& url) override { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str()); }

    void show_main_window() override {
        gtk_widget_show_all(window_);
        gtk_window_deiconify(GTK_WINDOW(window_));
        gtk_window_present(GTK_WINDOW(window_));
    }

    void hide_main_window() override { gtk_widget_hide(window_); }

    void set_tray_status(const std::string& status) override {
        if (!indicator_) return;
        const std::string title = status.empty() ? "Quillstone" : "Quillstone: " + status;
        app_indicator_set_title(indicator_, title.c_str());
        app_indicator_set_label(indicator_, status.c_str(), "");
    }

    ShellCommands& commands() override { return commands_; }

    bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread_; }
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
        gtk_window_set_icon_name(GTK_WINDOW(window_), "com.quillstone.desktop");
        view_ = webkit_web_view_new();
        gtk_container_add(GTK_CONTAINER(window_), view_);
        // The close button only asks; the program decides whether the window hides or the program ends.
        g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             auto* shell = static_cast<GtkShell*>(self);
                             if (shell->handlers_.on_close_request) shell->handlers_.on_close_request();
                             return TRUE;
                         }),
                         this);
    }

    // With no tray host the indicator stays passive and the program goes on without it.
    void build_tray() {
        indicator_ =
            app_indicator_new("com.quillstone.desktop", "mail-send", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_title(indicator_, "Quillstone");
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* open = gtk_menu_item_new_with_label("Open Quillstone");
        GtkWidget* quit = gtk_menu_item_new_with_label("Quit Quillstone");
        g_signal_connect(
            open, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer self) { static_cast<GtkShell*>(self)->show_main_window(); }), this);
        g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             if (shell->handlers_.on_quit) shell->handlers_.on_quit();
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // Tray hosts without a separate left click send the middle click here: it shows the window too.
        app_indicator_set_secondary_activate_target(indicator_, open);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    ShellHandlers handlers_;
    GtkShellCommands commands_;
    std::thread::id gtk_thread_;
    GtkWidget* window_ = nullptr;
    GtkWidget* view_ = nullptr;
    AppIndicator* indicator_ = nullptr;
};

nlohmann::json GtkShellCommands::run(const std::string& name, const nlohmann::json& args) {
    if (!is_shell_command(name)) throw ShellCommandError("Command " + name + " not found");
    if (shell_.on_gtk_thread()) return run_here(name, args);
    auto answer = std::make_shared<std::promise<nlohmann::json>>();
    auto future = answer->get_future();
    shell_.post([this, answer, name, args] {
        try {
            answer->set_value(run_here(name, args));
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    return future.get();
}

nlohmann::json GtkShellCommands::run_here(const std::string& name, const nlohmann::json& args) {
    GtkWindow* parent = shell_.window();
    if (name == "shell_save_dialog") {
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
    if (name == "shell_message" || name == "shell_confirm") {
        const auto message = read_message_arg(args);
        const bool confirm = name == "shell_confirm";
        GtkWidget* dialog =
            gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                   confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "Quillstone");
        const int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        if (confirm) return response == GTK_RESPONSE_OK;
        return nullptr;
    }
    // shell_set_theme
    const bool dark = read_theme_arg(args) == "dark";
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return nullptr;
}

} // namespace

std::unique_ptr<DesktopShell> DesktopShell::create(ShellHandlers handlers) {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::make_unique<GtkShell>(std::move(handlers));
}

} // namespace quill::shell::desktop
