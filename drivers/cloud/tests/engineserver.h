// The stand-in engine's server, started by a test on a free loopback port and stopped by it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class EngineServer {
public:
    EngineServer() = default;
    ~EngineServer() { stop(); }
    EngineServer(const EngineServer&) = delete;
    EngineServer& operator=(const EngineServer&) = delete;

    // The port it listens on, starting it on first use with its request log at logPath; 0
    // when it did not come up.
    int port(const std::string& logPath);
    void stop();
    // Ends the server as a crash would, without a word to its peers; port() starts a new one.
    void kill9();

private:
    void end(int signal);
    pid_t pid = 0;
    int listening = 0;
};

// The lines of a request log that hold the text.
std::vector<std::string> engineLogLines(const std::string& path, const std::string& holding);
