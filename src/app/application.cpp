#include "app/application.h"

#include <nlohmann/json.hpp>

#include "app/command_set.h"
#include "app/launch_args.h"
#include "app/start_hooks.h"
#include "core/database.h"

namespace quill::app {

Application::Application(std::vector<std::string> arguments, std::filesystem::path working_folder, EnvLookup env)
    : arguments_(std::move(arguments)), working_folder_(std::move(working_folder)), env_(std::move(env)),
      headless_(runs_headless(arguments_)) {}

Application::~Application() { stop_background(); }

void Application::start_shell() {
    register_app_commands(table_);
    dispatcher_ = std::make_unique<commands::Dispatcher>(table_, registry_, this, tasks_);
    ui_ = std::make_unique<shell::UiServer>(
        [this](const std::string& name, nlohmann::json arguments, shell::IpcReply reply) {
            return dispatch(name, std::move(arguments), std::move(reply));
        });
    ui_->start();
}

bool Application::dispatch(const std::string& name, nlohmann::json arguments, shell::IpcReply reply) {
    return dispatcher_->dispatch(name, std::move(arguments), [reply = std::move(reply)](commands::Reply answer) {
        if (answer.status == commands::ReplyStatus::success)
            reply(true, std::move(answer.body));
        else
            reply(false, nlohmann::json(answer.body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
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
        database_path = core::init_database(data_folder);
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    }
    start_email_bridge_if_enabled(*this, database_path);

    auto state = std::make_shared<core::AppState>(core::new_app_state(this, database_path));
    // The passes of both loops come with their own subsystems; until then each loop only wakes on time.
    scheduler_ = std::make_unique<BackgroundLoop>(kSchedulerPeriod,
                                                  [copy = core::clone_app_state(*state)](std::stop_token) {});
    inbox_monitor_ = std::make_unique<BackgroundLoop>(kInboxMonitorPeriod,
                                                      [copy = core::clone_app_state(*state)](std::stop_token) {});
    registry_.put(state);

    const bool took_request = spawn_vantrell_request_from_args(*this, arguments_, working_folder_, true);
    // The tray icon and its menu belong to the desktop session; without a window there is neither.
    if (took_request || has_argument(arguments_, kHiddenFlag)) shell::hide_main_window(*this);
}

int Application::run_main_loop() { return main_loop_.run(); }

void Application::stop_background() {
    if (scheduler_) scheduler_->stop();
    if (inbox_monitor_) inbox_monitor_->stop();
}

void Application::post_second_instance(shell::HandOver hand_over) {
    main_loop_.post([this, hand_over = std::move(hand_over)] { on_second_instance(*this, *this, hand_over); });
}

void Application::request_exit(int code) { main_loop_.request_exit(code); }

void Application::emit_event(std::string_view name, std::string_view payload_json) {
    if (ui_) ui_->events().emit(name, payload_json);
}

void on_second_instance(shell::WindowHost& windows, commands::AppHandle& app, const shell::HandOver& hand_over) {
    if (spawn_vantrell_request_from_args(app, hand_over.arguments, hand_over.working_folder, false)) return;
    if (!has_argument(hand_over.arguments, kHiddenFlag)) shell::show_main_window(windows);
}

}  // namespace quill::app
