// SPDX-License-Identifier: GPL-3.0-or-later
// The program's threads carry names of their own ("pel-" and their part), read back as top and
// the benchmarks read them: /proc/self/task/*/comm. Each case starts a part's threads, finds
// their names, and finds them gone once the part has stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hid/hid_library.h"
#include "logger/file_pattern.h"
#include "logger/pruner.h"
#include "process/thread_name.h"
#include "recording/record_writer.h"
#include "replay/replay_engine.h"
#include "tests/hid/scripted_device_source.h"

namespace {

using namespace std::chrono_literals;

// A snapshot of one moment: a thread may end between the listing and the read of its comm, and
// then getline fails and it is left out. A multiset, so threads that share a name each count.
std::multiset<std::string> NamesNow() {
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

// Waits up to 2 s (each thread names itself as it starts) for `wanted` to be there or gone.
bool WaitFor(const std::vector<std::string>& wanted, bool there) {
    const auto limit = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        const std::multiset<std::string> names = NamesNow();
        bool all = true;
        // Each name must match by itself: with `there` false, one of two names still listed keeps
        // the wait going, so "gone" means that none is left.
        for (const std::string& name : wanted) all = all && (names.count(name) > 0) == there;
        if (all) return true;
        // Looked at only after a snapshot has failed, so the names are read at least once, and
        // once more after the last sleep.
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::string Listed(const std::multiset<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Owns a folder of its own for one case and removes it with everything in it. `path` stays empty
// when the folder could not be made, which the test checks before it goes on.
struct Scratch {
    Scratch() {
        // An array, not a pointer to the literal: mkdtemp writes the final name over the X's in
        // place.
        char pattern[] = "/tmp/pelidron-thread-names-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~Scratch() {
        // With an error_code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// A part whose threads run while it is held.
using Start = std::function<std::shared_ptr<void>(const std::string& folder)>;

// The HID library reading a board, its threads started by `starter` (none: its own).
Start ReadingBoard(hid::HidLibrary::ThreadStarter starter) {
    return [starter](const std::string&) -> std::shared_ptr<void> {
        auto source = std::make_unique<hid::testing::ScriptedDeviceSource>();
        source->Plug("/dev/hidraw3", 0x1784, 0x07D8);
        auto library = std::make_shared<hid::HidLibrary>(
            std::move(source), [](auto...) { return true; }, [](const std::string&) {});
        // Set before Connect, so that it is in place for the threads started from there on. An
        // empty starter is not passed on.
        if (starter) library->SetThreadStarter(starter);
        if (library->Connect(7) == 0) return nullptr;
        if (library->SetReadNotify(library->GetHandle(0x1784, 0x07D8), -1) == 0) return nullptr;
        // The pointer's deleter does the stopping: letting go of the last copy calls Disconnect,
        // and the captured `library` keeps the object alive until that has returned.
        return std::shared_ptr<void>(library.get(), [library](void*) { library->Disconnect(); });
    };
}

// `start` returns null when its part could not start; `names` are as the kernel shows them, at
// most 15 characters.
struct Case {
    const char* name;
    Start start;
    std::vector<std::string> names;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"the HID library's monitor and reader",
     ReadingBoard({}),
     {"pel-hid-monitor", "pel-hid-reader"}},
    // The program wraps the readers' bodies (a priority while they read): the name holds.
    {"the HID library's threads as the program starts them",
     ReadingBoard([](hid::HidLibrary::ThreadRole, std::function<void()> body) {
         return std::thread([body = std::move(body)] { body(); });
     }),
     {"pel-hid-monitor", "pel-hid-reader"}},
    {"the recording's writer",
     [](const std::string& folder) -> std::shared_ptr<void> {
         const int fd = open((folder + "/a.csv").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         std::string error;
         return recording::RecordWriter::Start(fd, "time_s,A,B,C,D,E,F,G,H\n", {}, error);
     },
     {"pel-record"}},
    {"the logger's --keep",
     [](const std::string& folder) -> std::shared_ptr<void> {
         std::string error;
         const auto pattern = logger::FilePattern::Parse(folder + "/p-%F.csv", error);
         if (!pattern) return nullptr;
         auto pruner = std::make_shared<logger::Pruner>(*pattern, 3);
         pruner->Request();
         // The request is done when this returns, yet the case still expects the name: the thread
         // has to outlive its work and go only with the pruner.
         pruner->Wait();
         return pruner;
     },
     {"pel-keep"}},
    {"the replay",
     [](const std::string& folder) -> std::shared_ptr<void> {
         const std::string path = folder + "/r.csv";
         // The stream is a temporary, so the file is flushed and closed at the end of this
         // statement, before Open reads it.
         std::ofstream(path) << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n"
                                "0.001,1,2,3,4,5,6,7,8\n0.002,1,2,3,4,5,6,7,8\n";
         replay::ReplayEngine::Setup setup;
         setup.vendorId = 0x1784;
         setup.productId = 0x07D8;
         std::string error;
         return replay::ReplayEngine::Open(path, setup, error);
     },
     {"pel-replay"}},
    {"a part longer than the kernel keeps",
     [](const std::string&) -> std::shared_ptr<void> {
         auto go = std::make_shared<std::promise<void>>();
         auto thread = std::make_shared<std::thread>([ended = go->get_future()]() mutable {
             // With "pel-" in front this is 25 characters; the kernel keeps 15 and a closing null,
             // which leaves "pel-part-with-a".
             process::NameThisThread("part-with-a-long-name");
             ended.wait();
         });
         // The promise is set before the join, as the thread waits on it and the join would
         // otherwise never return.
         return std::shared_ptr<void>(thread.get(), [thread, go](void*) {
             go->set_value();
             thread->join();
         });
     },
     {"pel-part-with-a"}},
};

class ThreadNames : public testing::TestWithParam<Case> {};

// The names must be absent first, since the two HID cases share theirs and a leftover thread would
// pass for a new one. `folder` is declared before `running`, so the part has stopped before its
// files are removed.
TEST_P(ThreadNames, AreThereWhileThePartRunsAndGoWithIt) {
    const Case& c = GetParam();
    Scratch folder;
    ASSERT_FALSE(folder.path.empty());
    ASSERT_TRUE(WaitFor(c.names, false)) << "before: " << Listed(NamesNow());
    {
        const std::shared_ptr<void> running = c.start(folder.path);
        ASSERT_TRUE(running) << "the part did not start";
        // EXPECT, not ASSERT, so that the check after the stop is made even when a name never
        // showed up.
        EXPECT_TRUE(WaitFor(c.names, true)) << "running: " << Listed(NamesNow());
    }
    EXPECT_TRUE(WaitFor(c.names, false)) << "after: " << Listed(NamesNow());
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadNames, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // Test names may hold only letters, digits and underscores: "the
                                 // logger's --keep" becomes "the_logger_s___keep". Two cases must
                                 // not come out the same.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
