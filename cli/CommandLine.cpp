// The command line of merocli: options, commands and their arguments, checked
// before anything goes to a modem, so that a bad value is refused with the
// reason and nothing is sent.

#include "Request.h"

#include "CodePage1252.h"
#include "DecimalNumber.h"
#include "LinkTypes.h"
#include "MessageStore.h"
#include "MessageSubmission.h"
#include "ModelFields.h"
#include "ModemText.h"
#include "ParameterSetFile.h"
#include "RawCommand.h"
#include "SystemReason.h"
#include "TimeValue.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace mero::cli {

namespace {

// A message body, a password file or standard input holds at most this much.
constexpr qint64 kMaxInputBytes = 1024 * 1024;
// A password file's first line is all that is read of it.
constexpr qint64 kMaxSecretBytes = 4096;
// "--wait" takes at most the store sequence's own limit, 0.1 day.
constexpr int kMaxWaitSeconds = 8640;

// Thrown by the parsing helpers and caught in ParseCommandLine, which turns it into an outcome
// with a message; UnsendableValues catches it too and makes a report entry of it. It has no
// standard exception as base, so a handler for std::exception would let it pass.
struct Refusal
{
    std::string message;
    bool usage = true; // the usage synopsis follows: the command line itself is wrong
};

// Marked as not returning, so a function with a result, such as OnOff, can end in a call to it
// without a return statement after it.
[[noreturn]] void Refuse(std::string message)
{
    throw Refusal{std::move(message), true};
}

// A file named on the command line cannot serve: its one message says why.
[[noreturn]] void RefuseFile(std::string message)
{
    throw Refusal{std::move(message), false};
}

// What a file holds refused as the file's fault, not the command line's.
template <typename Read> auto FromFile(Read read)
{
    // The exception is caught by reference, changed in place and passed on with a bare throw, so
    // the caller gets the same message with the synopsis switched off. Checks such as ModemTextOf
    // can thus be shared by command-line values and file contents, with the caller deciding whose
    // fault a refusal is.
    try {
        return read();
    } catch (Refusal& refusal) {
        refusal.usage = false;
        throw;
    }
}

// The secrets a caller gives in place of the files that "--...-file" options
// name (ParseSendArguments), on this thread's parse; none while null.
thread_local const std::map<std::string, std::string>* t_secrets = nullptr;

// For messages and names. Text bound for the modem goes through ModemTextOf instead, because the
// modem reads code page 1252, not UTF-8.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Adds the quotes and nothing else: a double quote within the text is not escaped, so the result
// is for people to read and not to be parsed again.
std::string Quoted(const QString& text)
{
    return "\"" + Utf8(text) + "\"";
}

// The value of an option given at most once.
std::optional<QString> Single(const QCommandLineParser& parser, const QString& name)
{
    // Qt's value() would quietly give the last of several values; asking for all of them lets a
    // repeated option be refused. An option given with an empty value still counts as given, and
    // callers rely on that to tell --text "" from no --text.
    const QStringList values = parser.values(name);
    if (values.isEmpty())
        return std::nullopt;
    if (values.size() > 1)
        Refuse("option --" + Utf8(name) + " is given " + std::to_string(values.size()) + " times");
    return values.constFirst();
}

// Where a text stands in what goes to the modem, and so which of its
// characters would change what the modem reads.
enum class Place
{
    Typed,  // the raw command line, sent as typed: control characters go out too
    Line,   // a line of its own (subject, message line) or a choice's value
    Quoted, // between a setter's double quotes: a double quote would end the value
    Pair,   // a value in a SEND group's pairs, between its double quotes: ";" separates the pairs
};

// The text in the modem's code page; a character it cannot hold, or one that
// would end or break the dialogue or the value it stands in, is refused,
// named, before anything is sent.
std::string ModemTextOf(const QString& text, const std::string& what, Place place = Place::Line)
{
    // The window's fields hold no line break; in a command line one would
    // end it and make the rest another command.
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        Refuse(what + " holds a line break, which would end the command line");
    // Walks whole code points, not UTF-16 units, so a character beyond the basic plane is judged
    // once and not as two surrogate halves. The raw command passes Place::Typed and skips this
    // test, but the line break test above holds for it as well.
    for (const char32_t c : text.toUcs4()) {
        if (place != Place::Typed && IsDialogueControl(c))
            Refuse(what + ": " + ControlRefusal(c));
    }
    std::string refusal;
    // An empty optional means the text has no form in the modem's code page; the reason then
    // stands in refusal. An empty text is a valid result and must not be confused with it.
    const std::optional<std::string> bytes = ToModem(text, refusal);
    if (!bytes) {
        // Decoding puts the replacement character where bytes were not valid UTF-8, so its
        // presence hints that the input was in another encoding and not that someone typed an odd
        // character.
        if (text.contains(QChar::ReplacementCharacter))
            refusal += " (" + what + " is not UTF-8 text)";
        Refuse(what + ": " + refusal);
    }
    // Both tests look at the converted bytes, which are what the modem would read. Place::Line
    // passes quotes and semicolons through, so subjects and message lines may hold them.
    if ((place == Place::Quoted || place == Place::Pair) && bytes->find('"') != std::string::npos)
        Refuse(what + " holds a double quote (\"), which would end the value the modem reads between double "
                      "quotes");
    if (place == Place::Pair && bytes->find(';') != std::string::npos)
        Refuse(what + " holds a semicolon (;), which the modem would read as the start of another field");
    return *bytes;
}

// Reads in chunks until nothing more comes, because standard input has no size to ask for
// beforehand. Exactly limit bytes are accepted and one more is refused; as the test follows each
// chunk, at most one chunk beyond the limit is ever held.
QByteArray ReadBounded(QFile& file, qint64 limit, const std::string& what)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > limit)
            RefuseFile(what + " holds more than " + std::to_string(limit) + " bytes");
    }
    // An empty chunk means either the end of the input or a failed read, so the error state has to
    // be asked for after the loop; without this a read that broke off would pass as a complete,
    // shorter text.
    if (file.error() != QFileDevice::NoError)
        RefuseFile(what + ": " + Utf8(file.errorString()));
    return bytes;
}

// A regular file's bytes, at most limit of them. The file is opened without
// waiting and without becoming the controlling terminal, and read only when
// it is a regular file: a named pipe would wait for a writer, a device would
// be read away or never end.
QByteArray ReadFile(const QString& path, qint64 limit, const std::string& what)
{
    const std::string named = what + " " + Quoted(path);
    // The name is turned into the file system's own encoding. A low-level open is used because
    // QFile's open by name offers no way to pass the flags that avoid waiting and avoid gaining a
    // controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        RefuseFile(named + ": " + SystemReason(errno));
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once this succeeds, so the refusals
    // further down close it as the exception unwinds. When it fails the descriptor still belongs
    // to this function and has to be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        RefuseFile(named + ": " + Utf8(file.errorString()));
    }
    struct stat st
    {
    };
    // Asks about the open descriptor, not the path, so the answer concerns the very file that is
    // read below even if the name has come to point elsewhere in the meantime.
    if (::fstat(fd, &st) != 0)
        RefuseFile(named + ": " + SystemReason(errno));
    if (S_ISDIR(st.st_mode))
        RefuseFile(named + " is a folder");
    if (!S_ISREG(st.st_mode))
        RefuseFile(named + " is not a regular file");
    // Refuses early and can name the actual size. ReadBounded counts again while reading, since a
    // file may grow after this point.
    if (st.st_size > limit)
        RefuseFile(named + " holds " + std::to_string(st.st_size) + " bytes, more than " +
                   std::to_string(limit));
    return ReadBounded(file, limit, named);
}

// Lines as the message memo gives them: split at line ends (CR LF, LF or CR);
// a line end at the very end adds no empty line, and an empty text has none.
std::vector<std::string> BodyLines(const QString& text)
{
    QString plain = text;
    // CR LF has to be folded before the single CR; the other way round it would become two line
    // ends and put an empty line after each line of a Windows text.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = plain.split(QLatin1Char('\n'));
    // Splitting leaves an empty last piece after a closing line end. "a\r\nb\r" becomes "a\nb\n",
    // splits into "a", "b" and "", and ends as two lines; an empty text splits into one empty
    // piece and ends as none. Just one piece goes, so "a\n\n" keeps its empty second line.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    std::vector<std::string> out;
    for (const QString& line : lines)
        out.push_back(ModemTextOf(line, "the message text"));
    return out;
}

// The items joined with ", " for a refusal. An item that is a single blank is shown between
// quotes, as it would otherwise vanish in the list.
std::string Choices(ItemList items)
{
    std::string text;
    for (const std::string_view item : items) {
        if (!text.empty())
            text += ", ";
        text += item == " " ? std::string("\" \"") : std::string(item);
    }
    return text;
}

