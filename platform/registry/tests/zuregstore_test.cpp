/*
 * Checks the registry store from outside, through its public calls and the files it leaves on
 * disk. The fixture points the store at a fresh temporary directory through the environment, while
 * the directory test sets the variables itself. A replaced operator new can make a chosen
 * allocation fail, which the failure test uses to walk through a write step by step. The locking
 * test holds the store's lock file from a second descriptor and interrupts a writer thread with
 * signals.
 */
#include "zuregstore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Allocation failures on demand: the store runs on std::string and std::vector, so a
// failing allocation surfaces as std::bad_alloc inside its work.
namespace {
// How many allocations on this thread still succeed before one throws; negative means off. Being
// thread-local, it leaves allocations on other threads alone.
thread_local long allocationsUntilFailure = -1;
}

void* operator new(std::size_t size) {
    // The counter is tested, then lowered: from 2, two allocations pass and the third throws. That
    // leaves -1, so the failure happens once and switches itself off.
    if (allocationsUntilFailure >= 0 && allocationsUntilFailure-- == 0) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* block = std::malloc(size ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
// Array allocations go through the same countdown.
void* operator new[](std::size_t size) { return operator new(size); }
// The replacements above allocate with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

// The count includes the dot entries and the descriptor opendir itself holds. Those are the same
// on each call, so two results can be compared, but one alone is not the exact number of open
// files.
std::size_t openDescriptors() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

// Sets or clears environment variables for one scope and puts them back afterwards.
class EnvironmentScope {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Copy the old value before changing it, since setenv may invalidate what getenv returned.
        // An unset variable is kept as nullopt, distinct from one set to an empty string.
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentScope() {
        // Undo newest first, so a name set twice ends at its oldest value: A changed to B and then
        // C goes back to B, then A.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Gives each test its own store directory and removes it afterwards, so no test sees another's
// keys.
class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zuregXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Neither nested level exists yet; the first write has to create both.
        dir = std::string(pattern) + "/nested/registry";
        setenv("ZU_REGISTRY_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        // Cut at "/nested" to remove the whole temporary directory and not just the store inside
        // it.
        std::string command = "rm -rf '" + dir.substr(0, dir.find("/nested")) + "'";
        (void)std::system(command.c_str());
        unsetenv("ZU_REGISTRY_DIR");
    }
    // The returned string belongs to the caller and is released with free. A missing value becomes
    // a marker text, so it can't be confused with a stored empty string.
    static std::string get(ZuRegRoot root, const char* key, const char* name) {
        char* v = zuRegGetValue(root, key, name);
        std::string out = v ? v : "<absent>";
        std::free(v);
        return out;
    }
    static std::vector<std::string> subKeys(ZuRegRoot root, const char* key) {
        std::vector<std::string> out;
        // The lambda captures nothing, so it converts to a plain function pointer; the vector
        // reaches it through the context argument. The call's result is dropped here, so the list
        // alone does not tell a missing key from one without sub-keys.
        zuRegEnumSubKeys(
            root, key,
            [](const char* name, void* c) {
                static_cast<std::vector<std::string>*>(c)->push_back(name);
                return true;
            },
            &out);
        return out;
    }
    static std::vector<std::string> values(ZuRegRoot root, const char* key) {
        std::vector<std::string> out;
        zuRegEnumValues(
            root, key,
            [](const char* name, void* c) {
                static_cast<std::vector<std::string>*>(c)->push_back(name);
                return true;
            },
            &out);
        return out;
    }
    std::string dir;
};

TEST_F(RegistryStore, ValuesRoundTripWhateverTheyHold) {
    const char* key = "SOFTWARE\\MELQUIST\\BARTER.INI\\Section";
    // Values that would upset a line-based text file if written as they are: separators, line
    // breaks, a section header, a trailing backslash, outer blanks, great length and non-ASCII
    // bytes.
    const std::string tricky[] = {
        "plain",
        "",
        "a=b=c",
        "line1\nline2\r\n[Injected]\nDriver=/tmp/evil.so",
        "back\\slash\\",
        "  blanks  ",
        std::string(5000, 'x'),
        "caf\xC3\xA9",
    };
    int i = 0;
    for (const auto& v : tricky) {
        std::string name = "v" + std::to_string(i++);
        ASSERT_TRUE(zuRegSetValue(ZuRegRoot::CurrentUser, key, name.c_str(), v.c_str()));
    }
    ASSERT_TRUE(zuRegSetValue(ZuRegRoot::CurrentUser, key, "odd=[name]\n", "x"));
    // Read back after everything is written, so a value that damages its neighbours shows up too.
    i = 0;
    for (const auto& v : tricky) {
        std::string name = "v" + std::to_string(i++);
        EXPECT_EQ(get(ZuRegRoot::CurrentUser, key, name.c_str()), v) << name;
    }
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, key, "odd=[name]\n"), "x");
    // Names and paths ignore case; the injected text made no key of its own.
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, "software\\melquist\\barter.ini\\SECTION", "V0"), "plain");
    EXPECT_FALSE(zuRegKeyExists(ZuRegRoot::CurrentUser, "Injected"));
    // The two roots are separate: the same key and name under the other one finds nothing.
    EXPECT_EQ(get(ZuRegRoot::LocalMachine, key, "v0"), "<absent>");

    struct stat st;
    ASSERT_EQ(stat((dir + "/current-user.ini").c_str(), &st), 0);
    // The mask drops the file type bits. The file is readable and writable by its owner alone, and
    // the directory below is likewise closed to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryStore, KeysEnumerateDeleteAndReplace) {
    const auto root = ZuRegRoot::LocalMachine;
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\A", "x", "1"));
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\B\\Deep", "y", "2"));
    ASSERT_TRUE(zuRegCreateKey(root, "SOFTWARE\\Korvane\\C\\"));
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\A", "z", "3"));
    // Replaces "x", as names ignore case. The first spelling is kept, which is why the enumeration
    // below lists "x" and not "X".
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\A", "X", "replaced"));
    // B is listed although only its sub-key Deep was written, and C appears without the trailing
    // backslash it was created with.
    EXPECT_EQ(subKeys(root, "SOFTWARE\\Korvane\\"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(subKeys(root, "SOFTWARE"), (std::vector<std::string>{"Korvane"}));
    EXPECT_EQ(values(root, "SOFTWARE\\Korvane\\A"), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(get(root, "SOFTWARE\\Korvane\\A", "x"), "replaced");
    EXPECT_TRUE(zuRegKeyExists(root, "SOFTWARE\\Korvane\\B")); // implied by its sub-key

    EXPECT_TRUE(zuRegDeleteValue(root, "SOFTWARE\\Korvane\\A", "z"));
    // The value is already gone, so a second delete reports false.
    EXPECT_FALSE(zuRegDeleteValue(root, "SOFTWARE\\Korvane\\A", "z"));
    EXPECT_TRUE(zuRegDeleteTree(root, "SOFTWARE\\Korvane\\B"));
    EXPECT_FALSE(zuRegKeyExists(root, "SOFTWARE\\Korvane\\B\\Deep"));
    EXPECT_EQ(subKeys(root, "SOFTWARE\\Korvane"), (std::vector<std::string>{"A", "C"}));
    // An empty path names the root itself, and deleting that is refused.
    EXPECT_FALSE(zuRegDeleteTree(root, ""));
    EXPECT_FALSE(zuRegEnumSubKeys(
        root, "SOFTWARE\\Nothing", [](const char*, void*) { return true; }, nullptr));
}

TEST_F(RegistryStore, AMissingStoreReadsAsEmpty) {
    EXPECT_FALSE(zuRegKeyExists(ZuRegRoot::CurrentUser, "SOFTWARE"));
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, "SOFTWARE", "x"), "<absent>");
    struct stat st;
    EXPECT_NE(stat(dir.c_str(), &st), 0); // reading creates nothing
}

