// Runs the threads program (cloudrv_threads_test.c) against one server of the stand-in
// engine on loopback: the program once for each scenario and threading model, each in a
// process of its own, so that a crash or a watchdog's abort ends that one only; then a table
// of what each gave (a wrong answer, a crash, ThreadSanitizer's reports in its build). Exits 1 when any of them failed. Optional arguments pick a scenario and
// a model: cloud_threads_tests <program> [scenario [model]].
#include "engineserver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <threads program> [scenario [model]]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> scenarios = {"own-env", "shared-env", "shared-connection", "cancel"};
    const std::vector<std::string> models = {"default", "THREADSAFE", "THREADPERCONNECTION", "THREADPERDRIVER"};
    char pattern[] = "/tmp/zucloudthreadsXXXXXX";
    std::string work = mkdtemp(pattern) ? pattern : "/tmp";
    EngineServer server;
    int port = server.port(work + "/server.log");
    if (!port) {
        std::fprintf(stderr, "FAIL the engine's server did not come up\n");
        return 1;
    }
    struct Outcome {
        std::string scenario, model, result;
        bool failed;
    };
    std::vector<Outcome> outcomes;
    auto begun = std::chrono::steady_clock::now();
    for (const std::string& scenario : scenarios) {
        if (argc > 2 && scenario != argv[2]) {
            continue;
        }
        for (const std::string& model : models) {
            if (argc > 3 && model != argv[3]) {
                continue;
            }
            std::fflush(stdout);
            std::string portText = std::to_string(port);
            int out[2];
            if (pipe(out) != 0) {
                std::perror("pipe");
                return 1;
            }
            pid_t child = fork();
            if (child == 0) {
                dup2(out[1], 1);
                dup2(out[1], 2);
                close(out[0]);
                close(out[1]);
                execl(argv[1], argv[1], portText.c_str(), scenario.c_str(), model.c_str(), static_cast<char*>(nullptr));
                std::perror(argv[1]);
                _exit(127);
            }
            close(out[1]);
            // What the program says goes on to the log as it comes; its wrong answers and
            // ThreadSanitizer's reports are counted on the way, since ThreadSanitizer's exit
            // code hides the program's own.
            int wrongAnswers = 0, reports = 0;
            bool watchdog = false;
            if (FILE* from = fdopen(out[0], "r")) {
                char line[4096];
                while (std::fgets(line, sizeof line, from)) {
                    std::fputs(line, stdout);
                    wrongAnswers += std::strncmp(line, "FAIL ", 5) == 0;
                    reports += std::strstr(line, "WARNING: ThreadSanitizer") != nullptr;
                    watchdog = watchdog || std::strncmp(line, "WATCHDOG:", 9) == 0;
                }
                std::fclose(from);
            }
            int status = 0;
            waitpid(child, &status, 0);
            std::string result;
            if (WIFSIGNALED(status)) {
                const char* name = strsignal(WTERMSIG(status));
                result = std::string(watchdog ? "hung, the watchdog aborted it" : "crashed") + ": signal " +
                         std::to_string(WTERMSIG(status)) + " (" + (name ? name : "?") + ")";
            } else if (wrongAnswers) {
                result = "wrong answer";
            } else if (WEXITSTATUS(status) != 0 && !reports) {
                result = "exit " + std::to_string(WEXITSTATUS(status));
            }
            if (reports) {
                result += std::string(result.empty() ? "" : "; ") + std::to_string(reports) + " ThreadSanitizer report" +
                          (reports > 1 ? "s" : "");
            }
            bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0 || wrongAnswers || reports;
            outcomes.push_back({scenario, model, failed ? result : "passed", failed});
        }
    }
    server.stop();
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    int failures = 0;
    std::printf("\n%-18s %-20s %s\n", "scenario", "model", "result");
    for (const Outcome& o : outcomes) {
        std::printf("%-18s %-20s %s\n", o.scenario.c_str(), o.model.c_str(), o.result.c_str());
        failures += o.failed ? 1 : 0;
    }
    std::printf("%d of %zu failed, %.1f s\n", failures, outcomes.size(), seconds);
    return failures || outcomes.empty() ? 1 : 0;
}
