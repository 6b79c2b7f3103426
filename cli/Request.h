#pragma once

// One call of merocli as the command line asked for it, checked and ready to
// run on every device: the command, its arguments in the modem's code page,
// the changes its options make to the model after the probe.

#include "BehaviourSettings.h"
#include "ParameterSet.h"
#include "Printer.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mero::cli {

enum class Command
{
    Probe,
    Save,
    Apply,
    Send,
    MessagesList,
    MessagesRead,
    MessagesDelete,
    TimeGet,
    TimeSet,
    Set,
    Raw,
    Ports,
};

// The page whose "&Send" button a send presses.
enum class SendPage
{
    Sms,
    Express,
    Fax,
    EMail,
    Pop3,
    All,
    TransMode,
};

// A change an option makes to the model the probe has read.
using ModelEdit = std::function<void(ParameterSet&)>;

// Waits for a final verdict: "--wait", 120 s unless given.
constexpr int kDefaultVerdictWaitMs = 120000;

struct Request
{
    Command command = Command::Probe;
    std::string name; // as the report names it: "probe", "send sms", "messages list", ...

    // Where: the devices given, the port numbers given (indices 0..7), the speed.
    std::vector<std::string> devices;
    std::vector<int> ports;
    std::optional<int> baudIndex;
    OutputForm form = OutputForm::Text;
    bool showSecrets = false;
    std::string logFile;

    // save, apply: the parameter-set file (its bytes as the system names it).
    std::string file;
    // send, apply: the wait for each final answer, when given.
    std::optional<int> waitMs;

    // send
    SendPage page = SendPage::Sms;
    std::vector<ModelEdit> edits;
    bool pbsAsked = false; // "--pop3-before-smtp" given
    std::optional<std::string> subject;
    std::vector<std::string> body; // lines in code page 1252

    // messages
    std::string mailType; // empty: all, without "="
    int messageId = 0;

    // time set: the date and time given, or the computer's (now); the zone
    // given, else the modem's.
    bool now = false;
    QDate date;
    QTime time;
    std::optional<QString> zone;

    // set
    MiscSetting setting = msSpeaker;
    ModelEdit settingEdit;

    // raw
    std::string line;
};

// What the command line asked for.
struct Parsed
{
    enum Outcome
    {
        Run,
        Help,
        Version,
        Refused, // a usage error: message says which
    };
    Outcome outcome = Run;
    Request request;
    std::string message;
};

// Parses the arguments (without the program's name). Reads what options name
// (a message body, a password file) and, for a message body that no option
// gives, standard input.
Parsed ParseCommandLine(const QStringList& arguments);

// The same for a caller that holds the secrets itself (a queued job): each
// "--...-file" option named in secrets takes its value from there, not from
// the file. The rules and refusals are the command line's own.
Parsed ParseSendArguments(const QStringList& arguments, const std::map<std::string, std::string>& secrets);

// The options "send PAGE" takes beyond the common ones (--wait aside): the
// page's fields, and --subject, --text and --file where the page takes them.
// Empty for no such page.
struct SendOptionForm
{
    std::string name;
    bool takesValue; // else a flag
    bool secretFile; // its value names a file whose first line is a secret
};
std::vector<SendOptionForm> SendPageOptions(const std::string& page);

// A send's model: the probed model with the page's rules and the request's
// edits applied, "POP3 before SMTP" turned off where the modem lacks what it
// needs. The refusal when the request asked for it all the same.
std::optional<std::string> PrepareSendModel(const Request& request, ParameterSet& model);

// The usage synopsis (for a refused call) and the whole help.
std::string UsageText();
std::string HelpText();

} // namespace mero::cli
