// What the tests against the stand-in engine share: the process state (the driver's message
// texts, a work directory whose empty profiles no system profile overrides, the engine's
// request logs, the engine server on loopback), and a fixture that makes connections as a
// connect reads their options, runs each case in the process's VM or over TCP, and frees
// what it made.
#pragma once

#include "baseerr.h"
#include "dummyenv.h"
#include "engineserver.h"
#include "sforceconnection.h"
#include "sforcestatement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Set up once per process by EngineProcess.
extern std::string workDirectory;
extern std::string inProcessLog;
extern std::string serverLog;

// The driver's resources loaded, the Java side's files in a new directory made from pattern
// (a mkdtemp pattern); the tear-down stops the engine server and removes the directory.
class EngineProcess : public ::testing::Environment {
public:
    explicit EngineProcess(std::string pattern) : pattern(std::move(pattern)) {}
    void SetUp() override;
    void TearDown() override;

private:
    std::string pattern;
};

// The engine server's port, started with its log at serverLog on first use.
int engineServerPort();
// The options of every in-process connection of this process, so that all of them agree
// with the VM the first one started.
std::u16string baseJvmArgs();

std::u16string wide(const std::string& ascii);
std::string narrow(const char16_t* text);
// The SQLSTATE of record i of the list, and every record as "[state] text" lines.
std::string stateOf(BaseErrorList& list, std::uint32_t i);
std::string describeList(BaseErrorList& list);

enum class Transport { InProcess, Tcp, Fake };
std::string transportName(const ::testing::TestParamInfo<Transport>& info);

class EngineTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override { list.pushCurrent(); }
    void TearDown() override;
    bool tcp() const { return GetParam() == Transport::Tcp; }
    const std::string& engineLog() const { return tcp() ? serverLog : inProcessLog; }

    // The options that choose the transport: TCP to port (the engine server's when 0, and
    // always when the case runs over TCP), else the process's VM.
    std::u16string transportOptions(int port = 0) const;
    // A new connection with the options read from a connection string (after the driver and
    // the engine's class path), as a connect reads them, and the credentials given (null:
    // none).
    SforceConnection* makeConnection(const std::u16string& options, const char16_t* uid, const char16_t* pwd);
    // A connection of the test user over the transport, opened and marked connected.
    SforceConnection* connectedTo(int port, const std::u16string& options);
    SforceStatement* statement(SforceConnection* c);

    DummyEnv env;
    std::vector<std::unique_ptr<SforceConnection>> connections;
    std::vector<BaseStatement*> statements;
    BaseErrorList list;
};

// An engine on loopback that answers each request mode with the frame it is given (key 0
// answers every mode without a frame of its own), counting the requests of each mode.
class FakeEngine {
public:
    explicit FakeEngine(std::map<std::uint32_t, std::vector<unsigned char>> replies);
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;
    int count(std::uint32_t mode) const { return seen[mode % 64].load(); }
    int port = 0;

private:
    bool readAll(unsigned char* to, std::size_t n);
    void serve();
    std::map<std::uint32_t, std::vector<unsigned char>> replies;
    std::atomic<int> seen[64] = {};
    int listener = -1;
    int peer = -1;
    std::thread thread;
};
