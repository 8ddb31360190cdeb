#include "commands/dispatcher.h"

#include <future>
#include <memory>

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
    auto job = [command, call, responder] { answer(*responder, execute(*command, *call)); };
    auto dropped = [call, responder] {
        answer(*responder, {ReplyStatus::failure, shutting_down_text(call->command())});
    };
    TaskPool& pool = command->mode == Mode::task ? tasks_ : command_thread_;
    if (!pool.submit(std::move(job), dropped)) dropped();
    return true;
}

Reply Dispatcher::call(std::string name, nlohmann::json arguments) {
    if (command_thread_.on_pool_thread())
        throw std::logic_error("a command cannot wait for another call on the command thread");
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    dispatch(std::move(name), std::move(arguments), [promise](Reply reply) { promise->set_value(std::move(reply)); });
    return future.get();
}

void Dispatcher::stop() {
    command_thread_.stop();
}

} // namespace quill::commands
