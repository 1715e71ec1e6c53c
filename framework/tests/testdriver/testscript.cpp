#include "testscript.h"

#include "testdrv.h"

#include "baseerr.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::u16string widen(const std::string& text) {
    std::u16string out;
    // Scripts hold ASCII and UTF-8; characters outside ASCII are decoded from UTF-8.
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp =
                ((c & 7u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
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

} // namespace

bool Script::anyAt(const std::string& place) const {
    for (const ScriptRecord& r : records) {
        if (r.at == place) {
            return true;
        }
    }
    return false;
}

void Script::postAt(const std::string& place) const {
    for (const ScriptRecord& r : records) {
        if (r.at == place) {
            postRecord(r);
        }
    }
}

Script parseScript(std::istream& in) {
    Script script;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        long value = w.size() > 1 ? std::strtol(w[1].c_str(), nullptr, 0) : 0;
        long second = w.size() > 2 ? std::strtol(w[2].c_str(), nullptr, 0) : 0;
        const std::string& d = w[0];
        if (parseConnectingDirective(script, w) || parseRowsDirective(script, w) ||
            parsePreparationDirective(script, w) || parseExecutionDirective(script, w)) {
            continue;
        }
        if (parseDescribeDirective(script, w) || parseAsyncDirective(script, w)) {
            continue;
        }
        if (d == "initialize") {
            script.initialize = int(value);
        } else if (d == "api") {
            script.api = int(value);
        } else if (d == "repeat") {
            script.repeat = int(value);
        } else if (d == "log" && w.size() > 1) {
            script.log = w[1];
        } else if (d == "return") {
            script.hasReturn = true;
            script.returnCode = int(value);
        } else if (d == "threading") {
            script.threading = int(value);
        } else if (d == "workarounds") {
            script.workarounds = std::strtoul(w.size() > 1 ? w[1].c_str() : "0", nullptr, 0);
        } else if (d == "failover") {
            script.failover = unsigned(value);
        } else if (d == "functions") {
            script.functionsDefault = int(value);
        } else if (d == "function") {
            script.functions[int(value)] = int(second);
        } else if (d == "function-fails") {
            script.failingFunctions.insert(int(value));
        } else if (d == "delay") {
            script.delayMs = int(value);
        } else if (d == "onenter") {
            script.onEnter = int(value);
            script.onEnterApi = int(second);
        } else if (d == "onleave") {
            script.onLeave = int(value);
        } else if (d == "open") {
            script.open = int(value);
        } else if (d == "close") {
            script.close = int(value);
        } else if (d == "transaction") {
            script.transaction = true;
        } else if (d == "dead") {
            script.dead = int(value);
        } else if (d == "wide") {
            for (std::size_t i = 1; i < w.size(); ++i) {
                script.typeTable.push_back(int(std::strtol(w[i].c_str(), nullptr, 0)));
            }
        } else if (d == "statement-repeat") {
            script.statementRepeat = int(value);
        } else if (d == "statement-fails") {
            script.statementFails = int(value);
        } else if (d == "repeatable") {
            script.repeatable = value != 0;
        } else if (d == "pooled") {
            script.pooled = true;
        } else if (d == "remarks") {
            script.remarksSize = int(value);
            script.remarksType = int(second);
        } else if (d == "capabilities") {
            script.capabilitiesB = std::strtoul(w.size() > 1 ? w[1].c_str() : "0", nullptr, 0);
            script.capabilitiesC = std::strtoul(w.size() > 2 ? w[2].c_str() : "0", nullptr, 0);
        } else if (d == "state-flags") {
            script.stateFlags = std::strtoul(w.size() > 1 ? w[1].c_str() : "0", nullptr, 0);
        } else if (d == "driver-flags") {
            script.driverFlags = std::strtoul(w.size() > 1 ? w[1].c_str() : "0", nullptr, 0);
            script.driverFlags2 = std::strtoul(w.size() > 2 ? w[2].c_str() : "0", nullptr, 0);
        } else if (d == "scroll-flags") {
            script.scrollFlags = std::strtoul(w.size() > 1 ? w[1].c_str() : "0", nullptr, 0);
        } else if (d == "cursors" || d == "maxima") {
            unsigned long* into = d == "cursors" ? script.cursors : script.maxima;
            std::size_t n = d == "cursors" ? 4 : 5;
            for (std::size_t i = 0; i < n && i + 1 < w.size(); ++i) {
                into[i] = std::strtoul(w[i + 1].c_str(), nullptr, 0);
            }
        } else if ((d == "info" || d == "driver-info") && w.size() > 3) {
            Script::Info entry{int(second), std::strtoul(w[3].c_str(), nullptr, 0), widen(w[3])};
            (d == "info" ? script.info : script.driverInfo)[int(value)] = entry;
        } else if (d == "database" && w.size() > 1) {
            script.database = widen(w[1]);
        } else if (d == "endtran") {
            script.endTran = int(value);
        } else if (d == "statement-delay") {
            script.statementDelayMs = int(value);
            script.statementDelayApi = int(second);
        } else if (d == "result") {
            script.resultColumns = int(value);
        } else if (d == "prepare") {
            script.scriptedPrepare = true;
        } else if (d == "app-threads") {
            script.appThreads = value ? 1 : 0;
        } else if (d == "statement-trace") {
            script.statementTrace = true;
        } else if (d == "delay-uninterrupted") {
            script.delayUninterrupted = true;
        } else if (d == "close-delay") {
            script.closeDelayMs = int(value);
        } else if (d == "error" || d == "warning") {
            ScriptRecord r;
            r.warning = d == "warning";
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
                    r.at = val;
                }
            }
            script.records.push_back(r);
        }
    }
    return script;
}

