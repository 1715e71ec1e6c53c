// What the tests and the scripted test driver share: the test-only environment attributes
// and the variable that names the script. The library also exports the foundation's
// allocation-failure hook under the names in allochook.h.
//
// The script is a text file, one directive per line, read when an environment is made:
//
//   initialize <rc>            what the environment's initialize hook answers (default 0)
//   api <id>                   the API id the posting call records (default SQLSetEnvAttr's)
//   repeat <n>                 the first n posting calls answer -5 (call again)
//   log <path>                 one line per hook call appended to the file: "initialize",
//                              "setEnvAttr <attribute> <value>"
//   return <rc>                what the posting call answers (default: SQL_ERROR when it
//                              posted an error, else SQL_SUCCESS)
//   error|warning key=value... one record posted by each posting call, in order:
//       state=<SQLSTATE index>  message=<number>  native=<n>  row=<n>  column=<n>
//       param=<text>  num=<n>   (parameters, substituted in the order given)
//       text=<text>             a text of its own instead of a message number
//       sqlstate=<5 chars>      a peer's SQLSTATE text in place of the index's
//       complete  noserver      the record's complete-text and no-server flags
//       at=<place>              posted somewhere else than by the posting call:
//         connect               when a connection is to be made (SQLConnectW), which then
//                               fails: no connection object is made
//         enter, leave          by the connection's call-entry and call-leave hooks
//         function              by each question whether a function is supported
//         preprocess            when an SQL text is seen before translation (SQLNativeSqlW)
//
// The connection object (made when no record is at=connect):
//   threading <0|1|2>          its threading model (default 1, one lock per handle)
//   workarounds <n>            its WORKAROUNDS word
//   failover <mode>            its active failover mode (default 0, off)
//   functions <0|1>            what it answers for a function not named below (default 1)
//   function <id> <value>      what it answers for function id
//   function-fails <id>        asking for function id fails (after posting HY000)
//   delay <ms>                 each question whether a function is supported takes this long
//   onenter <rc> [api]         what the call-entry hook answers (default 0), for calls of
//                              that API id only when one is given (its records likewise)
//   onleave <rc>               what the call-leave hook answers (default 0)
//   open <rc> / close <rc>     what the physical connect and disconnect answer (default 0)
//   transaction                a local transaction is open once connected
//   dead <0|1>                 whether the driver reports the connection as dead (default 0)
//   wide <types...>            SQL types of the driver's type table (default none)
//   remarks <size> <type>      CatalogRemarksColumnSize and CatalogRemarksDataType
//   pooled                     the connection was handed out again by a pool (its retry flag)
//
// Connecting (the framework's SQLConnectW, SQLDriverConnectW and SQLBrowseConnectW run; the
// driver reads HostName/Host, PortNumber/Port and Database/DB and names them as its server
// keywords, PortNumber and Database optional):
//   login                      the user id and the password are required: without them a
//                              connect that may not prompt fails with 28000
//   refuse <state> [n]         the first n physical connects (every one without n) fail with
//                              that SQLSTATE index
//   refuse-host <host> <state> a physical connect to that HostName fails with that index
//   password <text>            a physical connect fails with 28000 unless the password is
//                              that text (written in double quotes when it holds blanks)
//   browse                     the driver offers SQLBrowseConnect keywords: level 1 HOST
//                              (HostName) and optional PORT (PortNumber); level 2 UID (Login
//                              ID), DB (Database, one of main and test) and the password
//   host                       a scripted user sits at the logon dialog (template 100: edits
//                              1001 user id and 1002 password, buttons 1 OK and 2 Cancel)
//   host-set <id> <text>       what the user types into a control
//   host-click <id>            a button the user presses
//   The log receives "options <host>", "prompt <completion>", "dialog", "logon failed",
//   "browse <level>", and "connect" and "server <host>" before each "open".
// Its statements (SQLExecDirectW, SQLExecute, SQLTablesW and SQLFetch are scripted; each
// call logs "statement <api>"):
//   statement-repeat <n>       the first n scripted calls answer -5 (call again)
//   statement-fails <n>        the first n scripted calls post the at=statement records and
//                              fail; later ones succeed
//   repeatable <0|1>           whether an execution may be made again (default 0)
// Statement shapes and timing:
//   statement-delay <ms> [api] each statement call (of that API id only, when given) waits
//                              this long once it holds its lock; SQLCancel from another
//                              thread ends the wait and the call fails with HY008
//   result <columns>           a successful scripted execution leaves a result set of that
//                              many unnamed INTEGER columns (default 0: no result set);
//                              SQLNumResultCols then answers the count
//   prepare                    SQLPrepareW prepares (logs "statement 19") instead of HYC00
//   app-threads <0|1>          the APPLICATIONUSINGTHREADS flag statements are made under
//                              (default: as the connection has it)
//   close-delay <ms>           closing a statement's result takes this long
//   statement-trace            the log receives "call <api>" for each statement call,
//                              "closed <parameters>" (and "closed end" after a close delay),
//                              "drop <n>" and "reset" from the closing hooks
//   delay-uninterrupted        the statement delay runs its full length whatever SQLCancel
//                              does; the call then fails with HY008 when the cancel flag is
//                              still set
//   The log receives "delay begin", "delay end", "delay cancelled" and "cancel running".
//   The log file also receives "connect", "open", "close", "enter <api>", "leave <api>",
//   "function <id> begin", "function <id> end", "dead".
// Its attributes and information answers (set when the connection is initialized):
//   capabilities <B> <C>       bits added to capability words B and C
//   state-flags <n>            bits added to flag word A
//   driver-flags <n> [<n2>]    the driver flag word and the second one
//   scroll-flags <n>           the connection's scroll flags
//   cursors <fo> <ks> <dy> <st> the capability words of the four cursor types
//   maxima <qt> <rows> <len> <rowset> <paramset>   the driver's maxima
//   info <type> <kind> <value> an entry of the driver's information table (kind 3: the value
//                              is the text); the table also answers SQL_DEFAULT_TXN_ISOLATION
//                              (2) and SQL_TXN_ISOLATION_OPTION (15) unless the script does
//   driver-info <type> <kind> <value>   what the driver answers when asked for the type
//   database <name>            the database name
//   endtran <rc>               what ending a transaction answers (default 0); logs
//                              "endtran <completion>"; beginning one logs "begintran"
// Execution (the framework's road with the statement's execution hooks):
//   framework-execution        SQLExecDirectW and SQLExecute run the framework's execution
//                              road, and a scripted prepare analyses its text; the log gets
//                              "param <n> <value>" for each value the driver receives (the
//                              value as text in apostrophes, or NULL), "param <n> array" and
//                              "param <n> set <row> <value>" when it reads the whole array,
//                              "param <n> piece <mode> <bytes>" for streamed pieces,
//                              "execute <text>" for each execution and "next result"
//   exec-capabilities <n>      what executeCapabilities answers (1 batches sets, 2 takes the
//                              whole array)
//   affected <n>...            the rows each execution changed, in turn (the last repeats;
//                              default 1; -1 unknown)
//   exec-fails <k> [state]     the k-th execution of a statement fails with that SQLSTATE
//                              index (default 60)
//   param-fails <n>            handing parameter n to the driver fails
//   more-results <n>           each execution has n further results
//   splice                     the driver splices the values into its text as literals; the
//                              "execute" line shows the spliced text
//   describe-param <n> <type> <size> <digits> <nullable>   what SQLDescribeParam answers
//   result-char <size>...      a SELECT's result columns are CHAR of these sizes (else
//                              "result" INTEGER columns)
//   exec-flags <caps> [opts]   the connection's execution capability and option words
//   long-buffer <bytes>        DEFAULTLONGDATABUFFLEN
//   match-count <n>...         what the executions of SELECT COUNT(*) texts count, in turn
//                              (the last repeats; default 1): one INTEGER column, one row
//   data-cancel <answer>       what the hook that ends data at execution for SQLCancel
//                              answers (0 ended, 1 refused); logs "data cancelled". Without
//                              it the framework's hook refuses
//   describe-fails <state> [k] the k-th describe of a result (counted per statement, 1-based;
//                              without k, every one) fails with that SQLSTATE index
//   The "execute" line shows the last text the framework handed over ("sql" lines).
//   The statement also takes the parameter-array statement attributes (PARAMSET_SIZE, the
//   status, processed and operation pointers, bind type and offset) into its descriptors.
//
// Scripted rows (the framework's fetch runs over them; without "rows" SQLFetch stays the
// scripted call above):
//   rows <n> <type>...         a successful scripted execution leaves a result of n rows whose
//                              columns have these types: integer, double, timestamp, or
//                              char|varchar|longvarchar|wchar|wvarchar|wlongvarchar|binary|
//                              varbinary|longvarbinary with a size, as in varchar(40). Values
//                              are made from the row and column numbers (testrows.h); a
//                              scrollable cursor reaches any row directly
//   row-error <row> <column> <state>   reading that column of that row fails with the index
//   row-null <row> <column>    that column of that row is NULL
//   row-value <row> <column> <text>   that character column of that row holds the text
//   With framework-execution a SELECT leaves these rows; "column" lines add names (name,
//   base) and the searchable and updatable values to their columns.
//   cursor-type <n>  rowset-size <n>  max-rows <n>  concurrency <n>  keyset-size <n>
//   use-bookmarks              the statement attributes the fetch reads (SQL_ROWSET_SIZE is
//                              the rowset of SQLExtendedFetch)
//   full-reader                every column goes through the full column reader
// Preparation (SQLPrepareW without the prepare directive runs the framework's preparation;
// the statement logs "sql <text>" for every text handed to it):
//   refuse-sql <words>         a text holding these words is refused with 42000
//   cursor-names <name>...     the cursor names of the connection's statements in the order
//                              they are made ("-": the framework's made-up name)
// Result columns (what the scripted result's describe gives; columns not named are unnamed
// INTEGER columns of precision 10, and a column's fields the line does not give are 0):
//   column <n> <type> key=value...   column n of the result has the SQL type and fields:
//       name base label table schema catalog   its names (texts)
//       typename prefix suffix                 its type information (texts)
//       length octet precision scale nullable interval iprecision searchable updatable
//       flags (the record's flag word)  mark (field 1902)  value (field 1903)
//   hidden <n>                 the last n columns of the result are the driver's own (of
//                              the scripted rows too)
//   A successful scripted execution with a result gives the statement a generated cursor
//   name when it has none.
// Asynchronous execution (on a statement whose SQL_ATTR_ASYNC_ENABLE is on):
//   async <hook> <n> [k]       the hook answers "still executing" n times (it sets the
//                              statement's re-entry flag and does nothing) before it does its
//                              work, on its k-th call (counted per statement, 1-based) or,
//                              without k, on every call. Hooks: handover (the text to the
//                              driver), execute, fetch (the next row of a forward-only
//                              result), next-result. The log receives "still <hook>".
//
// Values may be written in double quotes; '#' starts a comment line.
#pragma once

constexpr const char* TestDriverScriptVariable = "ZU_TESTDRV_SCRIPT";

// SQLSetEnvAttr with this attribute posts the script's records on the environment.
constexpr int TestDriverPostAttribute = 0x5A550001;
// SQLGetEnvAttr with this attribute answers how many posting calls were made.
constexpr int TestDriverCallsAttribute = 0x5A550002;
// The driver's number in the process-wide lock table.
constexpr unsigned TestDriverNumber = 1;
