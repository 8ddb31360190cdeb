// How a typed command body is bound to its contract line (used by CommandTable::add; see command_table.h).
//
// A body's parameters are, in this order: the values the program supplies, then one per argument of its
// contract line in the listed order. A parameter's role follows from its type:
//   AppHandle&             the shell handle (rows that supply the app)
//   F*                     a shell facility registered at set-up, or nullptr (rows that supply the app)
//   S& / const S&          the shared state registered at set-up (rows that supply the state)
//   an argument type       by value or const reference:
//       std::int64_t, std::optional<std::int64_t>, std::string, std::optional<std::string>, bool,
//       std::optional<bool>, std::vector<std::int64_t>, std::optional<std::vector<std::string>>, or an argument
//       record (a type with record_spec()).
// A body answers a value for the result writer, or nothing (void answers null); the table keeps the answer's
// shape, which the program's own table checks against the contract line's result (tests/unit/app).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/arg_reader.h"
#include "commands/command_contract.h"
#include "commands/invocation.h"
#include "commands/json_writer.h"

namespace quill::commands {

// Runs the command and gives its reply as JSON text; throws UserError (or InvalidArguments) on failure.
using CommandFunction = std::function<std::string(const Invocation&)>;

namespace binding {

// The contract kind an argument parameter of type T stands for.
template <class T> struct KindOf { static constexpr bool known = false; };
template <Arg K> struct KnownKind {
    static constexpr bool known = true;
    static constexpr Arg kind = K;
};
template <> struct KindOf<std::int64_t> : KnownKind<Arg::integer> {};
template <> struct KindOf<std::optional<std::int64_t>> : KnownKind<Arg::optional_integer> {};
template <> struct KindOf<std::string> : KnownKind<Arg::text> {};
template <> struct KindOf<std::optional<std::string>> : KnownKind<Arg::optional_text> {};
template <> struct KindOf<bool> : KnownKind<Arg::boolean> {};
template <> struct KindOf<std::optional<bool>> : KnownKind<Arg::optional_boolean> {};
template <> struct KindOf<std::vector<std::int64_t>> : KnownKind<Arg::integer_list> {};
template <> struct KindOf<std::optional<std::vector<std::string>>> : KnownKind<Arg::optional_text_list> {};
template <ArgumentRecord R> struct KindOf<R> : KnownKind<Arg::record> {};

enum class Role { app, facility, state, argument };

template <class> inline constexpr bool kUnsupported = false;

template <class P> constexpr Role role_of() {
    using U = std::remove_cvref_t<P>;
    if constexpr (KindOf<U>::known) {
        static_assert(!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                      "take an argument by value or by const reference");
        return Role::argument;
    } else if constexpr (std::is_same_v<P, AppHandle&>) {
        return Role::app;
    } else if constexpr (std::is_pointer_v<P> && std::is_class_v<std::remove_pointer_t<P>>) {
        return Role::facility;
    } else if constexpr (std::is_lvalue_reference_v<P> && std::is_class_v<U>) {
        return Role::state;
    } else {
        static_assert(kUnsupported<P>, "a command body's parameter is neither a supplied value nor an argument kind");
        return Role::argument;
    }
}

// What the table checks against the contract line at registration.
struct Parameter {
    Role role;
    Arg kind = Arg::integer;      // for Role::argument
    std::string_view record = {}; // for Arg::record: the record's name
};

template <class P> Parameter describe() {
    using U = std::remove_cvref_t<P>;
    constexpr Role role = role_of<P>();
    if constexpr (role != Role::argument) {
        return {role};
    } else if constexpr (KindOf<U>::kind == Arg::record) {
        return {role, Arg::record, U::record_spec().name()};
    } else {
        return {role, KindOf<U>::kind};
    }
}

// The shape of what a body answers; none for a body that writes its answer as JSON text itself.
template <class Result> std::optional<TypeShape> answer_shape() {
    using R = std::remove_cvref_t<Result>;
    if constexpr (std::is_void_v<R>)
        return TypeShape{.kind = TypeShape::Kind::null};
    else if constexpr (std::is_same_v<R, JsonText>)
        return std::nullopt;
    else
        return shape_of<R>();
}

// The parameter and result types of a body: a lambda or other function object, or a function pointer.
template <class F> struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P> struct Signature<R (*)(P...)> {
    using Result = R;
    using Parameters = std::tuple<P...>;
};
template <class R, class... P> struct Signature<R(P...)> : Signature<R (*)(P...)> {};
template <class C, class R, class... P> struct Signature<R (C::*)(P...) const> : Signature<R (*)(P...)> {};
template <class C, class R, class... P> struct Signature<R (C::*)(P...)> : Signature<R (*)(P...)> {};

// How a value of each role is held between reading it and running the body.
template <class P>
using Held = std::conditional_t<
    role_of<P>() == Role::argument, std::remove_cvref_t<P>,
    std::conditional_t<role_of<P>() == Role::app, AppHandle*,
                       std::shared_ptr<std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<P>>>>>>;

template <class... P> struct Binder {
    static constexpr std::array<Role, sizeof...(P)> kRoles{role_of<P>()...};

    // The position in the contract line of the argument parameter at `index`.
    static constexpr std::size_t argument_position(std::size_t index) {
        std::size_t position = 0;
        for (std::size_t i = 0; i < index; ++i)
            position += kRoles[i] == Role::argument ? 1 : 0;
        return position;
    }

    static std::vector<Parameter> parameters() { return {describe<P>()...}; }

    template <std::size_t I, class Param> static Held<Param> take(const Invocation& call, const ContractRow& row) {
        using U = std::remove_cvref_t<Param>;
        if constexpr (role_of<Param>() == Role::app) {
            return &call.app();
        } else if constexpr (role_of<Param>() == Role::facility) {
            return call.find_state<std::remove_cv_t<std::remove_pointer_t<Param>>>();
        } else if constexpr (role_of<Param>() == Role::state) {
            return call.state<U>();
        } else {
            return call.argument<U>(row.arguments[argument_position(I)]);
        }
    }

    template <class Param> static decltype(auto) pass(Held<Param>& held) {
        if constexpr (role_of<Param>() == Role::argument)
            return static_cast<std::conditional_t<std::is_reference_v<Param>, const Held<Param>&, Held<Param>&&>>(held);
        else if constexpr (role_of<Param>() == Role::facility)
            return held.get();
        else
            return static_cast<std::remove_reference_t<decltype(*held)>&>(*held);
    }

    template <class Result, class Body, std::size_t... I>
    static std::string run(Body& body, [[maybe_unused]] const ContractRow& row, [[maybe_unused]] const Invocation& call,
                           std::index_sequence<I...>) {
        // A braced list is evaluated left to right: the supplied values first, then the arguments in listed
        // order, so the first value that cannot be had refuses the call before the body runs.
        [[maybe_unused]] std::tuple<Held<P>...> held{take<I, P>(call, row)...};
        if constexpr (std::is_void_v<Result>) {
            body(pass<P>(std::get<I>(held))...);
            return "null";
        } else if constexpr (std::is_same_v<Result, JsonText>) {
            return body(pass<P>(std::get<I>(held))...).text;
        } else {
            return to_json_text(body(pass<P>(std::get<I>(held))...));
        }
    }

    template <class Result, class Body> static CommandFunction bind(const ContractRow& row, Body body) {
        return [&row, body = std::move(body)](const Invocation& call) mutable {
            return run<Result>(body, row, call, std::index_sequence_for<P...>{});
        };
    }
};

template <class Tuple> struct BinderOf;
template <class... P> struct BinderOf<std::tuple<P...>> { using type = Binder<P...>; };

template <class Body> using BinderFor = typename BinderOf<typename Signature<Body>::Parameters>::type;

} // namespace binding
} // namespace quill::commands