// Letter case is ignored; any other word, "1" or "true" included, is refused, and so is an empty
// value. what names the option or setting at the start of the message.
bool OnOff(const QString& value, const std::string& what)
{
    if (value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return false;
    Refuse(what + " takes on or off, not " + Quoted(value));
}

// A decimal number without sign, within [low, high].
int Number(const QString& text, int low, int high, const std::string& what)
{
    const std::optional<int> value = cli::DecimalNumber(text, low, high);
    if (!value)
        Refuse(cli::NotANumberFrom(what, text, low, high));
    return *value;
}

// A time zone of the Set Time dialog's list; the refusal lists them.
QString Zone(const QString& text, const std::string& what)
{
    if (!TimeZoneList().contains(text))
        Refuse(what + " " + Quoted(text) + " is not a time zone of the Set Time dialog's list: " +
               Utf8(TimeZoneList().join(QStringLiteral(", "))));
    return text;
}

// The position of the item chosen by value as the window's lists choose
// (letter case ignored); a value no item has is refused, naming the items. An
// empty value chooses none.
int ItemPosition(Choice choice, const std::string& value, const std::string& what)
{
    // choice is this function's own parameter, and its result is handed back as a position. The
    // caller's edit applies that position later, to the real parameter set.
    SetComboBoxItem(choice, value);
    // Without the test for an empty value a deliberate "" would be refused as unknown, though it
    // is the way to choose no item. The value is already in the modem's code page here, so it is
    // converted back before it goes into the message.
    if (!value.empty() && choice.isNone())
        Refuse(what + " " + Quoted(QString::fromStdString(FromModem(value))) + " is not one of " +
               Choices(choice.items()));
    return choice.position();
}

// --- the fields of the pages ---

using TextRef = Text& (*)(ParameterSet&);
using DigitsRef = DigitsText& (*)(ParameterSet&);
using ChoiceRef = Choice& (*)(ParameterSet&);
using FlagRef = bool& (*)(ParameterSet&);

// A text whose control offers a list: the command line takes only the list's
// items, written as the list writes them.
struct OfferedRef
{
    TextRef field;
    ItemList items;
};

// One option of a send page: kind says how its value is obtained, field which member of the set it
// changes and of what type. The two must agree. The three flag kinds are read with
// std::get<FlagRef>, which throws something other than a Refusal for another field type, and a
// flag field under Plain would match no branch in ParseSend and change nothing.
struct PageOption
{
    enum Kind
    {
        Plain,      // the option's value
        SecretFile, // the first line of the file it names, so no password stands on a command line
        SetsOn,     // present: the flag on
        SetsOff,    // present: the flag off
        OnOffValue, // "on" or "off"
    };
    const char* name;
    Kind kind;
    // Function pointers that find the member in whatever set they are given, not references into
    // one set: at parse time the set that will be changed does not exist yet.
    std::variant<TextRef, DigitsRef, ChoiceRef, FlagRef, OfferedRef> field;
};

// One page of "send" as data. AddOptions, ParseSend and SendPageOptions all work from this table,
// so an option added to a page here is registered, accepted and listed without further code.
struct PageForm
{
    // The word that follows "send", compared with exact letter case.
    const char* word;
    SendPage page;
    bool body;    // takes --text, --file or standard input
    bool subject; // takes --subject
    std::vector<PageOption> options;
};

// Each page's fields, named after their labels.
const std::vector<PageForm>& Pages()
{
    using K = PageOption::Kind;
    // Built on the first call and kept until the program ends, so pointers to its entries stay
    // valid. An option name may occur on several pages, as "dial" and "password-file" do, but must
    // take a value on all of them or on none, because the parser knows each name once. The page
    // words are also spelled out in ParseSend's refusals and in the help texts, which do not
    // follow this table.
    static const std::vector<PageForm> pages = {
        {"sms",
         SendPage::Sms,
         true,
         false,
         {
             {"smsc", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Sms.ServiceCentreNumber; })},
             {"to", K::Plain, DigitsRef([](ParameterSet& m) -> DigitsText& { return m.Sms.To; })},
             {"type", K::Plain,
              OfferedRef{[](ParameterSet& m) -> Text& { return m.Sms.Type; }, items::SmsType}},
         }},
        {"express",
         SendPage::Express,
         true,
         true,
         {
             {"dial", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Express.Dial; })},
             {"to", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Express.To; })},
             {"from", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Express.From; })},
         }},
        {"fax",
         SendPage::Fax,
         true,
         true,
         {
             {"dial", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Fax.Dial; })},
         }},
        {"email",
         SendPage::EMail,
         true,
         true,
         {
             {"dial", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.EMail.Dial; })},
             {"to", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.EMail.To; })},
             {"from", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.EMail.From; })},
             {"ppp-user", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.EMail.PPPUser; })},
             {"ppp-password-file", K::SecretFile,
              TextRef([](ParameterSet& m) -> Text& { return m.EMail.PPPPassword; })},
             {"smtp-mailserver", K::Plain,
              TextRef([](ParameterSet& m) -> Text& { return m.EMail.SMTPMailserver; })},
             {"pop3-before-smtp", K::SetsOn, FlagRef([](ParameterSet& m) -> bool& { return m.EMail.PbS; })},
             {"no-pop3-before-smtp", K::SetsOff,
              FlagRef([](ParameterSet& m) -> bool& { return m.EMail.PbS; })},
         }},
        {"pop3",
         SendPage::Pop3,
         false,
         false,
         {
             {"dial", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.Dial; })},
             {"ppp-user", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.PPPUser; })},
             {"ppp-password-file", K::SecretFile,
              TextRef([](ParameterSet& m) -> Text& { return m.Pop3.PPPPassword; })},
             {"username", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.Pop3.Username; })},
             {"password-file", K::SecretFile,
              TextRef([](ParameterSet& m) -> Text& { return m.Pop3.Password; })},
             {"pop3-mailserver", K::Plain,
              TextRef([](ParameterSet& m) -> Text& { return m.Pop3.POP3Mailserver; })},
             {"dont-delete", K::SetsOn, FlagRef([](ParameterSet& m) -> bool& { return m.Pop3.NoDeleteMsg; })},
             {"delete", K::SetsOff, FlagRef([](ParameterSet& m) -> bool& { return m.Pop3.NoDeleteMsg; })},
         }},
        {"all",
         SendPage::All,
         false,
         false,
         {
             {"dial-prefix", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.All.DialPrefix; })},
             {"modem-name", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.All.ModemName; })},
             {"modem-number", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.All.ModemNumber; })},
         }},
        {"transmode",
         SendPage::TransMode,
         false,
         false,
         {
             {"enabled", K::OnOffValue,
              FlagRef([](ParameterSet& m) -> bool& { return m.TransMode.Enabled; })},
             {"com", K::Plain, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Com; })},
             {"baudrate", K::Plain,
              ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Baudrate; })},
             {"data-bits", K::Plain,
              ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.DataBits; })},
             {"parity", K::Plain, ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Parity; })},
             {"stop-bits", K::Plain,
              ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.StopBits; })},
             {"handshake", K::Plain,
              ChoiceRef([](ParameterSet& m) -> Choice& { return m.TransMode.Handshake; })},
             {"keep", K::Plain, TextRef([](ParameterSet& m) -> Text& { return m.TransMode.Keep; })},
             {"password-file", K::SecretFile,
              TextRef([](ParameterSet& m) -> Text& { return m.TransMode.Password; })},
         }},
    };
    return pages;
}

// --- the behaviour settings of "set" ---

struct SettingForm
{
    const char* name;
    MiscSetting setting;
    // Has no digits or offered kind. ParseSet tests for a flag, then for a text, and takes the
    // rest for a choice, so a further type here needs a branch there.
    std::variant<TextRef, ChoiceRef, FlagRef> field;
};

const std::vector<SettingForm>& Settings()
{
    // "dial-pulse" and "wait-for-dial-tone" both lead to msDialRules, yet each edits its own flag.
    // The names are repeated in two refusals of ParseSet and in the help text, which have to be
    // changed along with this list.
    static const std::vector<SettingForm> settings = {
        {"speaker", msSpeaker, ChoiceRef([](ParameterSet& m) -> Choice& { return m.Misc.Speaker; })},
        {"msn", msMsn, TextRef([](ParameterSet& m) -> Text& { return m.Misc.MSN; })},
        {"redial", msRedial, ChoiceRef([](ParameterSet& m) -> Choice& { return m.Misc.Redial; })},
        {"redial-delay", msRedialDelay,
         ChoiceRef([](ParameterSet& m) -> Choice& { return m.Misc.RedialDelay; })},
        {"auto-answer", msAnswer, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.Answer; })},
        {"dial-pulse", msDialRules, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.DialPulse; })},
        {"wait-for-dial-tone", msDialRules,
         FlagRef([](ParameterSet& m) -> bool& { return m.Misc.WaitForDialTone; })},
        {"verbose", msVerbose, FlagRef([](ParameterSet& m) -> bool& { return m.Misc.Verbose; })},
    };
    return settings;
}

// A choice's item chosen by value (ItemPosition).
ModelEdit ChoiceEdit(ChoiceRef field, const std::string& value, const std::string& what)
{
    // The value is looked up now, on a throwaway set, so an unknown item is refused while parsing.
    // The edit that is returned holds just the accessor and the position found and has nothing
    // left to refuse when it is applied.
    ParameterSet scratch;
    const int position = ItemPosition(field(scratch), value, what);
    return [field, position](ParameterSet& m) { field(m).selectPosition(position); };
}

// --- the options ---

