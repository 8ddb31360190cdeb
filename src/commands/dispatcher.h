// The dispatcher: routes each call of the front end to its command and answers it exactly once.
//
// Synchronous commands (the dispatcher's own arms and the wrappers) keep their arrival order: those that may
// change something run one at a time on the command thread; those that only read (is_read_only) run on
// reader threads, beside one another but never beside a change, each after every change that arrived before it
// (command_order.h). Asynchronous commands run on the shared task pool and may overlap anything. Arguments and the
// supplied state are read on the thread that runs the command, in the order of its contract line, before the
// body runs. Replies are turned into the front end's JSON by reply_json (reply.h).
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "commands/command_order.h"
#include "commands/command_table.h"
#include "commands/reply.h"
#include "commands/task_pool.h"

namespace quill::commands {

using Responder = std::function<void(Reply)>;

class Dispatcher {
  public:
    // The table, the registry, the handle and the task pool must outlive the dispatcher and every task it starts
    // (stop the task pool before the table goes away). The table is not changed once calls arrive.
    Dispatcher(const CommandTable& table, const StateRegistry& registry, AppHandle* app, TaskPool& tasks);
    ~Dispatcher();

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Answers through `respond` exactly once, possibly on another thread, and returns without waiting for the
    // command. An unknown name is answered at once with not_found, and gives false.
    bool dispatch(std::string name, nlohmann::json arguments, Responder respond);

    // Dispatches and waits for the answer; for callers on threads of their own (the UI server's request threads).
    Reply call(std::string name, nlohmann::json arguments);

    // Ends the command and reader threads after the commands they are running; calls still waiting, and any
    // later ones, are refused with a sentence saying that the program is shutting down.
    void stop();

    // Reads at once. Threads start only as reads arrive while all are busy, so a quick read never queues behind
    // slow ones (a search or a deep page over many contacts) while fewer than this many run.
    static constexpr std::size_t kReaderThreads = 32;

  private:
    void run_in_order(const Command& command, std::function<void()> job, std::function<void()> refuse);

    const CommandTable& table_;
    const StateRegistry& registry_;
    AppHandle* app_;
    TaskPool& tasks_;
    // Before the threads, so that it outlives the commands they finish.
    CommandOrder order_;
    TaskPool command_thread_{1};
    TaskPool readers_{kReaderThreads};
};

} // namespace quill::commands