TEST_F(RegistryStore, AFailureInsideTheLockLeavesNoDescriptorAndNoLockBehind) {
    const char* key = "SOFTWARE\\Korvane\\Failing";
    // This first write creates the directory and the lock file, so the descriptor count below
    // starts from a settled store.
    ASSERT_TRUE(zuRegSetValue(ZuRegRoot::LocalMachine, key, "seed", "1"));
    const std::size_t before = openDescriptors();
    bool reachedTheEnd = false;
    // Each pass fails one allocation later than the last, until a write finishes before the
    // countdown runs out. If a write needed 40 allocations, passes 0 to 39 would fail and pass 40
    // would succeed.
    for (long n = 0; n < 10000 && !reachedTheEnd; ++n) {
        // Built before the countdown starts, so its own allocation is not counted.
        std::string value = "v" + std::to_string(n);
        allocationsUntilFailure = n;
        bool ok = zuRegSetValue(ZuRegRoot::LocalMachine, key, "x", value.c_str());
        // A failure leaves the counter at -1, so zero or more means that none was triggered and
        // the write ran to its end.
        reachedTheEnd = allocationsUntilFailure >= 0;
        // Switch off before the checks below, which may allocate as well.
        allocationsUntilFailure = -1;
        EXPECT_EQ(ok, reachedTheEnd) << "allocation " << n;
        ASSERT_EQ(openDescriptors(), before) << "allocation " << n;
        // flock locks belong to the open file description, so a fresh open conflicts with a lock
        // left behind even in the same process. LOCK_NB turns that into an error instead of a
        // hang.
        int probe = open((dir + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0) << "still locked after allocation " << n;
        close(probe);
    }
    EXPECT_TRUE(reachedTheEnd);
    EXPECT_EQ(get(ZuRegRoot::LocalMachine, key, "seed"), "1");
}

// The system call the thread tid of this process is blocked in; -1 while it runs or sleeps
// outside one, and nullopt when the system does not say.
std::optional<long> blockedIn(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string word;
    if (!(in >> word)) {
        return std::nullopt;
    }
    // The first word is a call number while the thread is blocked in one. Both "running" and "-1"
    // contain something other than digits and give -1.
    return word.find_first_not_of("0123456789") == std::string::npos ? std::stol(word) : -1;
}

// Counts handler runs. The handler adds to it in the writer thread while the test thread polls it,
// hence the atomic.
std::atomic<int> interruptions{0};

// A signal that interrupts the wait for the lock must not let the write go ahead unlocked.
TEST_F(RegistryStore, AWriterWaitsForTheLockThroughSignals) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds a signal back until the blocking call it interrupts returns";
#endif
    const char* key = "SOFTWARE\\Korvane\\Shared";
    // Also creates the lock file, which the open below expects to exist.
    ASSERT_TRUE(zuRegSetValue(ZuRegRoot::CurrentUser, key, "x", "first"));
    int holder = open((dir + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    struct sigaction interrupting {
    }, previous{};
    interrupting.sa_handler = [](int) { interruptions.fetch_add(1); };
    sigemptyset(&interrupting.sa_mask);
    interrupting.sa_flags = 0; // no restart: a blocked flock returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &interrupting, &previous), 0);

    std::atomic<bool> finished{false};
    std::atomic<pid_t> writerId{0};
    // A plain bool is enough: it is read after join, which orders it behind the writer's store.
    bool written = false;
    std::thread writer([&] {
        writerId = gettid();
        written = zuRegSetValue(ZuRegRoot::CurrentUser, key, "x", "second");
        finished = true;
    });
    // Each signal comes while the writer waits in flock, and the writer goes back to waiting.
    // Where the system does not say what a thread waits in, a pause stands in for the wait.
    auto waitsForTheLock = [&] {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !finished && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            // Until the writer has stored its thread id there is nothing to look up; -1 keeps the
            // loop polling.
            std::optional<long> call = writerId ? blockedIn(writerId) : -1;
            if (!call) {
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                return !finished;
            }
            if (*call == SYS_flock) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 6; ++i) {
        if (!waitsForTheLock()) {
            ADD_FAILURE() << "the writer is not waiting for the lock before signal " << i + 1;
            break;
        }
        // Taken before the signal is sent, so even a handler that runs at once is noticed.
        int before = interruptions;
        // Aimed at the writer thread itself; a signal to the process could be handled by another
        // thread and leave the flock undisturbed.
        pthread_kill(writer.native_handle(), SIGUSR1);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             interruptions == before && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GT(interruptions, before) << "signal " << i + 1 << " never reached the writer";
    }
    EXPECT_TRUE(waitsForTheLock()) << "the writer stopped waiting for the lock after the signals";
    EXPECT_FALSE(finished) << "wrote while another holder had the lock";
    // Releasing the lock lets the writer finish; joining before this would wait forever.
    flock(holder, LOCK_UN);
    close(holder);
    writer.join();
    // Restored after the last signal was handled, because the default action of SIGUSR1 ends the
    // process.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, key, "x"), "second");
}

// One environment and the directory it should lead to. A null variable is unset, while an empty
// string is set but empty.
struct DirectoryCase {
    const char* registryDir;
    const char* configHome;
    const char* home;
    const char* expected; // null: no store
};

TEST(RegistryStoreDirectory, ComesFromTheEnvironmentAndNeverFromASharedPlace) {
    // The rows show the order: the store's own variable, then the configuration home, then .config
    // under HOME. An empty variable counts as unset, so the second row falls through to "/c".
    const DirectoryCase cases[] = {
        {"/r/dir", "/c", "/h", "/r/dir"},
        {"", "/c", "/h", "/c/odbcdrivers/registry"},
        {nullptr, nullptr, "/h", "/h/.config/odbcdrivers/registry"},
        {nullptr, "", "", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Created inside the loop, so one row's variables are put back before the next row starts.
        EnvironmentScope env;
        env.set("ZU_REGISTRY_DIR", c.registryDir);
        env.set("XDG_CONFIG_HOME", c.configHome);
        env.set("HOME", c.home);
        char buffer[256] = "unchanged";
        EXPECT_EQ(zuRegStoreDirectory(buffer, sizeof buffer), c.expected != nullptr)
            << (c.expected ? c.expected : "none");
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected);
            continue;
        }
        // Without a private home every operation fails and nothing is made anywhere.
        EXPECT_FALSE(zuRegSetValue(ZuRegRoot::CurrentUser, "SOFTWARE\\X", "k", "v"));
        EXPECT_FALSE(zuRegCreateKey(ZuRegRoot::LocalMachine, "SOFTWARE\\X"));
        EXPECT_EQ(zuRegGetValue(ZuRegRoot::CurrentUser, "SOFTWARE\\X", "k"), nullptr);
        EXPECT_FALSE(zuRegKeyExists(ZuRegRoot::CurrentUser, "SOFTWARE"));
        EXPECT_FALSE(zuRegEnumSubKeys(
            ZuRegRoot::CurrentUser, "", [](const char*, void*) { return true; }, nullptr));
        EXPECT_FALSE(zuRegDeleteTree(ZuRegRoot::CurrentUser, "SOFTWARE\\X"));
    }
}

} // namespace