const char* const kCommonOptions[] = {"device", "port", "speed", "json", "log", "show-secrets"};
// The options of the commands that compare parameter sets.
const char* const kSetOptions[] = {"params", "partial", "encoding"};
// Used by ParseSend to accept the options and by SendPageOptions to list them, for the pages whose
// body flag is set.
const char* const kBodyOptions[] = {"text", "file"};

// Registers the options of all commands at once, since the parser has to know which ones take a
// value before the command is known. Whether an option suits the command is settled afterwards by
// OnlyThese. Help and version are plain flags here, not Qt's built-in ones, so that
// ParseCommandLine can report them as outcomes.
void AddOptions(QCommandLineParser& parser)
{
    auto flag = [&](const QStringList& names) { parser.addOption(QCommandLineOption(names)); };
    auto value = [&](const QStringList& names, const QString& valueName) {
        // The value name is what makes Qt treat the option as one that takes a value; with an
        // empty one it would be a flag. The description stays empty because HelpText is written by
        // hand.
        parser.addOption(QCommandLineOption(names, QString(), valueName));
    };
    value({QStringLiteral("d"), QStringLiteral("device")}, QStringLiteral("PATH"));
    value({QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("N"));
    value({QStringLiteral("b"), QStringLiteral("speed")}, QStringLiteral("BAUD"));
    flag({QStringLiteral("j"), QStringLiteral("json")});
    value({QStringLiteral("log")}, QStringLiteral("FILE"));
    flag({QStringLiteral("show-secrets")});
    flag({QStringLiteral("h"), QStringLiteral("help")});
    flag({QStringLiteral("version")});
    value({QStringLiteral("wait")}, QStringLiteral("SECONDS"));
    value({QStringLiteral("text")}, QStringLiteral("TEXT"));
    value({QStringLiteral("file")}, QStringLiteral("FILE"));
    value({QStringLiteral("subject")}, QStringLiteral("TEXT"));
    flag({QStringLiteral("now")});
    value({QStringLiteral("params")}, QStringLiteral("JSON_FILE"));
    flag({QStringLiteral("partial")});
    flag({QStringLiteral("if-different")});
    value({QStringLiteral("encoding")}, QStringLiteral("ENCODING"));
    value({QStringLiteral("zone")}, QStringLiteral("ZONE"));
    // Qt refuses to add a name a second time, so a name shared by several pages is registered at
    // its first occurrence, and that occurrence decides whether it takes a value. A page option
    // must not reuse one of the names registered above either.
    std::set<QString> seen;
    for (const PageForm& page : Pages()) {
        for (const PageOption& option : page.options) {
            const QString name = QString::fromLatin1(option.name);
            if (!seen.insert(name).second)
                continue;
            if (option.kind == PageOption::SetsOn || option.kind == PageOption::SetsOff)
                flag({name});
            else
                value({name}, QStringLiteral("VALUE"));
        }
    }
}

// Refuses every option given that the command does not take.
void OnlyThese(const QCommandLineParser& parser, const std::set<QString>& allowed, const std::string& command)
{
    // optionNames gives the names as they were typed, so -d arrives as "d" and has to be mapped
    // before it is compared. A short name added in AddOptions needs its entry in this map, or it
    // would be refused even where its long form is allowed.
    for (const QString& name : parser.optionNames()) {
        // Short names stand for their long ones.
        static const std::map<QString, QString> longNames = {
            {QStringLiteral("d"), QStringLiteral("device")}, {QStringLiteral("p"), QStringLiteral("port")},
            {QStringLiteral("b"), QStringLiteral("speed")},  {QStringLiteral("j"), QStringLiteral("json")},
            {QStringLiteral("h"), QStringLiteral("help")},
        };
        const auto it = longNames.find(name);
        const QString full = it == longNames.end() ? name : it->second;
        if (!allowed.count(full))
            Refuse("option --" + Utf8(full) + " does not apply to \"" + command + "\"");
    }
}

// The option names a command accepts: the common ones plus extra. "ports" passes false for common
// because it opens no device, and names the one common option it takes itself.
std::set<QString> Allowed(std::initializer_list<const char*> extra, bool common = true)
{
    std::set<QString> names;
    if (common) {
        for (const char* name : kCommonOptions)
            names.insert(QString::fromLatin1(name));
    }
    for (const char* name : extra)
        names.insert(QString::fromLatin1(name));
    return names;
}

// The arguments from position from on. The position must not exceed the number of arguments;
// callers check first that there is at least one.
std::vector<QString> Arguments(const QStringList& positional, qsizetype from)
{
    return {positional.begin() + from, positional.end()};
}

void NoMoreArguments(const std::vector<QString>& rest, const std::string& command)
{
    if (!rest.empty())
        Refuse("\"" + command + "\" takes no further argument, not " + Quoted(rest.front()));
}

// Exactly one argument is wanted. The hint about quoting is there because an unquoted text with
// blanks, as in raw AT I1, reaches the program as two arguments. An empty argument passes, so
// callers that need a file name test for that themselves.
QString OneArgument(const std::vector<QString>& rest, const std::string& command, const char* what)
{
    if (rest.empty())
        Refuse("\"" + command + "\" needs " + what);
    if (rest.size() > 1)
        Refuse("\"" + command + "\" takes only " + what + ", not also " + Quoted(rest[1]) +
               " (quote a text that holds blanks)");
    return rest.front();
}

// A path in the bytes the file system uses, for the parts of the request that hold paths as
// std::string. Utf8 would be wrong for this where the two encodings differ.
std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void ParseWait(const QCommandLineParser& parser, Request& request)
{
    // Seconds become milliseconds: "--wait 120" gives 120000, and the upper limit of 8640 gives
    // 8640000, well within an int. Without the option waitMs is left as the request had it.
    if (const std::optional<QString> wait = Single(parser, QStringLiteral("wait")))
        request.waitMs = Number(*wait, 0, kMaxWaitSeconds, "--wait") * 1000;
}

// Turns "send PAGE" into a request: a list of edits to be applied in order to a parameter set,
// plus subject and message text where the page has them. No set is changed here. Values are
// checked and files are read at once, so whatever can be refused from the command line is refused
// before a device is involved.
void ParseSend(const QCommandLineParser& parser, const std::vector<QString>& rest, Request& request)
{
    if (rest.empty())
        Refuse("\"send\" needs the page: sms, express, fax, email, pop3, all or transmode");
    const PageForm* form = nullptr;
    for (const PageForm& page : Pages()) {
        if (rest.front() == QLatin1String(page.word))
            form = &page;
    }
    if (!form)
        Refuse("\"send\" has no page " + Quoted(rest.front()) +
               "; the pages are sms, express, fax, email, pop3, all and transmode");
    // The name is set before anything else is checked, so the refusals below speak of "send sms"
    // and not just of "send".
    request.page = form->page;
    request.name = std::string("send ") + form->word;
    NoMoreArguments(Arguments(QStringList(rest.begin(), rest.end()), 1), request.name);

    // Collects what this page takes: the common options and --wait, its own fields, and the text
    // and subject options where its flags say so. "--subject" with sms, for one, is therefore
    // refused although the parser knows it.
    std::set<QString> allowed = Allowed({"wait"});
    for (const PageOption& option : form->options)
        allowed.insert(QString::fromLatin1(option.name));
    if (form->body) {
        for (const char* name : kBodyOptions)
            allowed.insert(QString::fromLatin1(name));
    }
    if (form->subject)
        allowed.insert(QStringLiteral("subject"));
    // Comes before any value is looked at, so an option that belongs to another page is refused
    // before a password file or a message file is opened.
    OnlyThese(parser, allowed, request.name);
    ParseWait(parser, request);

    for (const PageOption& option : form->options) {
        const QString name = QString::fromLatin1(option.name);
        const std::string what = "--" + std::string(option.name);
        if (option.kind == PageOption::SetsOn || option.kind == PageOption::SetsOff) {
            // A flag that is absent adds no edit and the field keeps the value the set already
            // has. That is why each flag has a second option for off: leaving out
            // --pop3-before-smtp does not switch it off.
            if (!parser.isSet(name))
                continue;
            const bool on = option.kind == PageOption::SetsOn;
            const FlagRef flag = std::get<FlagRef>(option.field);
            request.edits.push_back([flag, on](ParameterSet& m) { flag(m) = on; });
            // The one SetsOn option of the e-mail page is --pop3-before-smtp, so the kind and the
            // page are enough to recognise it. Another such flag on that page would set pbsAsked
            // too and would need a test by name.
            if (on && form->page == SendPage::EMail)
                request.pbsAsked = true;
            continue;
        }
        const std::optional<QString> value = Single(parser, name);
        if (!value)
            continue;
        if (option.kind == PageOption::OnOffValue) {
            const bool on = OnOff(*value, what);
            const FlagRef flag = std::get<FlagRef>(option.field);
            request.edits.push_back([flag, on](ParameterSet& m) { flag(m) = on; });
            continue;
        }
        std::string text;
        // ParseSendArguments may supply the secret itself, found by the option's name. The option
        // must still be given, for an absent one was skipped above, but its value is then not used
        // as a path. Without an entry in the map the file is read as usual.
        if (option.kind == PageOption::SecretFile) {
            const std::string* given = nullptr;
            if (t_secrets) {
                const auto it = t_secrets->find(option.name);
                given = it == t_secrets->end() ? nullptr : &it->second;
            }
            const QByteArray bytes =
                given ? QByteArray::fromStdString(*given) : ReadFile(*value, kMaxSecretBytes, what);
            QString secret = QString::fromUtf8(bytes);
            // With no line end indexOf gives -1, and left(-1) keeps the whole text, so a file
            // without a final newline works too. With "abc\r\ndef" the cut leaves "abc\r", and the
            // next step takes off the CR.
            secret = secret.left(secret.indexOf(QLatin1Char('\n')));
            if (secret.endsWith(QLatin1Char('\r')))
                secret.chop(1);
            // Checked as a value among SEND pairs like the page's other texts, so a password with
            // a double quote or a semicolon is refused. FromFile leaves the synopsis out, as the
            // fault lies in the secret and not in how the command was typed.
            text = FromFile([&] { return ModemTextOf(secret, what, Place::Pair); });
        } else {
            // Every text of a page is a value among its group's SEND pairs.
            const bool choice = std::holds_alternative<ChoiceRef>(option.field);
            // A choice is only compared with its list's items and its position is kept, so quotes
            // and semicolons need no refusal of their own here; a value holding them is refused
            // when no item matches.
            text = ModemTextOf(*value, what, choice ? Place::Line : Place::Pair);
        }
        if (const TextRef* field = std::get_if<TextRef>(&option.field)) {
            const TextRef ref = *field;
            // The edits hold copies of the accessor and the text, since they are run after the
            // parser and these locals are gone.
            request.edits.push_back([ref, text](ParameterSet& m) { ref(m) = text; });
        } else if (const OfferedRef* offered = std::get_if<OfferedRef>(&option.field)) {
            const TextRef ref = offered->field;
            // Stores the item as the list spells it, not as it was typed, so a value accepted in
            // another letter case still goes out in the list's form. An empty value gives position
            // -1 and an empty text.
            const int position = ItemPosition(Choice(offered->items), text, what);
            const std::string item = position < 0 ? std::string() : std::string(offered->items[position]);
            request.edits.push_back([ref, item](ParameterSet& m) { ref(m) = item; });
        } else if (const DigitsRef* digits = std::get_if<DigitsRef>(&option.field)) {
            // The page's control keeps digits only; given here, anything else
            // is refused rather than dropped, so the number sent is the one given.
            if (text.find_first_not_of("0123456789") != std::string::npos)
                Refuse(what + " takes only the digits 0 to 9, not " + Quoted(*value));
            const DigitsRef ref = *digits;
            request.edits.push_back([ref, text](ParameterSet& m) { ref(m) = text; });
        } else if (const ChoiceRef* choice = std::get_if<ChoiceRef>(&option.field)) {
            request.edits.push_back(ChoiceEdit(*choice, text, what));
        }
    }
    // Both edits are already in the list when this is reached, but the refusal discards the whole
    // request, so neither is applied. On other pages these names were refused by OnlyThese.
    if (parser.isSet(QStringLiteral("pop3-before-smtp")) &&
        parser.isSet(QStringLiteral("no-pop3-before-smtp")))
        Refuse("--pop3-before-smtp and --no-pop3-before-smtp exclude each other");
    if (parser.isSet(QStringLiteral("dont-delete")) && parser.isSet(QStringLiteral("delete")))
        Refuse("--dont-delete and --delete exclude each other");

    if (form->subject) {
        // A subject stands on a line of its own in the dialogue, so double quotes and semicolons
        // are allowed in it. Without the option the request's subject is left as it was.
        if (const std::optional<QString> subject = Single(parser, QStringLiteral("subject")))
            request.subject = ModemTextOf(*subject, "--subject");
    }
    if (!form->body)
        return;
    const std::optional<QString> text = Single(parser, QStringLiteral("text"));
    const std::optional<QString> file = Single(parser, QStringLiteral("file"));
    // Both are optionals, so this asks whether they were given and not whether they hold anything:
    // --text "" together with --file is refused too.
    if (text && file)
        Refuse("--text and --file exclude each other");
    QString body;
    if (text) {
        body = *text;
    } else if (file) {
        // An empty --file is refused below while --text "" is taken as a message without text. The
        // difference is deliberate: the explicit empty text is how a caller says that none is
        // wanted.
        const QByteArray bytes = ReadFile(*file, kMaxInputBytes, "--file");
        // An empty file is most likely a script's mistake, not a message.
        if (bytes.isEmpty())
            RefuseFile("--file " + Quoted(*file) + " is empty: there is no message text to send");
        body = QString::fromUtf8(bytes);
    } else {
        // Never a person's typing: a terminal on standard input gives no text.
        if (isatty(STDIN_FILENO))
            Refuse("\"" + request.name +
                   "\" needs the message text: give --text or --file, or pass it on standard input");
        QFile input;
        // Opens the existing stdin stream, which QFile does not close when it goes out of scope.
        // Pipes and redirected files both work, and ReadBounded puts the same limit on them as on
        // --file.
        if (!input.open(stdin, QIODevice::ReadOnly))
            Refuse("standard input: " + Utf8(input.errorString()));
        const QByteArray bytes = ReadBounded(input, kMaxInputBytes, "standard input");
        if (bytes.isEmpty())
            Refuse("standard input is empty: there is no message text to send (give --text \"\" for none)");
        body = QString::fromUtf8(bytes);
    }
    // The same checks for each source; for a file a refusal is the file's fault and comes without
    // the synopsis, while for --text and standard input it comes with it.
    request.body = file ? FromFile([&] { return BodyLines(body); }) : BodyLines(body);
    if (form->page == SendPage::Sms) {
        // The SMS page's memo takes no more; the course would cut the rest off.
        std::size_t length = 0;
        for (const std::string& line : request.body)
            length += line.size() + (length > 0 ? 1 : 0);
        if (length > kSmsTextLimit)
            Refuse("the SMS text holds " + std::to_string(length) +
                   " characters (line breaks count as one); an SMS holds at most " +
                   std::to_string(kSmsTextLimit));
    }
}

// Splits DATE,TIME or DATE,TIME,ZONE: "2026/12/20,14:05:09,+0100" gives three parts and
// "2026/12/20,14:05" two. The zone stays unset with two parts, which lets the caller accept --zone
// as well.
void ParseTimeValue(const QString& value, Request& request)
{
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() < 2 || parts.size() > 3)
        Refuse("time value " + Quoted(value) +
               " is not DATE,TIME or DATE,TIME,ZONE (2026/12/20,14:05:09,+0100)");
    // The formats are tried in turn until one gives a valid date; a date already found is not
    // overwritten. A day that does not exist, such as 2026/02/30, is invalid in both and is
    // refused.
    for (const char* format : {"yyyy/M/d", "yyyy-M-d"}) {
        if (!request.date.isValid())
            request.date = QDate::fromString(parts[0], QString::fromLatin1(format));
    }
    if (!request.date.isValid())
        Refuse("date " + Quoted(parts[0]) + " is not a date written yyyy/MM/dd");
    // Works like the date: the form without seconds is tried second and leaves them at zero, so
    // "14:05" is taken as 14:05:00.
    for (const char* format : {"H:mm:ss", "H:mm"}) {
        if (!request.time.isValid())
            request.time = QTime::fromString(parts[1], QString::fromLatin1(format));
    }
    if (!request.time.isValid())
        Refuse("time " + Quoted(parts[1]) + " is not a time of day written HH:mm:ss (24 hours)");
    if (parts.size() == 3)
        request.zone = Zone(parts[2], "zone");
}

