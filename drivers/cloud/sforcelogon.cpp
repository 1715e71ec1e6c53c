// The cloud driver's logon dialog: user id, password, database and login host, asked for when
// the application lets the driver prompt and something is missing, or always when it asks for
// a prompt. The dialog connects itself, so that a failed logon can be corrected in it.
#include "sforceconnection.h"

#include "baseerr.h"
#include "zudialog.h"
#include "zuprofile.h"
#include "zuresour.h"
#include "zustate.h"
#include "zutext.h"

#include <sqlext.h>

#include <string.h>

ZU_IDENT("sforcelogon.cpp", "1.0", "2027-01-20");

namespace {

using namespace SforceLogon;

constexpr std::size_t UserIdReadUnits = 21000;
constexpr std::size_t PasswordLimit = 20000;
constexpr std::size_t FieldLimit = 256;
// The most units of the topic and of the context the help page names.
constexpr int HelpTextLimit = 128;

// What a control holds, read into memory that is wiped when it goes.
class FieldText {
public:
    FieldText(ZuHwnd dialog, int id, std::size_t most) : units(most + 1) {
        text = static_cast<char16_t*>(zuMalloc(units * sizeof(char16_t)));
        if (text) {
            text[0] = 0;
            zuGetDlgItemText(dialog, id, text, units);
        }
    }
    ~FieldText() {
        if (text) {
            explicit_bzero(text, units * sizeof(char16_t));
            zuFree(text);
        }
    }
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;
    bool ok() const { return text != nullptr; }
    bool empty() const { return !text || !text[0]; }

    char16_t* text = nullptr;

private:
    std::size_t units;
};

// Shows a stored secret in a control without leaving a plain copy behind.
void showStored(ZuHwnd dialog, int id, const ZuMemoryBuffer& value) {
    ZuStringWEx shown;
    if (value.data && value.length && shown.assign(value.data, value.length) == 0) {
        zuSetDlgItemText(dialog, id, shown.data);
    }
}

// A connection text replaced by a copy of value (null: none). 0, or 1 after the out-of-memory
// handler (the old text then stays).
int replaceText(char16_t*& field, const char16_t* value) {
    char16_t* copy = nullptr;
    if (value) {
        std::size_t bytes = (strLenW(value) + 1) * sizeof(char16_t);
        copy = static_cast<char16_t*>(zuMalloc(bytes));
        if (!copy) {
            return 1;
        }
        copyBytes(copy, value, bytes);
    }
    zuFree(field);
    field = copy;
    return 0;
}

void enableButtons(ZuHwnd dialog, bool enable) {
    for (int id : {Ok, Cancel, Help}) {
        zuEnableWindow(zuGetDlgItem(dialog, id), enable);
    }
}

void closeDialog(ZuHwnd dialog) {
    removeWindowHandleProp(dialog);
    zuEndDialog(dialog, 1);
}

void initialize(ZuHwnd dialog, SforceConnection& c) {
    setWindowHandleProp(dialog, &c);
    centerWindow(dialog);
    ZuStringW name;
    if (c.dataSourceName.length ? name.assign(c.dataSourceName.data, c.dataSourceName.length)
                                : name.assign(u"Default")) {
        return;
    }
    zuSetDlgItemText(dialog, DataSourceName, name.data);
    zuLimitDlgItemText(dialog, UserId, FieldLimit);
    zuLimitDlgItemText(dialog, Password, PasswordLimit);
    zuLimitDlgItemText(dialog, Database, FieldLimit);
    zuLimitDlgItemText(dialog, Host, FieldLimit);

    bool hostGiven = c.hostName && c.hostName[0];
    bool databaseGiven = c.database && c.database[0];
    if (hostGiven) {
        zuSetDlgItemText(dialog, Host, c.hostName);
    }
    if (databaseGiven) {
        zuSetDlgItemText(dialog, Database, c.database);
    }
    ZuMemoryBuffer user, password;
    bool userShown = false, passwordShown = false;
    if (c.getUserId(user) == 0 && user.data && user.length) {
        showStored(dialog, UserId, user);
        userShown = true;
    }
    if (c.getPassword(password) == 0 && password.data && password.length) {
        showStored(dialog, Password, password);
        passwordShown = true;
    }
    // What the user most likely has to type next.
    int focus = !hostGiven ? Host : !databaseGiven ? Database : !userShown ? UserId : !passwordShown ? Password : Ok;
    zuSetFocus(zuGetDlgItem(dialog, focus));
}

ZuLResult logonDialogProc(ZuHwnd dialog, std::uint32_t message, ZuWParam wParam, ZuLParam lParam) {
    if (message == ZU_WM_INITDIALOG) {
        initialize(dialog, *reinterpret_cast<SforceConnection*>(lParam));
        return 0;
    }
    if (message != ZU_WM_COMMAND || zuHighWord(wParam) != ZU_BN_CLICKED) {
        return 0;
    }
    auto* c = static_cast<SforceConnection*>(getWindowHandleProp(dialog));
    if (!c) {
        return 0;
    }
    switch (zuLowWord(wParam)) {
    case Ok:
        if (c->logOnFromDialog(dialog) == 0) {
            closeDialog(dialog);
        }
        return 1;
    case Cancel:
        closeDialog(dialog);
        return 1;
    case Help:
        displayHelp(c->driverSection ? c->driverSection : u"", u"salesforcelogon", u"ODBC", HelpTextLimit,
                    HelpTextLimit);
        return 1;
    default:
        return 0;
    }
}

} // namespace

