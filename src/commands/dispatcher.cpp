#include "commands/dispatcher.h"

#include <future>
#include <memory>

#include "storage/database.h"

namespace quill::commands {

namespace {

void answer(const Responder& respond, Reply reply) {
    try {
        respond(std::move(reply));
    } catch (...) {
        // The caller's channel failed; there is nobody left to tell.
    }
}

Reply execute(const Command& command, const Invocation& call) {
    try {
        return {ReplyStatus::success, command.run(call)};
    } catch (const UserError& e) {
        // The whole sentence, never what()'s copy that ends at a NUL.
        return {ReplyStatus::failure, e.sentence()};
    } catch (const InvalidArguments& e) {
        return {ReplyStatus::failure, e.sentence()};
    } catch (const std::exception& e) {
        return {ReplyStatus::failure, "Unable to complete " + call.command() + ": " + e.what()};
    } catch (...) {
        return {ReplyStatus::failure, "Unable to complete " + call.command() + ": an unexpected error occurred"};
    }
}

std::string shutting_down_text(const std::string& name) {
    return "Unable to run " + name + ": the program is shutting down";
}

} // namespace

Dispatcher::Dispatcher(const CommandTable& table, const StateRegistry& registry, AppHandle* app, TaskPool& tasks)
    : table_(table), registry_(registry), app_(app), tasks_(tasks) {}

Dispatcher::~Dispatcher() {
    stop();
}

bool Dispatcher::dispatch(std::string name, nlohmann::json arguments, Responder respond) {
    const Command* command = table_.find(name);
    if (!command) {
        answer(respond, {ReplyStatus::not_found, not_found_text(name)});
        return false;
    }
    auto call = std::make_shared<const Invocation>(std::move(name), std::move(arguments), &registry_, app_);
    auto responder = std::make_shared<const Responder>(std::move(respond));
    auto job = [command, call, responder] {
        if (!command->read_only) return answer(*responder, execute(*command, *call));
        // A command that promised to read is held to it: its connections refuse every change.
        const storage::ReadOnlyScope reading;
        answer(*responder, execute(*command, *call));
    };
    auto dropped = [call, responder] {
        answer(*responder, {ReplyStatus::failure, shutting_down_text(call->command())});
    };
    if (command->mode == Mode::task) {
        if (!tasks_.submit(std::move(job), dropped)) dropped();
        return true;
    }
    run_in_order(*command, std::move(job), std::move(dropped));
    return true;
}

void Dispatcher::run_in_order(const Command& command, std::function<void()> job, std::function<void()> refuse) {
    const auto access = command.read_only ? CommandOrder::Access::read : CommandOrder::Access::change;
    TaskPool& pool = command.read_only ? readers_ : command_thread_;
    // Whether it ran or was dropped, the order hears that it is over, so that what waited behind it may start.
    auto run = [this, access, job = std::move(job)] {
        job();
        order_.finished(access);
    };
    auto dropped = [this, access, refuse] {
        refuse();
        order_.finished(access);
    };
    auto start = [&pool, run = std::move(run), dropped]() mutable {
        bool queued = false;
        try {
            queued = pool.submit(std::move(run), dropped);
        } catch (const std::exception&) {
            // No thread could be started for it; it is answered like a call that arrives too late.
        }
        if (!queued) dropped();
    };
    order_.submit({access, std::move(start), std::move(refuse)});
}

Reply Dispatcher::call(std::string name, nlohmann::json arguments) {
    if (command_thread_.on_pool_thread() || readers_.on_pool_thread())
        throw std::logic_error("a command cannot wait for another call on the command thread");
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    dispatch(std::move(name), std::move(arguments), [promise](Reply reply) { promise->set_value(std::move(reply)); });
    return future.get();
}

void Dispatcher::stop() {
    order_.stop();
    readers_.stop();
    command_thread_.stop();
}

} // namespace quill::commands