// Turns "set NAME VALUE" into the setting to be sent and one edit for its field. The value is
// checked according to the field's type, found in the Settings table.
void ParseSet(const std::vector<QString>& rest, Request& request)
{
    if (rest.empty())
        Refuse("\"set\" needs NAME and VALUE; the names are speaker, msn, redial, redial-delay, auto-answer, "
               "dial-pulse, wait-for-dial-tone and verbose");
    const SettingForm* form = nullptr;
    for (const SettingForm& setting : Settings()) {
        if (rest.front() == QLatin1String(setting.name))
            form = &setting;
    }
    if (!form)
        Refuse("\"set\" has no setting " + Quoted(rest.front()) +
               "; the settings are speaker, msn, redial, redial-delay, auto-answer, dial-pulse, "
               "wait-for-dial-tone and verbose");
    request.name = std::string("set ") + form->name;
    request.setting = form->setting;
    // A missing VALUE is refused but an empty one is not, so these tests count the arguments and
    // do not look at their content.
    if (rest.size() < 2)
        Refuse("\"" + request.name + "\" needs a VALUE (an empty one, \"\", sends the default)");
    if (rest.size() > 2)
        Refuse("\"" + request.name + "\" takes one VALUE, not also " + Quoted(rest[2]));
    const QString& value = rest[1];
    const std::string what = request.name;
    if (const FlagRef* flag = std::get_if<FlagRef>(&form->field)) {
        const bool on = OnOff(value, what);
        const FlagRef ref = *flag;
        request.settingEdit = [ref, on](ParameterSet& m) { ref(m) = on; };
    } else if (const TextRef* text = std::get_if<TextRef>(&form->field)) {
        const TextRef ref = *text;
        // A single setting travels between a setter's double quotes and not among SEND pairs, so a
        // double quote is refused here while a semicolon is allowed.
        const std::string bytes = ModemTextOf(value, what, Place::Quoted);
        request.settingEdit = [ref, bytes](ParameterSet& m) { ref(m) = bytes; };
    } else {
        request.settingEdit = ChoiceEdit(std::get<ChoiceRef>(form->field), ModemTextOf(value, what), what);
    }
}

