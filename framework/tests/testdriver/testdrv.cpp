// The scripted test driver: the framework with hooks that do what a script tells them, so
// that the tests reach the exports exactly as a Driver Manager does.
#include "testdrv.h"

#include "basedispatch.h"
#include "baseenv.h"

#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ScriptRecord {
    bool warning = false;
    int state = 0;
    int message = 0;
    int native = 0;
    int row = -1;
    int column = -1;
    bool hasRow = false;
    bool hasColumn = false;
    bool hasText = false;
    bool complete = false;
    bool noServer = false;
    // Posted when a connection is to be made instead of on the posting call.
    bool atConnect = false;
    std::u16string text;
    std::string sqlState;
    // Parameters in order: text ones, and numbers (isNumber).
    struct Param {
        bool isNumber;
        std::u16string text;
        long number;
    };
    std::vector<Param> params;
};

struct Script {
    int initialize = 0;
    int api = BaseApi::SetEnvAttr;
    int repeat = 0;
    std::string log;
    bool hasReturn = false;
    int returnCode = 0;
    std::vector<ScriptRecord> records;
};

std::u16string widen(const std::string& text) {
    std::u16string out;
    // Scripts hold ASCII and UTF-8; characters outside ASCII are decoded from UTF-8.
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = ((c & 7u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 15u) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 31u) << 6) | (text[i + 1] & 0x3Fu);
            n = 2;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n;
    }
    return out;
}

// Splits a line into words; a double-quoted part keeps its blanks.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) {
                out.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word.push_back(c);
            any = true;
        }
    }
    if (any) {
        out.push_back(word);
    }
    return out;
}

Script readScript() {
    Script script;
    const char* path = std::getenv(TestDriverScriptVariable);
    if (!path || !*path) {
        return script;
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        long value = w.size() > 1 ? std::strtol(w[1].c_str(), nullptr, 0) : 0;
        if (w[0] == "initialize") {
            script.initialize = int(value);
        } else if (w[0] == "api") {
            script.api = int(value);
        } else if (w[0] == "repeat") {
            script.repeat = int(value);
        } else if (w[0] == "log" && w.size() > 1) {
            script.log = w[1];
        } else if (w[0] == "return") {
            script.hasReturn = true;
            script.returnCode = int(value);
        } else if (w[0] == "error" || w[0] == "warning") {
            ScriptRecord r;
            r.warning = w[0] == "warning";
            for (std::size_t i = 1; i < w.size(); ++i) {
                std::string key = w[i], val;
                if (std::size_t eq = key.find('='); eq != std::string::npos) {
                    val = key.substr(eq + 1);
                    key.resize(eq);
                }
                long n = std::strtol(val.c_str(), nullptr, 0);
                if (key == "state") {
                    r.state = int(n);
                } else if (key == "message") {
                    r.message = int(n);
                } else if (key == "native") {
                    r.native = int(n);
                } else if (key == "row") {
                    r.row = int(n);
                    r.hasRow = true;
                } else if (key == "column") {
                    r.column = int(n);
                    r.hasColumn = true;
                } else if (key == "param") {
                    r.params.push_back({false, widen(val), 0});
                } else if (key == "num") {
                    r.params.push_back({true, {}, n});
                } else if (key == "text") {
                    r.text = widen(val);
                    r.hasText = true;
                } else if (key == "sqlstate") {
                    r.sqlState = val;
                } else if (key == "complete") {
                    r.complete = true;
                } else if (key == "noserver") {
                    r.noServer = true;
                } else if (key == "at") {
                    r.atConnect = val == "connect";
                }
            }
            script.records.push_back(r);
        }
    }
    return script;
}

void post(const ScriptRecord& r) {
    auto state = static_cast<ZuSqlStateIndex>(r.state);
    ZuError* record;
    if (r.hasText) {
        record = r.warning ? postWarningText(state, r.native, r.text.c_str())
                           : postErrorText(state, r.native, r.text.c_str());
    } else if (r.message == 0) {
        record = r.warning ? postSqlStateWarning(state) : postSqlStateError(state);
    } else {
        record = r.warning ? postWarningMessage(state, std::uint16_t(r.message))
                           : postErrorMessage(state, std::uint16_t(r.message));
    }
    for (const ScriptRecord::Param& p : r.params) {
        record = p.isNumber ? record->addSignedParam(std::int32_t(p.number)) : record->addParam(p.text.c_str());
    }
    if (record->isStatic()) {
        return;
    }
    if (!r.hasText) {
        record->nativeError = r.native;
    }
    if (!r.sqlState.empty()) {
        record->setSqlStateText(r.sqlState.c_str());
    }
    if (r.hasRow) {
        record->rowNumber = r.row;
    }
    if (r.hasColumn) {
        record->columnNumber = r.column;
    }
    if (r.complete) {
        record->flags |= BaseError::CompleteText;
    }
    if (r.noServer) {
        record->flags |= BaseError::NoServerPart;
    }
}

class TestDriverEnv : public BaseEnv {
public:
    TestDriverEnv() : BaseEnv(TestDriverNumber), script(readScript()) {}

    int initialize() override {
        note("initialize");
        return script.initialize;
    }

    // The driver has no connection class: making one fails with the script's records.
    int createConnection(BaseConnection** out, int /*skipInitialize*/) override {
        *out = nullptr;
        for (const ScriptRecord& r : script.records) {
            if (r.atConnect) {
                post(r);
            }
        }
        return -1;
    }

    std::int16_t setEnvAttr(std::int32_t attribute, void* value, std::int32_t length) override {
        if (attribute != TestDriverPostAttribute) {
            note("setEnvAttr " + std::to_string(attribute) + " " +
                 std::to_string(reinterpret_cast<std::intptr_t>(value)));
            return BaseEnv::setEnvAttr(attribute, value, length);
        }
        enterFunction(std::uint16_t(script.api));
        ++calls;
        if (repeatsDone < script.repeat) {
            ++repeatsDone;
            return leaveFunction(BaseRepeatCall);
        }
        for (const ScriptRecord& r : script.records) {
            if (!r.atConnect) {
                post(r);
            }
        }
        std::int16_t rc = script.hasReturn ? std::int16_t(script.returnCode)
                          : errorList.hasErrors() ? std::int16_t(SQL_ERROR)
                                                  : std::int16_t(SQL_SUCCESS);
        return leaveFunction(rc);
    }

    std::int16_t getEnvAttr(std::int32_t attribute, void* value, std::int32_t length, std::int32_t* outLength) override {
        if (attribute != TestDriverCallsAttribute) {
            return BaseEnv::getEnvAttr(attribute, value, length, outLength);
        }
        enterFunction(BaseApi::GetEnvAttr);
        std::int32_t n = calls;
        if (value) {
            copyBytes(value, &n, sizeof n);
        }
        return leaveFunction(SQL_SUCCESS);
    }

private:
    // One line per hook call into the script's log file, for tests that cannot see the
    // driver's calls otherwise (through a Driver Manager).
    void note(const std::string& line) {
        if (!script.log.empty()) {
            std::ofstream(script.log, std::ios::app) << line << "\n";
        }
    }

    Script script;
    int calls = 0;
    int repeatsDone = 0;
};

BaseEnv* createEnvironment() { return new TestDriverEnv; }

} // namespace

extern const BaseDriverDescriptor baseDriverDescriptor{&createEnvironment, true};
