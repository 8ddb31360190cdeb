#include "app/application.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/background_mode.h"
#include "app/command_set.h"
#include "app/data_folder.h"
#include "app/launch_args.h"
#include "app/start_hooks.h"
#include "app/ui_port.h"
#include "autoreply/auto_reply_pass.h"
#include "bridge/vantrell_worker.h"
#include "contacts/follow_ups.h"
#include "contactsync/contact_sync_pass.h"
#include "core/external_links.h"
#include "core/language.h"
#include "core/notifier.h"
#include "core/private_folder.h"
#include "delivery/campaign_scheduler.h"
#include "delivery/campaign_tasks.h"
#include "delivery/inbox_monitor.h"
#include "delivery/sending_loop.h"
#include "delivery/worker_registry.h"
#include "mail/mailer.h"
#include "shell/desktop/autostart.h"
#include "shell/desktop/notifier.h"
#include "shell/desktop/tray_status.h"
#include "storage/database.h"
#ifdef QUILL_HAVE_DESKTOP
#include "shell/desktop/desktop_loader.h"
#endif

namespace quill::app {

Application::Application(std::vector<std::string> arguments, std::filesystem::path working_folder, EnvLookup env)
    : arguments_(std::move(arguments)), working_folder_(std::move(working_folder)), env_(std::move(env)),
      headless_(runs_headless(arguments_)) {}

Application::~Application() {
    stop_background();
}

void Application::start_shell() {
    register_app_commands(table_);
    register_facilities();
    // The window exists before the UI server's threads can reach it through a command.
    if (!headless_) open_window();
    dispatcher_ = std::make_unique<commands::Dispatcher>(table_, registry_, this, tasks_);
    ui_ = std::make_unique<shell::UiServer>(
        [this](const std::string& name, nlohmann::json arguments, shell::IpcReply reply) {
            dispatch(name, std::move(arguments), std::move(reply));
        });
    ui_->start(remembered_port());
#ifdef QUILL_HAVE_DESKTOP
    if (desktop_) desktop_->load(ui_->address());
#endif
}

std::optional<int> Application::remembered_port() const {
    try {
        return read_remembered_port(resolve_data_folder(env_));
    } catch (const std::exception&) {
        return std::nullopt; // the set-up reports a data folder it cannot find
    }
}

// Start at log-in and notifications are files and session-bus calls: they work with or without a window.
void Application::register_facilities() {
    try {
        registry_.put<core::StartAtLogin>(std::make_shared<shell::desktop::XdgAutostart>(
            shell::desktop::XdgAutostart::default_entry_file(), shell::desktop::XdgAutostart::current_program()));
    } catch (const std::exception&) {
        // Without its own path the program cannot name itself in the entry; saving start at log-in on says so.
    }
    registry_.put<core::Notifier>(std::make_shared<shell::desktop::DbusNotifier>());
}

void Application::open_window() {
#ifdef QUILL_HAVE_DESKTOP
    std::string failure;
    desktop_ = shell::desktop::load_desktop_shell(
        {
            .on_close_request = [this] { close_window(); },
            .on_tray_menu = [this](std::string_view item_id) { shell::on_tray_menu_event(*this, *this, item_id); },
            .on_outside_link = [](const std::string& url) { open_outside_link(url); },
        },
        failure);
    if (!failure.empty()) std::cerr << failure << std::endl;
    if (!desktop_) return;
    shell_commands_ = &desktop_->commands();
    registry_.put<core::TrayStatus>(desktop_);
#endif
}

// The same checks and handler as the page's open_external_url; a link the handler cannot take stays unopened,
// as a browser's link does when no program claims it. The handler is waited for on a thread of its own, so that
// the window never waits for it.
void Application::open_outside_link(const std::string& url) {
    std::thread([url] {
        core::SystemUrlOpener opener;
        try {
            core::open_external_url(url, opener);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
        }
    }).detach();
}

shell::MainWindow* Application::main_window() {
#ifdef QUILL_HAVE_DESKTOP
    return desktop_.get();
#else
    return nullptr;
#endif
}

// Read afresh at each close; a program whose state or settings cannot be read ends as with background mode off.
std::optional<bool> Application::background_mode() const {
    const auto state = registry_.find<core::AppState>();
    if (!state) return std::nullopt;
    return read_background_mode(state->database_path);
}

// GTK thread. A hidden window with no tray icon in sight is said once a run.
void Application::close_window() {
#ifdef QUILL_HAVE_DESKTOP
    if (!shell::on_close_requested(*this, *this, [this] { return background_mode(); }) || !desktop_) return;
    keeps_running_.window_hidden(desktop_->tray_shown(), registry_.find<core::Notifier>().get(),
                                 [this] { return stored_language(); });
#endif
}

// The settings' language; English when it cannot be read.
std::string Application::stored_language() const {
    try {
        if (const auto state = registry_.find<core::AppState>()) return core::get_language(state->database_path);
    } catch (const std::exception&) {
    }
    return "en";
}

void Application::dispatch(const std::string& name, nlohmann::json arguments, shell::IpcReply reply) {
    if (!shell::desktop::is_shell_command(name)) {
        dispatcher_->dispatch(name, std::move(arguments), std::move(reply));
        return;
    }
    // Without a window the shell's commands answer at once; with one they may wait for the user.
    if (!desktop_) return answer_shell_command(name, arguments, reply);
    auto job = [this, name, arguments = std::move(arguments), reply] { answer_shell_command(name, arguments, reply); };
    if (!shell_calls_.submit(std::move(job)))
        reply({commands::ReplyStatus::failure, "Unable to run " + name + ": the program is shutting down"});
}

// A native dialog keeps its thread until the user answers, and never holds the command thread.
void Application::answer_shell_command(const std::string& name, const nlohmann::json& arguments,
                                       const shell::IpcReply& reply) {
    try {
        reply({commands::ReplyStatus::success, shell_commands_->run(name, arguments).dump()});
    } catch (const shell::desktop::ShellCommandError& e) {
        reply({commands::ReplyStatus::failure, e.what()});
    } catch (const std::exception& e) {
        reply({commands::ReplyStatus::failure, std::string("Unable to open the dialog: ") + e.what()});
    }
}

void Application::setup_app() {
    std::filesystem::path data_folder;
    try {
        data_folder = resolve_data_folder(env_);
    } catch (const std::runtime_error& e) {
        throw SetupError(e.what());
    }
    std::filesystem::path database_path;
    try {
        core::make_private_folder(data_folder, std::cerr);
        database_path = storage::init_database(data_folder);
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    }
    if (ui_) remember_port(data_folder, ui_->port());
    const std::string database_name = database_path.filename().string();
    narrow_private_files(data_folder, {database_name, database_name + "-wal", database_name + "-shm", kUiPortFile});
    start_email_bridge_if_enabled(*this, database_path, registry_, tasks_);
    contactsync::install_contact_sync_pass();

    auto state = std::make_shared<core::AppState>(core::new_app_state(this, database_path));
    state->running_campaigns = std::make_shared<delivery::WorkerRegistry>();
    campaign_tasks_ = std::make_shared<delivery::CampaignTasks>(delivery::campaign_sending_body());
    state->campaign_tasks = campaign_tasks_;
    state->tray = registry_.find<core::TrayStatus>();
    state->notifier = registry_.find<core::Notifier>();
    state->auto_replies = std::make_shared<autoreply::AutoReplyEngine>(autoreply::default_auto_reply_services());
    registry_.put(state);
    // A process started only to answer a request starts no campaign and reads no mailbox: it ends once it has
    // answered, which could cut a send short. A later launch that shows the window starts them (keep_for_user).
    if (!find_request_path(arguments_, working_folder_)) start_background_loops();

#ifdef QUILL_HAVE_DESKTOP
    // Before the window first shows: until the page paints, the view shows the page's own background.
    if (desktop_) desktop_->set_page_theme(read_dark_appearance(database_path));
#endif
    requests_ = std::make_shared<bridge::VantrellRequests>(*this, tasks_, database_path,
                                                           std::make_shared<mail::SmtpTransport>());
    const bool took_request = spawn_vantrell_request_from_args(*requests_, arguments_, working_folder_, true);
    // The tray icon and its menu come with the window; without a window there is neither.
    if (took_request || has_argument(arguments_, kHiddenFlag)) shell::hide_main_window(*this);
}

void Application::start_background_loops() {
    if (scheduler_) return;
    const auto state = registry_.find<core::AppState>();
    if (!state) return;
    scheduler_ = std::make_unique<delivery::CampaignScheduler>(core::clone_app_state(*state),
                                                               delivery::default_scheduler_steps());
    inbox_monitor_ = std::make_unique<delivery::InboxMonitor>(core::clone_app_state(*state));
}

// Main thread. A launch that showed the window makes the process the user's: it stays and does its usual work.
void Application::keep_for_user() {
    if (requests_) requests_->keep_running();
    start_background_loops();
}

int Application::run_main_loop() {
#ifdef QUILL_HAVE_DESKTOP
    if (desktop_) {
        desktop_->run();
        return main_loop_.exit_code().value_or(0);
    }
#endif
    return main_loop_.run();
}

void Application::stop_background() {
    stop_email_bridge(registry_);
    if (scheduler_) scheduler_->stop();
    contacts::stop_contact_sync_follow_ups();
    if (inbox_monitor_) inbox_monitor_->stop();
    if (campaign_tasks_) campaign_tasks_->stop();
}

void Application::close_database() {
    if (dispatcher_) dispatcher_->stop();
    tasks_.stop();
    contactsync::close_contact_sync_connection();
    storage::close_idle_connections();
}

std::string Application::post_second_instance(shell::HandOver hand_over) {
    std::string answer = second_instance_answer(desktop_ != nullptr, hand_over, ui_->address());
    auto work = [this, hand_over = std::move(hand_over)] {
        if (on_second_instance(*this, requests_.get(), hand_over)) keep_for_user();
    };
#ifdef QUILL_HAVE_DESKTOP
    if (desktop_) {
        desktop_->post(std::move(work));
        return answer;
    }
#endif
    main_loop_.post(std::move(work));
    return answer;
}

// Any thread. The first code asked for is the one the process ends with.
void Application::request_exit(int code) {
    main_loop_.request_exit(code);
#ifdef QUILL_HAVE_DESKTOP
    if (desktop_) desktop_->quit();
#endif
}

void Application::emit_event(std::string_view name, std::string_view payload_json) {
    if (ui_) ui_->events().emit(name, payload_json);
}

bool on_second_instance(shell::WindowHost& windows, bridge::VantrellRequests* requests,
                        const shell::HandOver& hand_over) {
    if (requests && spawn_vantrell_request_from_args(*requests, hand_over.arguments, hand_over.working_folder, false))
        return false;
    if (has_argument(hand_over.arguments, kHiddenFlag)) return false;
    shell::show_main_window(windows);
    return true;
}

std::string second_instance_answer(bool has_window, const shell::HandOver& hand_over, const std::string& address) {
    if (has_window || find_request_path(hand_over.arguments, hand_over.working_folder)) return {};
    return address;
}

} // namespace quill::app