Script readScript() {
    const char* path = std::getenv(TestDriverScriptVariable);
    if (!path || !*path) {
        return Script();
    }
    std::ifstream in(path);
    return parseScript(in);
}

void postRecord(const ScriptRecord& r) {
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

// ---------------------------------------------------------------- connecting

std::u16string scriptText(const std::string& text) { return widen(text); }

bool parseConnectingDirective(Script& script, const std::vector<std::string>& w) {
    const std::string& d = w[0];
    Script::Connecting& c = script.connecting;
    long value = w.size() > 1 ? std::strtol(w[1].c_str(), nullptr, 0) : 0;
    if (d == "login") {
        c.login = true;
    } else if (d == "refuse") {
        c.refuseState = int(value);
        c.refuseCount = w.size() > 2 ? int(std::strtol(w[2].c_str(), nullptr, 0)) : -1;
    } else if (d == "refuse-host" && w.size() > 2) {
        c.refuseHosts[widen(w[1])] = int(std::strtol(w[2].c_str(), nullptr, 0));
    } else if (d == "password") {
        c.checkPassword = true;
        c.password = w.size() > 1 ? widen(w[1]) : std::u16string();
    } else if (d == "browse") {
        c.browse = true;
    } else if (d == "host") {
        c.host = true;
    } else if (d == "host-set" && w.size() > 1) {
        c.host = true;
        c.hostActions.push_back({false, int(value), w.size() > 2 ? widen(w[2]) : std::u16string()});
    } else if (d == "host-click" && w.size() > 1) {
        c.host = true;
        c.hostActions.push_back({true, int(value), {}});
    } else {
        return false;
    }
    return true;
}

// ---- scripted rows

namespace {

// "integer", "double", "timestamp", or a character or binary type with its size in
// parentheses: "varchar(40)".
bool rowColumnOf(const std::string& word, TestRowColumn* out) {
    static const struct {
        const char* name;
        SQLSMALLINT type;
    } names[] = {
        {"integer", SQL_INTEGER}, {"double", SQL_DOUBLE},       {"timestamp", SQL_TYPE_TIMESTAMP},
        {"char", SQL_CHAR},       {"varchar", SQL_VARCHAR},     {"longvarchar", SQL_LONGVARCHAR},
        {"wchar", SQL_WCHAR},     {"wvarchar", SQL_WVARCHAR},   {"wlongvarchar", SQL_WLONGVARCHAR},
        {"binary", SQL_BINARY},   {"varbinary", SQL_VARBINARY}, {"longvarbinary", SQL_LONGVARBINARY},
    };
    std::string name = word.substr(0, word.find('('));
    for (const auto& n : names) {
        if (name == n.name) {
            out->sqlType = n.type;
            std::size_t open = word.find('(');
            out->size =
                open == std::string::npos ? 0 : std::uint32_t(std::strtoul(word.c_str() + open + 1, nullptr, 10));
            return true;
        }
    }
    return false;
}

} // namespace

bool parseRowsDirective(Script& script, const std::vector<std::string>& w) {
    const std::string& d = w[0];
    Script::Rows& r = script.rows;
    long long value = w.size() > 1 ? std::strtoll(w[1].c_str(), nullptr, 0) : 0;
    if (d == "rows" && w.size() > 2) {
        r.on = true;
        r.count = value;
        r.columns.clear();
        for (std::size_t i = 2; i < w.size(); ++i) {
            TestRowColumn column;
            if (rowColumnOf(w[i], &column)) {
                r.columns.push_back(column);
            }
        }
        script.resultColumns = int(r.columns.size());
    } else if ((d == "row-error" || d == "row-null") && w.size() > 2) {
        Script::Rows::Cell cell{value, int(std::strtol(w[2].c_str(), nullptr, 0)),
                                w.size() > 3 ? int(std::strtol(w[3].c_str(), nullptr, 0)) : 0};
        (d == "row-error" ? r.failures : r.nulls).push_back(cell);
    } else if (d == "row-value" && w.size() > 3) {
        r.values[{value, int(std::strtol(w[2].c_str(), nullptr, 0))}] = w[3];
    } else if (d == "cursor-type") {
        r.cursorType = static_cast<unsigned long>(value);
    } else if (d == "rowset-size") {
        r.rowsetSize = static_cast<unsigned long>(value);
    } else if (d == "max-rows") {
        r.maxRows = static_cast<unsigned long>(value);
    } else if (d == "concurrency") {
        r.concurrency = static_cast<unsigned long>(value);
    } else if (d == "keyset-size") {
        r.keysetSize = static_cast<unsigned long>(value);
    } else if (d == "use-bookmarks") {
        r.useBookmarks = true;
    } else if (d == "full-reader") {
        r.fullReader = true;
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- preparation

bool parsePreparationDirective(Script& script, const std::vector<std::string>& w) {
    const std::string& d = w[0];
    if (d == "refuse-sql" && w.size() > 1) {
        script.refusedSql.push_back(widen(w[1]));
    } else if (d == "cursor-names") {
        for (std::size_t i = 1; i < w.size(); ++i) {
            script.cursorNames.push_back(w[i] == "-" ? std::u16string() : widen(w[i]));
        }
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- execution

bool parseExecutionDirective(Script& script, const std::vector<std::string>& w) {
    const std::string& d = w[0];
    Script::Execution& x = script.execution;
    auto number = [&](std::size_t i) { return i < w.size() ? std::strtol(w[i].c_str(), nullptr, 0) : 0L; };
    auto unsignedNumber = [&](std::size_t i) { return i < w.size() ? std::strtoul(w[i].c_str(), nullptr, 0) : 0UL; };
    if (d == "framework-execution") {
        x.framework = true;
    } else if (d == "exec-capabilities") {
        x.capabilities = int(number(1));
    } else if (d == "affected") {
        x.rows.clear();
        for (std::size_t i = 1; i < w.size(); ++i) {
            x.rows.push_back(number(i));
        }
    } else if (d == "match-count") {
        x.counts.clear();
        for (std::size_t i = 1; i < w.size(); ++i) {
            x.counts.push_back(number(i));
        }
    } else if (d == "exec-fails" && w.size() > 1) {
        x.failingExecutions[int(number(1))] = w.size() > 2 ? int(number(2)) : 60;
    } else if (d == "param-fails" && w.size() > 1) {
        x.failingParameters.insert(int(number(1)));
    } else if (d == "more-results") {
        x.moreResults = int(number(1));
    } else if (d == "splice") {
        x.splice = true;
    } else if (d == "describe-param" && w.size() > 5) {
        x.descriptions[int(number(1))] = {int(number(2)), unsignedNumber(3), int(number(4)), int(number(5))};
    } else if (d == "result-char") {
        for (std::size_t i = 1; i < w.size(); ++i) {
            x.charColumns.push_back(int(number(i)));
        }
    } else if (d == "exec-flags") {
        x.driverCapabilities = unsignedNumber(1);
        x.options = unsignedNumber(2);
    } else if (d == "long-buffer") {
        x.longBuffer = unsignedNumber(1);
    } else if (d == "data-cancel") {
        x.dataCancel = int(number(1));
    } else if (d == "describe-fails" && w.size() > 1) {
        x.describeFailState = int(number(1));
        x.describeFailCall = int(number(2));
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- asynchronous re-entry

bool parseAsyncDirective(Script& script, const std::vector<std::string>& w) {
    if (w[0] != "async" || w.size() < 3) {
        return false;
    }
    Script::Async& a = script.async[w[1]];
    a.times = int(std::strtol(w[2].c_str(), nullptr, 0));
    a.call = w.size() > 3 ? int(std::strtol(w[3].c_str(), nullptr, 0)) : 0;
    return true;
}

// ---------------------------------------------------------------- result description

bool parseDescribeDirective(Script& script, const std::vector<std::string>& w) {
    const std::string& d = w[0];
    if (d == "hidden" && w.size() > 1) {
        script.hiddenColumns = int(std::strtol(w[1].c_str(), nullptr, 0));
        return true;
    }
    if (d != "column" || w.size() < 3) {
        return false;
    }
    Script::Column& column = script.columns[int(std::strtol(w[1].c_str(), nullptr, 0))];
    column.type = int(std::strtol(w[2].c_str(), nullptr, 0));
    static const char* const textKeys[] = {"name",    "base",     "label",  "table", "schema",
                                           "catalog", "typename", "prefix", "suffix"};
    for (std::size_t i = 3; i < w.size(); ++i) {
        std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        bool isText = false;
        for (const char* k : textKeys) {
            isText = isText || key == k;
        }
        if (isText) {
            column.texts[key] = widen(value);
        } else {
            column.numbers[key] = std::strtol(value.c_str(), nullptr, 0);
        }
    }
    return true;
}