// The set's values go to the modem between double quotes, the groups' as
// SEND pairs: one that would break its command (a control character, a double
// quote; a ";" the parser has already cut off) is refused, naming the field.
void CheckSendableValues(const ParameterSet& model, const std::string& where)
{
    // Goes through the fields that hold a text; those of other types have nothing that could break
    // a command.
    for (const Field& field : ModelFields(model, true)) {
        const std::string* text = std::get_if<std::string>(&field.value);
        if (!text)
            continue;
        // rfind with position 0 tests for the prefix alone. Fields under "Misc." are sent by
        // setters of their own, so a semicolon in one of them passes; in the fields of the groups
        // it would start another pair.
        const bool setting = field.name.rfind("Misc.", 0) == 0;
        // Called for its refusal alone; the converted text is not used. where is added to the
        // field's name so that the message also says which file the value came from.
        ModemTextOf(QString::fromStdString(*text), field.name + where, setting ? Place::Quoted : Place::Pair);
    }
}

void RefuseUnsendableValues(const LogLines& lines, const QString& file)
{
    ParameterSet model;
    // The lines are read into a fresh set, as the check works on field values and not on lines.
    // The set is dropped afterwards: the request keeps the lines themselves.
    ParseParameterSet(lines, model);
    try {
        CheckSendableValues(model, " in " + Quoted(file));
    } catch (Refusal& refusal) {
        refusal.usage = false;
        throw;
    }
}

// Where a byte stands in a file: line and column, counted from 1.
std::string Position(std::string_view bytes, std::size_t at, bool characters)
{
    std::size_t line = 1;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++line;
            begin = i + 1;
        }
    }
    std::size_t column = 1;
    for (std::size_t i = begin; i < at; ++i) {
        // In UTF-8 a character's continuation bytes add no column.
        if (!characters || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Whether bytes are UTF-8 throughout and hold a character beyond ASCII;
// first gets where that character begins.
bool IsUtf8Text(std::string_view bytes, std::size_t& first)
{
    bool wide = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The sequence length follows from the lead byte. 0xC0 and 0xC1 could only begin overlong
        // forms and bytes above 0xF4 only values beyond Unicode; these, like a stray continuation
        // byte, give 0 and end the test.
        std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            // This is what keeps most single-byte texts from passing as UTF-8. An accented letter
            // such as 0xE9 claims two continuation bytes, but the plain letter that usually
            // follows is not one: 0x74 masked with 0xC0 gives 0x40, not 0x80.
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        // Catches what the byte ranges let through, such as three-byte overlong forms and encoded
        // surrogates: the decoder answers those with the replacement character.
        const QString one = QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length));
        if (one.contains(QChar::ReplacementCharacter))
            return false;
        if (!wide)
            first = i;
        wide = true;
        i += length;
    }
    // Pure ASCII gives false as well, since it reads the same in both encodings. Callers must not
    // take false for "not UTF-8", and first has a meaning only when the result is true.
    return wide;
}

// A parameter-set file's lines as the modem is to get them: code page 1252,
// byte for byte, where the bytes are that code page's; a file in UTF-8 is
// converted only when --encoding utf-8 says it is one.
LogLines ReadSetLines(const QString& file, const std::string& path, bool utf8)
{
    std::string bytes;
    try {
        bytes = ReadParameterSetFile(path);
    } catch (const ParameterSetFileError& error) {
        // The reader's own exception is turned into a Refusal here, as ParseCommandLine catches
        // nothing else.
        RefuseFile(error.what());
    }
    // A file of another kind is named as such first, whatever its text.
    const LogLines raw = SplitParameterSetLines(bytes);
    // A single recognised line is enough to count as a parameter-set file. Whether the set is
    // complete is judged later, in ParseDesired.
    if (std::none_of(raw.begin(), raw.end(),
                     [](const std::string& line) { return IsParameterSetLine(line); }))
        RefuseFile(NotAParameterSetError(path).what());
    const std::string named = "the file " + Quoted(file);
    const bool bom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (utf8) {
        // The mark is dropped before the conversion, as it has no place in the modem's text.
        // Positions reported below are therefore counted from the first real character.
        if (bom)
            bytes.erase(0, 3);
        std::size_t first = 0;
        if (!IsUtf8Text(bytes, first)) {
            // Valid UTF-8 without wide characters is plain ASCII: nothing to convert.
            bool ascii = true;
            // IsUtf8Text gives false both for plain ASCII and for broken UTF-8, so this second
            // look tells them apart: any byte from 0x80 up means the file is not what --encoding
            // says.
            for (const char c : bytes)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            if (!ascii)
                RefuseFile(named + " is not UTF-8 text, as --encoding utf-8 says it is");
        }
        std::string converted;
        const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        std::size_t at = 0; // byte offset of the character in the UTF-8 text
        // Converts one character at a time so that the first one the code page lacks can be named
        // with its place. at follows the position in the UTF-8 bytes by adding each character's
        // encoded length: after one of two bytes it has moved by 2 while the converted text grew
        // by 1.
        for (const char32_t c : text.toUcs4()) {
            const std::optional<unsigned char> byte = UnicodeToCp1252(c);
            if (!byte)
                RefuseFile(named + ", " + Position(bytes, at, true) + ": " + CodePageRefusal(c));
            converted.push_back(static_cast<char>(*byte));
            at += static_cast<std::size_t>(QString::fromUcs4(&c, 1).toUtf8().size());
        }
        bytes = std::move(converted);
    } else {
        std::size_t first = 0;
        // Without --encoding a UTF-8 file is refused and not converted on a guess, because its
        // bytes are also possible in code page 1252: 0xC3 0xA9 is one accented letter in the first
        // and two characters in the second. A byte order mark alone is enough, even if the rest is
        // ASCII.
        if (bom || IsUtf8Text(bytes, first))
            RefuseFile(
                named + " holds UTF-8 text (" +
                (bom ? std::string("it begins with a byte order mark") : Position(bytes, first, true)) +
                "); the modem reads code page 1252: give --encoding utf-8 to convert it");
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            // The five byte values to which code page 1252 assigns no character. This is checked
            // in the file's own bytes, before they are split into lines, so the message can give
            // line and column; columns are counted in bytes, as each byte is one character here.
            if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", byte);
                RefuseFile(named + ", " + Position(bytes, i, false) + ": the byte " + hex +
                           " is no character of code page 1252");
            }
        }
    }
    // Split a second time, since the lines taken at the start were used to recognise the file and
    // still held the bytes as they were before conversion.
    return SplitParameterSetLines(bytes);
}

