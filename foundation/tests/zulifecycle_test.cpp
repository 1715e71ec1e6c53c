#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using IntFn = int (*)();
using VoidFn = void (*)();

// Runs body in a child process and returns its exit status (-1 when it did not exit).
template <typename Body> int inChild(Body body) {
    pid_t child = fork();
    if (child == 0) {
        alarm(10); // a hang is a failure, not a stuck test
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Lifecycle, LoadUseAndUnloadTwice) {
    EXPECT_EQ(inChild([] {
                  for (int round = 0; round < 2; ++round) {
                      void* library = dlopen(ZU_TEST_STATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
                      if (!library) {
                          return 10;
                      }
                      auto attach = reinterpret_cast<IntFn>(dlsym(library, "zuTestAttach"));
                      auto post = reinterpret_cast<IntFn>(dlsym(library, "zuTestPost"));
                      auto detach = reinterpret_cast<VoidFn>(dlsym(library, "zuTestDetach"));
                      if (attach() != 0 || post() != 0) {
                          return 11;
                      }
                      detach();
                      dlclose(library);
                  }
                  return 0;
              }),
              0);
}

// An application that exits while a worker thread of the library still waits for work must
// exit normally: nothing joins the thread after the runtime has gone.
TEST(Lifecycle, ExitWithAWorkerStillWaiting) {
    EXPECT_EQ(inChild([] {
                  void* library = dlopen(ZU_TEST_STATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
                  if (!library) {
                      return 10;
                  }
                  auto attach = reinterpret_cast<IntFn>(dlsym(library, "zuTestAttach"));
                  auto start = reinterpret_cast<IntFn>(dlsym(library, "zuTestStartWorker"));
                  if (attach() != 0 || start() != 0) {
                      return 11;
                  }
                  std::exit(0);
              }),
              0);
}

} // namespace
