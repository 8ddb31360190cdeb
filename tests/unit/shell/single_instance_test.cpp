/*
 * Checks that one start of the program holds a lock in a folder and that a later start passes its
 * arguments to the holder. InstanceGuard takes the lock and serves a handler; hand_over reaches
 * that handler through the same folder, sends it a HandOver and returns the handler's string. The
 * folder is all that the two sides share, so the tests that lock or connect work in a fresh
 * temporary one. The failure cases check that hand_over gives up at its time-out, whether no
 * listener exists or one exists and stays silent.
 */
#include "shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <vector>

#include "core/private_folder.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace quill::shell {
namespace {

TEST(HandOverMessage, RoundTripsAnyBytesAndRefusesDamage) {
    // A newline, the byte 0xff and an empty last argument rule out an encoding that relies on
    // separators, valid UTF-8 or non-empty items.
    const HandOver message{{"/usr/bin/quillstone", "--vantrell-integration", "a b\n\xff", ""}, "/home/u/x"};
    const std::string wire = encode_hand_over(message);
    const HandOver back = decode_hand_over(wire);
    EXPECT_EQ(back.arguments, message.arguments);
    EXPECT_EQ(back.working_folder, message.working_folder);

    EXPECT_THROW(decode_hand_over(""), std::runtime_error);
    // The length stays the same and only the first four bytes differ, so a check of the size alone
    // would miss this.
    EXPECT_THROW(decode_hand_over("XXXX" + wire.substr(4)), std::runtime_error);
    // One byte short here and one byte long below: the decoder has to account for the exact
    // length.
    EXPECT_THROW(decode_hand_over(wire.substr(0, wire.size() - 1)), std::runtime_error);
    EXPECT_THROW(decode_hand_over(wire + "x"), std::runtime_error);
    EXPECT_THROW(decode_hand_over(std::string(InstanceGuard::kMaxMessage + 1, 'Q')), std::runtime_error);
}

TEST(InstanceGuard, TheSecondStartHandsItsArgumentsToTheFirst) {
    quill::testing::TempFolder temp;
    const auto folder = temp.path() / "guard";
    InstanceGuard first(folder);
    ASSERT_TRUE(first.try_lock());
    std::promise<HandOver> seen;
    // A promise takes one value, so this handler is good for a single hand-over; a second
    // set_value would throw.
    first.serve([&](HandOver message) {
        seen.set_value(std::move(message));
        return std::string("http://127.0.0.1:5/#token=ab");
    });

    InstanceGuard second(folder);
    // Both guards live in one process, so the lock must tell guard objects apart, not just
    // processes.
    EXPECT_FALSE(second.try_lock());
    EXPECT_EQ(hand_over(folder, {{"quillstone", "--hidden"}, "/srv/folder"}), "http://127.0.0.1:5/#token=ab")
        << "the first's answer comes back to the second";

    auto future = seen.get_future();
    // The handler sets the promise before it returns its answer, so the value is there once
    // hand_over has succeeded; the limit keeps a failure from blocking the test.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const HandOver message = future.get();
    EXPECT_EQ(message.arguments, (std::vector<std::string>{"quillstone", "--hidden"}));
    EXPECT_EQ(message.working_folder, "/srv/folder");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The test did not make this folder, so the mode is the guard's doing: access for the owner
    // alone. The mask drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceGuard, ALockReleasedByItsHolderCanBeTakenAgain) {
    quill::testing::TempFolder temp;
    {
        InstanceGuard first(temp.path() / "g");
        ASSERT_TRUE(first.try_lock());
        // With serving started as well, leaving the scope has to end that and release the lock. No
        // message arrives, so the empty handler is not called.
        first.serve({});
    }
    InstanceGuard again(temp.path() / "g");
    EXPECT_TRUE(again.try_lock());
}

TEST(InstanceGuard, HandOverWithNobodyListeningFailsWithinTheTimeOut) {
    quill::testing::TempFolder temp;
    quill::core::ensure_private_folder(temp.path() / "g");
    try {
        hand_over(temp.path() / "g", {{"quillstone"}, "/"}, std::chrono::milliseconds(200));
        FAIL() << "hand-over succeeded without a listener";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to hand the start over to the running Quillstone: it did not answer in time");
    }
}

// A first process that holds its socket but never takes a hand-over: one whose backlog still has room (the
// message is queued, no confirmation comes) and one whose backlog is full (the connect itself waits).
TEST(InstanceGuard, AHungFirstProcessIsReportedAsNotAnsweringInTime) {
    for (const bool full_backlog : {false, true}) {
        quill::testing::TempFolder temp;
        const auto folder = temp.path() / "g";
        quill::core::ensure_private_folder(folder);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / "instance.sock").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 0), 0);
        std::vector<int> fillers;
        for (int i = 0; full_backlog && i < 4; ++i) {
            // Non-blocking, so a connect that finds the queue full returns at once instead of
            // hanging the test. The results are ignored: only the filled queue matters.
            const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            fillers.push_back(filler);
        }
        const auto started = std::chrono::steady_clock::now();
        try {
            hand_over(folder, {{"quillstone"}, "/"}, std::chrono::milliseconds(300));
            ADD_FAILURE() << "a hung first process confirmed the hand-over";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to hand the start over to the running Quillstone: it did not answer in time")
                << "full backlog: " << full_backlog;
        }
        // Ten times the 300 ms time-out leaves room for a slow machine and still catches a wait
        // without a limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        for (int filler : fillers)
            ::close(filler);
        ::close(listener);
    }
}

TEST(PrivateFolder, DefaultsToTheRuntimeFolderElseAPerUserTemporaryOne) {
    // The user id keeps users apart in a shared temporary folder; the runtime folder's path below
    // goes without it.
    const std::string own = "com.quillstone.desktop-" + std::to_string(::geteuid());
    quill::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(default_instance_folder(), "/run/user/7/com.quillstone.desktop");
    // An ssh session without a login manager: no runtime folder, and a TMPDIR that names no folder.
    quill::testing::TempFolder temp("instance-folder");
    // The cast gives both list items the type const char*; a bare nullptr would leave the list's
    // type undeducible.
    for (const char* relative : {"relative", static_cast<const char*>(nullptr)}) {
        quill::testing::ScopedEnv no_runtime("XDG_RUNTIME_DIR", relative);
        quill::testing::ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
        EXPECT_EQ(default_instance_folder(), temp.path() / own);
        // Replaces the TMPDIR set above with a path that was not created, which leaves /tmp as the
        // last resort.
        quill::testing::ScopedEnv missing("TMPDIR", (temp / "missing").c_str());
        EXPECT_EQ(default_instance_folder(), std::filesystem::path("/tmp") / own);
    }
}

} // namespace
} // namespace quill::shell