// diff and apply: a FILE or --params, and how the file is read.
void ParseDesired(const QCommandLineParser& parser, const std::vector<QString>& rest, Request& request)
{
    // Fills the request's desired state in one of two ways: from --params as a list of fields with
    // their values, or from a FILE as its lines with a note of which kinds are present.
    Desired& desired = request.desired;
    const std::optional<QString> params = Single(parser, QStringLiteral("params"));
    desired.partial = parser.isSet(QStringLiteral("partial"));
    const std::optional<QString> encoding = Single(parser, QStringLiteral("encoding"));
    // cp1252 is accepted although it is the default, so a script can state it. Both names are
    // compared without regard to letter case.
    bool utf8 = false;
    if (encoding) {
        if (encoding->compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
            utf8 = true;
        else if (encoding->compare(QLatin1String("cp1252"), Qt::CaseInsensitive) != 0)
            Refuse("--encoding takes utf-8 or cp1252, not " + Quoted(*encoding));
    }
    if (params) {
        if (!rest.empty())
            Refuse("\"" + request.name + "\" takes a FILE or --params, not both");
        // --partial and --encoding describe how a FILE is read. They are refused beside --params,
        // not ignored, so that nobody believes they had an effect.
        if (desired.partial)
            Refuse("--partial applies to a FILE; --params sends only the fields it names");
        if (encoding)
            Refuse("--encoding applies to a FILE; --params is JSON, which is UTF-8");
        desired.fromParams = true;
        const QByteArray bytes = ReadFile(*params, kMaxInputBytes, "--params");
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            RefuseFile("--params " + Quoted(*params) + " is not JSON: " + Utf8(error.errorString()) +
                       " at byte " + std::to_string(error.offset));
        if (!document.isObject())
            RefuseFile("--params " + Quoted(*params) + " holds no JSON object of fields");
        const QJsonObject object = document.object();
        // An empty object is valid JSON but would leave nothing to compare or send, so it is
        // refused like a file that is empty by mistake.
        if (object.isEmpty())
            RefuseFile("--params " + Quoted(*params) + " names no field");
        // Takes each assignment on trial, so that AssignField can refuse a value while parsing.
        // What the request keeps is the list of fields and values, not this set.
        ParameterSet scratch;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string name = Utf8(it.key());
            const FieldInfo* field = FindField(name);
            if (!field)
                RefuseFile("--params: " + Quoted(it.key()) + " is no field; the fields are " +
                           FieldNameList());
            const std::string what = name + " in --params";
            FieldValue value;
            const QJsonValue json = it.value();
            // Flags take a JSON true or false and nothing else: "on" or 1 would be refused here,
            // unlike the on and off of the command line.
            if (field->kind == FieldKind::Flag) {
                if (!json.isBool())
                    RefuseFile(what + " takes true or false");
                value = json.toBool();
            } else {
                QString text;
                if (json.isString())
                    text = json.toString();
                else if (json.isDouble() && json.toDouble() == static_cast<double>(json.toInteger()))
                    text = QString::number(json.toInteger());
                else
                    RefuseFile(what + " takes a text");
                // The same places as on the command line: a choice is compared with its items, a
                // setting goes between a setter's quotes, and the rest go among SEND pairs, where
                // a semicolon is refused too.
                value = ModemTextOf(text, what,
                                    field->kind == FieldKind::Choice ? Place::Line
                                    : field->setting                 ? Place::Quoted
                                                                     : Place::Pair);
            }
            // An empty text means the value was accepted; anything else is the reason. The value
            // is moved into the request only after this call, which still needs it.
            const std::string refusal = AssignField(scratch, *field, value);
            if (!refusal.empty())
                RefuseFile(refusal + " (--params)");
            desired.params.emplace_back(field, std::move(value));
        }
        return;
    }
    const QString file = OneArgument(rest, request.name, "a FILE or --params JSON_FILE");
    if (file.isEmpty())
        Refuse("\"" + request.name + "\" needs a FILE, not an empty name");
    request.file = LocalPath(file);
    // Read once before anything goes to a modem: a file that cannot be
    // loaded is refused with nothing sent.
    desired.lines = ReadSetLines(file, request.file, utf8);
    for (const std::string& line : desired.lines) {
        const int kind = SetLineKind(line);
        // Marks the kind as present; a second line of the same kind changes nothing. Lines of no
        // known kind give -1 and must be skipped, because the value is used as an index.
        if (kind >= 0)
            desired.held[static_cast<std::size_t>(kind)] = true;
    }
    // Names the missing kinds in the fixed order of kSetLineNames and not in the file's order.
    // With --partial the list is built but not reported, and held remains the record of what the
    // file covers.
    std::string missing;
    for (std::size_t kind = 0; kind < kParameterSetLineCount; ++kind) {
        if (!desired.held[kind])
            missing += (missing.empty() ? "" : ", ") + std::string(kSetLineNames[kind]);
    }
    if (!missing.empty() && !desired.partial)
        RefuseFile("the file " + Quoted(file) + " lacks the lines of " + missing +
                   ": a parameter set holds all 14; give --partial to send only what it holds");
    RefuseUnsendableValues(desired.lines, file);
}

// Turns the parsed options into a request. The first argument picks the command, whose branch
// checks its options and arguments; the options common to the commands come last. When both parts
// hold a mistake, the command's own is therefore the one reported. A refusal leaves as an
// exception, so a half-filled request does not get out.
Request ParseRequest(const QCommandLineParser& parser)
{
    Request request;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        Refuse("no command given");
    const QString command = positional.constFirst();
    const std::vector<QString> rest = Arguments(positional, 1);
    request.name = Utf8(command);

    if (command == QLatin1String("ports")) {
        request.command = Command::Ports;
        // "ports" gives its one option by name and switches the common set off, so that --device
        // or --port with it is refused and not quietly ignored.
        OnlyThese(parser, Allowed({"json"}, false), request.name);
        NoMoreArguments(rest, request.name);
    } else if (command == QLatin1String("probe")) {
        request.command = Command::Probe;
        OnlyThese(parser, Allowed({}), request.name);
        NoMoreArguments(rest, request.name);
    } else if (command == QLatin1String("save")) {
        request.command = Command::Save;
        OnlyThese(parser, Allowed({}), request.name);
        const QString file = OneArgument(rest, request.name, "a FILE");
        if (file.isEmpty())
            Refuse("\"" + request.name + "\" needs a FILE, not an empty name");
        request.file = LocalPath(file);
        // The file is written after the probe; a target that cannot be one
        // is refused before anything is opened (main checks it per device).
    } else if (command == QLatin1String("apply") || command == QLatin1String("diff")) {
        const bool apply = command == QLatin1String("apply");
        request.command = apply ? Command::Apply : Command::Diff;
        // --wait and --if-different are let through for apply alone. The two lines that read them
        // below serve both commands, and for diff they find nothing, as OnlyThese has already
        // refused them.
        std::set<QString> allowed = apply ? Allowed({"wait", "if-different"}) : Allowed({});
        for (const char* name : kSetOptions)
            allowed.insert(QString::fromLatin1(name));
        OnlyThese(parser, allowed, request.name);
        ParseWait(parser, request);
        request.ifDifferent = parser.isSet(QStringLiteral("if-different"));
        ParseDesired(parser, rest, request);
    } else if (command == QLatin1String("send")) {
        request.command = Command::Send;
        ParseSend(parser, rest, request);
    } else if (command == QLatin1String("messages")) {
        OnlyThese(parser, Allowed({}), request.name);
        if (rest.empty())
            Refuse("\"messages\" needs list, read or delete");
        const QString what = rest.front();
        request.name = "messages " + Utf8(what);
        const std::vector<QString> args(rest.begin() + 1, rest.end());
        if (what == QLatin1String("list")) {
            request.command = Command::MessagesList;
            if (args.size() > 1)
                Refuse("\"messages list\" takes one TYPE, not also " + Quoted(args[1]));
            if (!args.empty()) {
                // The type is compared without regard to letter case, but the list's spelling is
                // stored, so "sms" and "SMS" lead to the same request. Since a match fills
                // mailType, an empty one after the loop means the type is unknown; without a TYPE
                // it simply stays empty.
                for (const std::string_view type : kMailTypes) {
                    if (args.front().compare(
                            QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())),
                            Qt::CaseInsensitive) == 0)
                        request.mailType = std::string(type);
                }
                if (request.mailType.empty())
                    Refuse("message type " + Quoted(args.front()) + " is not one of " + Choices(kMailTypes));
            }
        } else if (what == QLatin1String("read") || what == QLatin1String("delete")) {
            request.command = what == QLatin1String("read") ? Command::MessagesRead : Command::MessagesDelete;
            const QString number = OneArgument(args, request.name, "a message number N");
            // The range starts at 0, so 0 is a valid message number. Number takes no sign, and
            // "-5" usually does not get this far, because the parser sees it as an option;
            // ParserRefusal words that case.
            request.messageId = Number(number, 0, std::numeric_limits<int>::max(), "message number");
        } else {
            Refuse("\"messages\" has no " + Quoted(what) + "; it takes list, read or delete");
        }
    } else if (command == QLatin1String("time")) {
        if (rest.empty())
            Refuse("\"time\" needs get or set");
        const QString what = rest.front();
        request.name = "time " + Utf8(what);
        const std::vector<QString> args(rest.begin() + 1, rest.end());
        if (what == QLatin1String("get")) {
            request.command = Command::TimeGet;
            OnlyThese(parser, Allowed({}), request.name);
            NoMoreArguments(args, request.name);
        } else if (what == QLatin1String("set")) {
            request.command = Command::TimeSet;
            OnlyThese(parser, Allowed({"now", "zone"}), request.name);
            request.now = parser.isSet(QStringLiteral("now"));
            // Refuses both wrong cases with one comparison: --now together with a VALUE gives true
            // == true, and neither of them gives false == false. What remains is exactly one of
            // the two.
            if (request.now == !args.empty())
                Refuse("\"time set\" needs either a VALUE (2026/12/20,14:05:09[,+0100]) or --now");
            if (!args.empty())
                ParseTimeValue(OneArgument(args, request.name, "a VALUE"), request);
            if (const std::optional<QString> zone = Single(parser, QStringLiteral("zone"))) {
                // ParseTimeValue has already set the zone if the VALUE had a third part. With
                // --now the zone can come from --zone alone.
                if (request.zone)
                    Refuse("the zone is given twice: in the VALUE and with --zone");
                request.zone = Zone(*zone, "--zone");
            }
        } else {
            Refuse("\"time\" has no " + Quoted(what) + "; it takes get or set");
        }
    } else if (command == QLatin1String("set")) {
        request.command = Command::Set;
        OnlyThese(parser, Allowed({}), request.name);
        ParseSet(rest, request);
    } else if (command == QLatin1String("raw")) {
        request.command = Command::Raw;
        OnlyThese(parser, Allowed({}), request.name);
        // The one text that goes out as typed, as the console's command box
        // sends it: control characters too (ESC, say, to abandon a dialogue).
        request.line =
            ModemTextOf(OneArgument(rest, request.name, "a LINE"), "the command line", Place::Typed);
        // Counted after conversion to the modem's code page, where each character is one byte, so
        // an accented letter counts once and not twice as it would in UTF-8.
        if (request.line.size() > kRawCommandMaxLength)
            Refuse("the command line holds " + std::to_string(request.line.size()) +
                   " characters; the modem takes at most " + std::to_string(kRawCommandMaxLength));
    } else {
        Refuse("unknown command " + Quoted(command));
    }

    // Where and how, for every command but "ports".
    request.form = parser.isSet(QStringLiteral("json")) ? OutputForm::Json : OutputForm::Text;
    request.showSecrets = parser.isSet(QStringLiteral("show-secrets"));
    if (const std::optional<QString> log = Single(parser, QStringLiteral("log"))) {
        if (log->isEmpty())
            Refuse("--log needs a FILE, not an empty name");
        request.logFile = LocalPath(*log);
    }
    // Devices may be given several times, but not the same path twice, as one modem would then be
    // run twice side by side. The comparison is by the path as written. The set serves the check;
    // the vector keeps the order of the command line.
    std::set<std::string> devices;
    for (const QString& device : parser.values(QStringLiteral("device"))) {
        if (device.isEmpty())
            Refuse("--device needs a PATH, not an empty one");
        if (!devices.insert(LocalPath(device)).second)
            Refuse("--device " + Quoted(device) + " is given twice");
        request.devices.push_back(LocalPath(device));
    }
    std::set<int> ports;
    for (const QString& port : parser.values(QStringLiteral("port"))) {
        // Ports are counted from 1 on the command line and from 0 in the request: "--port 3" is
        // stored as 2. Duplicates are compared by this index.
        const int index = Number(port, 1, kPortCount, "--port") - 1;
        if (!ports.insert(index).second)
            Refuse("--port " + Utf8(port) + " is given twice");
        request.ports.push_back(index);
    }
    if (const std::optional<QString> speed = Single(parser, QStringLiteral("speed"))) {
        for (int i = 0; i < kBaudRateCount; ++i) {
            // Compared as text with each rate's decimal form, so only the exact spelling counts.
            // The request keeps the position in the table and not the rate; without --speed it
            // stays unset, which differs from position 0.
            if (*speed == QString::number(BaudRateBits(i)))
                request.baudIndex = i;
        }
        if (!request.baudIndex) {
            std::string speeds;
            for (int i = 0; i < kBaudRateCount; ++i)
                speeds += (i > 0 ? ", " : "") + std::to_string(BaudRateBits(i));
            Refuse("--speed " + Quoted(*speed) + " is not one of " + speeds);
        }
    }
    return request;
}