int SforceConnection::logOnFromDialog(ZuHwnd dialog) {
    enableButtons(dialog, false);
    // What the user typed stays in the data source's section whatever the connect does; the
    // password never goes there.
    ZuStringW section;
    if (dataSourceName.length ? section.assign(dataSourceName.data, dataSourceName.length)
                              : section.assign(u"DEFAULT")) {
        enableButtons(dialog, true);
        return 1;
    }
    int failed = 0;
    {
        FieldText user(dialog, UserId, UserIdReadUnits);
        FieldText host(dialog, Host, FieldLimit);
        FieldText password(dialog, Password, PasswordLimit);
        FieldText base(dialog, Database, FieldLimit);
        failed = !user.ok() || !host.ok() || !password.ok() || !base.ok();
        if (!failed) {
            writeProfileStringW(section.data, u"LOGONID", user.text, u"ODBC.INI");
            writeProfileStringW(section.data, u"HostName", host.text, u"ODBC.INI");
            writeProfileStringW(section.data, u"DATABASE", base.text, u"ODBC.INI");
            failed = setUserIdNts(user.text) || setPassword(password.text);
        }
        if (!failed && !host.empty()) {
            failed = replaceText(hostName, host.text);
        }
        if (!failed) {
            failed = replaceText(database, base.empty() ? nullptr : base.text);
        }
    }
    // Calls out to the engine (the Java VM or the engine server) under the handle lock.
    if (failed || completeConnect()) {
        enableButtons(dialog, true);
        // The box takes the records with it: the user reads why and may try again.
        showThreadErrors(dialog);
        return 1;
    }
    ZuErrorList* list = currentErrorList();
    if (list && list->hasErrors()) {
        showThreadErrors(dialog);
    }
    return 0;
}

int SforceConnection::connectWithPromptW(ZuHwnd window, std::uint16_t completion, ZuValueParserW*) {
    const bool missing = !userIdStore.data || !passwordStore.data;
    bool prompt = completion == SQL_DRIVER_PROMPT || (completion != SQL_DRIVER_NOPROMPT && missing);
    if (!prompt) {
        if (missing) {
            postErrorMessage(ZuSqlStateIndex::S28000, SforceMessage::CannotPrompt);
            return 1;
        }
        return completeConnect();
    }
    if (runDialog(window, Template, logonDialogProc, reinterpret_cast<ZuLParam>(this))) {
        // The dialog could not be shown: no desktop, or nobody at it.
        if (ZuError* record = currentError()) {
            record->setSqlState(ZuSqlStateIndex::SIM008);
        }
        return 1;
    }
    return 0;
}
