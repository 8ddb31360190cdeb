// The process entry: one instance per user, the shell, the set-up, then the main loop until exit.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/application.h"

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

// SIGINT, SIGTERM and SIGHUP end the program like the tray's "Quit"; they are taken by one thread with sigwait.
sigset_t exit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every way out goes through leave(), with the program's objects still alive: their threads are never joined.
[[noreturn]] void run(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    const std::filesystem::path working_folder = current_folder();

    // Before any thread starts, so that every thread inherits the mask.
    const sigset_t signals = exit_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<quill::shell::InstanceGuard> guard;
    try {
        const auto folder = quill::shell::default_instance_folder();
        guard = std::make_unique<quill::shell::InstanceGuard>(folder);
        if (!guard->try_lock()) {
            quill::shell::hand_over(folder, {arguments, working_folder.string()});
            leave(0);
        }
    } catch (const std::exception& e) {
        std::cerr << "error while running Quillstone: " << e.what() << std::endl;
        leave(101);
    }

    auto app = std::make_unique<Application>(arguments, working_folder, [](const char* name) {
        return std::getenv(name);
    });
    try {
        app->start_shell();
        guard->serve([&app](quill::shell::HandOver hand_over) { app->post_second_instance(std::move(hand_over)); });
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
        int number = 0;
        while (sigwait(&signals, &number) != 0) {
        }
        raw->request_exit(0);
    }).detach();

    if (!app->headless())
        std::cerr << "The native window is not part of this build; Quillstone runs without one." << std::endl;
    std::cout << "Quillstone is running at " << app->ui_server().address() << std::endl;

    const int code = app->run_main_loop();
    app->stop_background();
    guard->stop();
    leave(code);
}

}  // namespace

int main(int argc, char** argv) { run(argc, argv); }