// Whether the command line asks for JSON: -j or --json before any "--",
// also among compacted short options (-jd PATH) before one that takes a value.
bool JsonAsked(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--json"))
            return true;
        // A long option other than --json is passed over here, so a "j" within its name has no
        // effect. A lone "-" has no letters to look at.
        if (argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1String("--"))) {
            for (qsizetype i = 1; i < argument.size(); ++i) {
                const QChar letter = argument[i];
                if (letter == QLatin1Char('j'))
                    return true;
                // The letters that take a value: what follows one of them in the same argument is
                // that value. "-jd" asks for JSON, while in "-dj" the "j" is a device path. A new
                // short option with a value in AddOptions has to be added here.
                if (letter == QLatin1Char('d') || letter == QLatin1Char('p') || letter == QLatin1Char('b'))
                    break;
            }
        }
    }
    return false;
}

// Qt's words for a command line it cannot parse, in merocli's letter case,
// and an option that is a negative number read as a message number.
std::string ParserRefusal(const QCommandLineParser& parser)
{
    // Qt collects the arguments even when parsing fails, so the command word can still be looked
    // for. "messages read -5" then gets a message about the number and not one about an unknown
    // option.
    const QStringList positional = parser.positionalArguments();
    for (const QString& name : parser.unknownOptionNames()) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (digits.match(name).hasMatch() && positional.contains(QLatin1String("messages")))
            return "message number " + Quoted(QStringLiteral("-") + name) + " is not a message number";
    }
    std::string text = Utf8(parser.errorText());
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // a plain char can have.
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace

// Finds which of the set's kinds a line belongs to, or -1. ParseDesired uses the result as an
// index into the kinds held, so the SetLine values have to stay within kParameterSetLineCount.
int SetLineKind(std::string_view line)
{
    // Two spellings of Verbose lead to the same kind. The comparison keeps letter case, so each
    // spelling that may occur needs its own entry.
    static constexpr std::pair<std::string_view, SetLine> kSettings[] = {
        {"Verbose", slVerbose},
        {"VERBOSE", slVerbose},
        {"Answer", slAnswer},
        {"Speaker", slSpeaker},
        {"MSN", slMsn},
        {"Redial", slRedial},
        {"RedialDelay", slRedialDelay},
        {"DialRules", slDialRules},
    };
    static constexpr std::pair<std::string_view, SetLine> kGroups[] = {
        {"ALL", slAll},     {"SMS", slSms},   {"Express", slExpress},     {"Fax", slFax},
        {"EMail", slEMail}, {"POP3", slPop3}, {"TransMode", slTransMode},
    };
    if (!IsParameterSetLine(line))
        return -1;
    // find_first_not_of gives npos for a line of blanks only; the minimum keeps that from removing
    // more than there is, which would be undefined.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    const bool answer = line.substr(0, 3) == "+T ";
    // Two openings are told apart: "+T " with three characters, and a longer one of five. That the
    // five are there rests on IsParameterSetLine having accepted the line, so a change in what it
    // accepts must be matched here.
    line.remove_prefix(answer ? 3 : 5);
    if (!answer && line.substr(0, 6) == "SEND=\"") {
        line.remove_prefix(6);
        for (const auto& [word, kind] : kGroups) {
            // The word must be complete: it ends with the line, at the ";" before the first pair
            // or at the closing quote. After the prefix, SEND="SMS;... gives slSms, while a longer
            // word that merely begins with SMS gives none.
            if (line.substr(0, word.size()) == word &&
                (line.size() == word.size() || line[word.size()] == ';' || line[word.size()] == '"'))
                return kind;
        }
        return -1;
    }
    for (const auto& [word, kind] : kSettings) {
        // The colon has to follow the name directly. This keeps "Redial" from matching
        // "RedialDelay:", so the order of the table does not matter.
        if (line.substr(0, word.size()) == word && line.size() > word.size() && line[word.size()] == ':')
            return kind;
    }
    return -1;
}

// Lists the values of a set that would make apply refuse the file saved from it, one entry per
// finding, without throwing. The first loop covers what ReadSetLines refuses in the bytes, the
// second what ModemTextOf refuses in a value. A field can turn up in both.
std::vector<ReportError> UnsendableValues(const ParameterSet& model)
{
    std::vector<ReportError> found;
    // The file's bytes as apply reads them: taken for UTF-8 when they are
    // that, refused where a byte is none of the code page's.
    ParameterSet built = model;
    std::size_t first = 0;
    // The question is put to the whole text of the file, as apply puts it. One accented letter
    // that is not UTF-8 anywhere in it makes the entire file pass as code page 1252, and then no
    // field is reported for this reason.
    const bool readAsUtf8 = IsUtf8Text(FormatParameterSet(BuildParameterSetLines(built)), first);
    for (const Field& field : ModelFields(model, true)) {
        const std::string* text = std::get_if<std::string>(&field.value);
        if (!text)
            continue;
        std::string refusal;
        // A value with no form in the code page becomes empty here and is passed over; the second
        // loop reports it with the reason.
        const std::string bytes = ToModem(QString::fromStdString(*text), refusal).value_or(std::string());
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", byte);
                found.push_back({field.name + " holds the byte " + hex +
                                     ", no character of code page 1252: apply would refuse the file",
                                 field.name,
                                 {},
                                 {}});
                break;
            }
            // The file as a whole reads as UTF-8, so each field with a byte beyond ASCII has its
            // part in the refusal and is reported. The break limits this loop to one finding per
            // field.
            if (byte >= 0x80 && readAsUtf8) {
                found.push_back({field.name + " holds code page 1252 text that reads as UTF-8: apply would "
                                              "refuse the file",
                                 field.name,
                                 {},
                                 {}});
                break;
            }
        }
    }
    for (const Field& field : ModelFields(model, true)) {
        ParameterSet one;
        // The try stands inside the loop, so a refused value becomes an entry and the check goes
        // on with the next field; CheckSendableValues, with the same rules, stops at the first.
        try {
            const std::string* text = std::get_if<std::string>(&field.value);
            if (!text)
                continue;
            const bool setting = field.name.rfind("Misc.", 0) == 0;
            ModemTextOf(QString::fromStdString(*text), field.name, setting ? Place::Quoted : Place::Pair);
        } catch (const Refusal& refusal) {
            found.push_back({refusal.message + ": apply would refuse the file", field.name, {}, {}});
        }
    }
    return found;
}

