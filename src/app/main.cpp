// The process entry: one instance per user, the shell, the set-up, then the main loop until exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/application.h"
#include "app/data_folder.h"
#include "app/launch_args.h"
#include "app/usage.h"
#include "shell/desktop/web_renderer.h"
#include "shell/single_instance.h"
#include "storage/sqlite.h"

namespace {

using quill::app::Application;

// Leaves without running destructors: the command thread, the task pool and the UI server's threads may be
// mid-work, and the database survives an abrupt end by design.
[[noreturn]] void leave(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(code);
}

std::filesystem::path current_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path("/") : folder;
}

// SIGINT, SIGTERM and SIGHUP end the program like the tray's "Quit". The program's threads block them and the
// exit thread takes them; the web view starts threads of its own that unblock every signal, so a signal is always
// answered by a handler, never by the default action: the handler only writes a byte that the exit thread reads.
sigset_t exit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

int exit_pipe[2] = {-1, -1};

extern "C" void on_exit_signal(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(exit_pipe[1], &byte, 1);
}

void catch_exit_signals() {
    if (::pipe2(exit_pipe, O_CLOEXEC) != 0) return;
    ::fcntl(exit_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = &on_exit_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

// Unblocks the exit signals in this thread only and waits for the first one.
void wait_for_exit_signal(const sigset_t& signals) {
    if (exit_pipe[0] < 0) {
        // No pipe for the handler: the default action stays, and the signals are taken here with sigwait.
        int number = 0;
        while (sigwait(&signals, &number) != 0) {
        }
        return;
    }
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    char byte = 0;
    while (::read(exit_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

// "--help" and "--version" are answered before anything else: no folder made, no server started, no running
// program asked.
void answer_info_request(const std::vector<std::string>& arguments) {
    using quill::app::InfoRequest;
    switch (quill::app::find_info_request(arguments)) {
    case InfoRequest::help:
        std::cout << quill::app::usage_text();
        leave(0);
    case InfoRequest::version:
        std::cout << quill::app::version_text();
        leave(0);
    case InfoRequest::none:
        return;
    }
}

// Every way out goes through leave(), with the program's objects still alive: their threads are never joined.
[[noreturn]] void run(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    answer_info_request(arguments);
    // The database, the port file and everything else the program writes are the user's alone.
    ::umask(077);
    // Before GTK and the web view, which may initialise SQLite with its defaults.
    quill::storage::configure_sqlite();
    const std::filesystem::path working_folder = current_folder();

    // Before any thread starts, so that every thread inherits the mask.
    const sigset_t signals = exit_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    catch_exit_signals();
    ::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<quill::shell::InstanceGuard> guard;
    std::unique_ptr<quill::shell::LockFile> data_folder_lock;
    try {
        const auto folder = quill::shell::default_instance_folder();
        guard = std::make_unique<quill::shell::InstanceGuard>(folder);
        if (!guard->try_lock()) {
            // A running instance without a window answers with its address, which nothing else would show.
            const std::string address = quill::shell::hand_over(folder, {arguments, working_folder.string()});
            if (!address.empty()) std::cout << "Quillstone is already running at " << address << std::endl;
            leave(0);
        }
        // A program of another session of this user (another runtime folder) may hold the data folder: it cannot
        // be reached through this session's socket, and a second program on one database would undo its work.
        if (const auto lock_path =
                quill::app::data_folder_lock_path([](const char* name) { return std::getenv(name); })) {
            data_folder_lock = std::make_unique<quill::shell::LockFile>(*lock_path);
            if (!data_folder_lock->try_lock()) {
                std::cerr << "Quillstone is already running in another session of this user." << std::endl;
                leave(1);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "error while running Quillstone: " << e.what() << std::endl;
        leave(101);
    }

    // Before the Application's threads start and before GTK reads the environment.
    if (!quill::app::runs_headless(arguments)) quill::shell::desktop::choose_web_renderer();

    auto app =
        std::make_unique<Application>(arguments, working_folder, [](const char* name) { return std::getenv(name); });
    try {
        app->start_shell();
        guard->serve(
            [&app](quill::shell::HandOver hand_over) { return app->post_second_instance(std::move(hand_over)); });
    } catch (const std::exception& e) {
        std::cerr << "error while running Quillstone: " << e.what() << std::endl;
        leave(101);
    }

    try {
        app->setup_app();
    } catch (const std::exception& e) {
        app->stop_background();
        std::cerr << "Failed to setup app: " << e.what() << std::endl;
        leave(101);
    }

    std::thread([signals, raw = app.get()] {
        wait_for_exit_signal(signals);
        raw->request_exit(0);
    }).detach();

    // The address carries the launch secret: it is printed only when no window shows the page.
    if (app->window_unavailable())
        std::cerr << "No native window could be opened; Quillstone runs without one." << std::endl;
    if (app->headless() || app->window_unavailable())
        std::cout << "Quillstone is running at " << app->ui_server().address() << std::endl;

    const int code = app->run_main_loop();
    app->stop_background();
    app->close_database();
    guard->stop();
    leave(code);
}

} // namespace

int main(int argc, char** argv) {
    run(argc, argv);
}
