#include "engineserver.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Only where the stand-in engine is built.
#ifdef ZU_ENGINE_JAR

int EngineServer::port(const std::string& logPath) {
    if (listening) {
        return listening;
    }
    int out[2];
    if (pipe(out) != 0) {
        return 0;
    }
    pid_t child = fork();
    if (child == 0) {
        // The server goes with the test that started it, however that test ends, and keeps
        // none of its output streams: a runner that waits for them would wait for the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 2);
            close(quiet);
        }
        close(out[0]);
        close(out[1]);
        execl(ZU_JAVA, ZU_JAVA, "-Xmx128m", "-XX:TieredStopAtLevel=1", "-cp", ZU_ENGINE_JAR,
              "com.pelmar.sforcecloud.engine.server.EngineServer", "--port", "0", "--bind", "127.0.0.1", "--log",
              logPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    pid = child;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        char c;
        if (read(out[0], &c, 1) != 1) {
            break;
        }
        if (c != '\n') {
            line += c;
            continue;
        }
        std::size_t colon = line.rfind(':');
        if (line.rfind("engine listening on", 0) == 0 && colon != std::string::npos) {
            listening = std::atoi(line.c_str() + colon + 1);
            break;
        }
        line.clear();
    }
    close(out[0]);
    return listening;
}

void EngineServer::end(int signal) {
    if (pid > 0) {
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
    }
    listening = 0;
}

void EngineServer::stop() { end(SIGTERM); }
void EngineServer::kill9() { end(SIGKILL); }

#else

// Without the stand-in engine there is no server to start.
int EngineServer::port(const std::string&) { return 0; }
void EngineServer::stop() {}
void EngineServer::kill9() {}

#endif

std::vector<std::string> engineLogLines(const std::string& path, const std::string& holding) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find(holding) != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}