// Runs the steps in order: JSON wish, Qt's parser, help, version, then the command itself. Help
// and version win over mistakes in the command, as they are looked at before ParseRequest, but not
// over an option the parser does not know. Refusals come back in the result and are not thrown.
Parsed ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Makes "-jd PATH" mean -j and -d PATH and not a long option named "jd". JsonAsked depends on
    // this reading.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    AddOptions(parser);
    Parsed parsed;
    parsed.json = JsonAsked(arguments);
    QStringList withProgram = arguments;
    withProgram.prepend(QString::fromLatin1(kProgramName));
    // parse() is used and not process(), which would print a message and end the program by
    // itself. It takes the first entry for the program's name and skips it, so one is put in
    // front; without it the first real argument would be lost.
    if (!parser.parse(withProgram)) {
        parsed.outcome = Parsed::Refused;
        parsed.message = ParserRefusal(parser);
        return parsed;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parsed.outcome = Parsed::Help;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parsed.outcome = Parsed::Version;
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        parsed.command = Utf8(parser.positionalArguments().constFirst());
    try {
        parsed.request = ParseRequest(parser);
        parsed.command = parsed.request.name;
    } catch (const Refusal& refusal) {
        parsed.outcome = Parsed::Refused;
        parsed.message = refusal.message;
        parsed.showUsage = refusal.usage;
    }
    return parsed;
}

Parsed ParseSendArguments(const QStringList& arguments, const std::map<std::string, std::string>& secrets)
{
    // Sets the thread's pointer for the length of this call and clears it in the destructor, so it
    // is reset on an exception as well. The pointer refers to the caller's map, which has to
    // outlive the call; a pointer left behind would feed old secrets to the next parse on this
    // thread.
    struct Given
    {
        explicit Given(const std::map<std::string, std::string>& map) { t_secrets = &map; }
        ~Given() { t_secrets = nullptr; }
    } given(secrets);
    return ParseCommandLine(arguments);
}

// The options a page takes, for callers that build their own arguments: name, whether it takes a
// value, and whether that value names a secret file. The common options and --wait are not
// included, and an unknown page gives an empty list.
std::vector<SendOptionForm> SendPageOptions(const std::string& page)
{
    std::vector<SendOptionForm> options;
    for (const PageForm& form : Pages()) {
        if (page != form.word)
            continue;
        for (const PageOption& option : form.options)
            options.push_back({option.name,
                               option.kind != PageOption::SetsOn && option.kind != PageOption::SetsOff,
                               option.kind == PageOption::SecretFile});
        if (form.subject)
            options.push_back({"subject", true, false});
        if (form.body) {
            for (const char* name : kBodyOptions)
                options.push_back({name, true, false});
        }
    }
    return options;
}

std::string UsageText()
{
    // Written by hand like HelpText: neither is derived from AddOptions, Pages or Settings, so a
    // new command, page or option has to be entered in both.
    return "usage: merocli [OPTIONS] COMMAND [ARGS...]\n"
           "commands: probe | save FILE | apply [--if-different] [--partial] FILE|--params JSON_FILE\n"
           "          diff [--partial] FILE|--params JSON_FILE\n"
           "          send sms|express|fax|email|pop3|all|transmode [FIELD OPTIONS]\n"
           "          messages list [TYPE] | messages read N | messages delete N\n"
           "          time get | time set VALUE|--now [--zone +HHMM]\n"
           "          set NAME VALUE | raw LINE | ports\n"
           "          queue add KIND [FIELD OPTIONS] | queue show|cancel|requeue ID | queue list\n"
           "options:  -d, --device PATH   -p, --port N   -b, --speed BAUD   -j, --json\n"
           "          --log FILE   --show-secrets   --wait SECONDS   --encoding utf-8\n"
           "          -h, --help   --version\n"
           "Try 'merocli --help' or merocli(1) for more.\n";
}

std::string HelpText()
{
    // The limits quoted in this text, such as 255 characters for raw, ports 1 to 8 and the list of
    // speeds, are literals, while the checks use constants and tables. A change to one of those
    // has to be repeated here.
    return "usage: merocli [OPTIONS] COMMAND [ARGS...]\n"
           "\n"
           "Runs one operation of the MERO console (Vorn-AT-Console) on one or more Vorn\n"
           "message modems and exits with a status a script can test. Every command but\n"
           "\"ports\" starts with the console's probe.\n"
           "\n"
           "Commands:\n"
           "  probe                  every parameter of the modem, one \"Name: value\" line each\n"
           "  save FILE              the parameters into a parameter-set file, as \"Save As...\";\n"
           "                         with several devices FILE holds {device} or names a folder\n"
           "  apply FILE             a parameter-set file into the modem: \"Load From...\", \"Store\n"
           "                         Parameters to Modem\", verbose, redial delay and dial rules,\n"
           "                         then the modem's values read back and compared; each\n"
           "                         setting's and group's answer is shown, and after a group\n"
           "                         that was not confirmed nothing follows the store sequence;\n"
           "                         --if-different: only when diff finds a difference\n"
           "  diff FILE              the file's values beside the modem's, field by field; nothing\n"
           "                         is sent after the probe; 0 alike, 1 different\n"
           "  send PAGE              the \"Send\" of a page: sms, express, fax, email, pop3, all,\n"
           "                         transmode; waits for the modem's final verdict\n"
           "  messages list [TYPE]   the message store (TYPE: ALL, SMS, Express, EMail)\n"
           "  messages read N        one stored message\n"
           "  messages delete N      deletes one, without asking\n"
           "  time get               the modem's clock\n"
           "  time set VALUE|--now   sets it (VALUE: 2026/12/20,14:05:09[,+0100])\n"
           "  set NAME VALUE         speaker, msn, redial, redial-delay, auto-answer, dial-pulse,\n"
           "                         wait-for-dial-tone or verbose (on/off); \"\" sends the default\n"
           "  raw LINE               one command line exactly as given (at most 255 characters)\n"
           "  ports                  the serial devices found, as the \"Device\" list shows them\n"
           "  queue add KIND         a job for merod's queue (sms, express, fax, email, pop3) with\n"
           "                         send's fields and --key KEY --pool NAME -d PATH --priority N\n"
           "                         --not-before TIME --expires TIME --attempts N; prints its id\n"
           "  queue show ID          a job and its attempts; queue list [--state STATE] all jobs\n"
           "  queue cancel ID        a queued job; queue requeue ID puts an unknown, error or\n"
           "                         expired job back; every queue command takes --database URL\n"
           "                         (else merod's own SQLite file) and needs no modem\n"
           "\n"
           "Options:\n"
           "  -d, --device PATH      the serial device; give it again for more modems side by side\n"
           "  -p, --port N           COM N (1 to 8) with the device the console binds to it\n"
           "  -b, --speed BAUD       the speed (110 ... 460800); else the console's saved speed\n"
           "  -j, --json             one JSON object per device and command on standard output\n"
           "      --log FILE         a transcript of every byte sent and received\n"
           "      --show-secrets     passwords in clear instead of \"********\"\n"
           "      --wait SECONDS     send, apply: how long to wait for a final verdict (send: 120)\n"
           "      --params JSON_FILE diff, apply: fields named as probe -j names them, in place of FILE\n"
           "      --partial          diff, apply: a FILE that lacks lines; only what it holds counts\n"
           "      --encoding utf-8   diff, apply: the FILE is UTF-8, converted to code page 1252\n"
           "      --now, --zone ZONE time set: this moment as a clock in ZONE shows it (one of the\n"
           "                         Set Time dialog's zones, -1200 ... +1200; else the modem's)\n"
           "  -h, --help             this help\n"
           "      --version          the version\n"
           "\n"
           "Fields of send (named after the page's labels; the others stay as the modem has them):\n"
           "  sms        --smsc --to --type, text from --text, --file or standard input\n"
           "  express    --dial --to --from --subject, text as for sms\n"
           "  fax        --dial --subject, text as for sms\n"
           "  email      --dial --to --from --ppp-user --ppp-password-file --smtp-mailserver\n"
           "             --[no-]pop3-before-smtp --subject, text as for sms\n"
           "  pop3       --dial --ppp-user --ppp-password-file --username --password-file\n"
           "             --pop3-mailserver --dont-delete|--delete\n"
           "  all        --dial-prefix --modem-name --modem-number\n"
           "  transmode  --enabled on|off --com --baudrate --data-bits --parity --stop-bits\n"
           "             --handshake --keep --password-file\n"
           "\n"
           "Refused before anything is sent (status 2): a character outside code page 1252;\n"
           "a control character (but TAB; raw sends them as typed; a message's CR and LF end\n"
           "its lines); a double quote in a field, a set's value or the MSN, a semicolon in\n"
           "a field or a set's value (subject and message lines may hold both); an SMS --to\n"
           "of other than digits; a choice, --type included, that is not one of the page's\n"
           "items; a message or password file that is not a regular file; an empty message\n"
           "file or standard input (--text \"\" sends no text).\n"
           "\n"
           "Exit status: 0 success; 1 ERROR, no final verdict, a different read-back or (diff) a\n"
           "difference; 2 usage\n"
           "error; 3 the device could not be opened; 4 no modem answered \"AT\"; 5 no answer to\n"
           "a command; 129/130/143 ended by SIGHUP/SIGINT/SIGTERM. With several devices, the\n"
           "highest. probe, save, apply, send and set of the dial rules go no further when one\n"
           "of the probe's queries got ERROR (1) or no answer (5).\n"
           "See merocli(1).\n";
}

} // namespace mero::cli
