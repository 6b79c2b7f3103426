#include "Session.h"

#include "AnswerParser.h"
#include "BehaviourSettings.h"
#include "CliHosts.h"
#include "CommandBuilders.h"
#include "MessageStore.h"
#include "ModelFields.h"
#include "ModemText.h"
#include "ParameterSetFile.h"
#include "ParameterSetTransfer.h"
#include "PosixSerialPort.h"
#include "SignalStop.h"
#include "TimeValue.h"

#include <cerrno>
#include <set>
#include <sys/stat.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <optional>
#include <tuple>

namespace mero::cli {

namespace {

// The store sequence's groups, as its steps name them.
constexpr std::string_view kStoreGroups[] = {"ALL", "SMS", "Express", "Fax", "EMail", "POP3", "TransMode"};

std::string AnswerWord(ResponseCode code)
{
    switch (code) {
    case rcOk:
        return "OK";
    case rcError:
        return "ERROR";
    case rcPrompt:
        return "prompt";
    case rcNone:
    case rcTimeout:
        break;
    }
    return "no answer";
}

// The text between the first and the last double quote of a setter.
std::string QuotedValue(const std::string& command)
{
    const std::size_t open = command.find('"');
    const std::size_t close = command.rfind('"');
    return open == std::string::npos || close <= open ? std::string()
                                                      : command.substr(open + 1, close - open - 1);
}

class Session
{
public:
    Session(const Target& target, const Request& request, const Shared& shared)
        : m_target(target), m_request(request), m_transcript(target.device)
    {
        m_report.device = target.device;
        m_report.command = request.name;
        m_link.settings() = target.settings;
        m_link.setStopDescriptor(shared.stopDescriptor);
        // A lost line ends the command; the port is never reopened.
        m_link.setIdentifiesDevice(false);
        if (shared.log) {
            m_transcript.setLiveFile(shared.log);
            m_link.setTranscript(&m_transcript);
        }
    }

    Report run()
    {
        try {
            // The probe and the command are one operation: a stop ends it all.
            const ModemLink::OperationScope operation(m_link);
            if (probe())
                runCommand();
        } catch (const SerialError& error) {
            m_report.fail(esNoDevice,
                          "the line to " + m_target.device + " has failed: " +
                              (error.reason().empty() ? std::string(error.what()) : error.reason()));
        } catch (const ParameterSetFileError& error) {
            m_report.fail(esUsage, error.what());
        } catch (const std::exception& error) {
            // Nothing else is expected; whatever it is ends this device's
            // command, and the port is still closed below.
            m_report.fail(esFailed, error.what());
        }
        m_link.ClosePort();
        return std::move(m_report);
    }

private:
    bool probe()
    {
        switch (m_probe.Probe(&m_answers)) {
        case ProbeOutcome::NotOpened:
            reportOpenFailure();
            return false;
        case ProbeOutcome::NoAnswer:
            m_report.fail(esNoModem, "No response from modem on " + m_target.device);
            return false;
        case ProbeOutcome::Stopped:
            stopped();
            return false;
        case ProbeOutcome::Loaded:
            break;
        }
        if (!worksFromTheModel() || everyQueryAnswered(m_answers))
            return true;
        m_report.fail(esSuccess, m_request.command == Command::Probe
                                     ? "the probe did not read every parameter"
                                 : m_request.command == Command::Save
                                     ? "the probe did not read every parameter; no file was written"
                                     : "the probe did not read every parameter; nothing more was sent");
        return false;
    }

    // The commands that print, save, compare or send what the probe read:
    // a half-read model would be taken for the modem's. The dial rules go
    // out as both flags together, one of them as the probe read it.
    bool worksFromTheModel() const
    {
        switch (m_request.command) {
        case Command::Probe:
        case Command::Save:
        case Command::Apply:
        case Command::Diff:
        case Command::Send:
            return true;
        case Command::Set:
            return m_request.setting == msDialRules;
        default:
            return false;
        }
    }

    // Whether each query of the series got "OK"; every one that did not is
    // reported with the command as it went out.
    bool everyQueryAnswered(const QueryAnswers& answers)
    {
        bool all = true;
        for (std::size_t i = 0; i < kProbeQueryCount; ++i)
            all = verdict(answers[i], "\"" + std::string(kProbeQueries[i].command) + "\"") == rcOk && all;
        return all;
    }

    // What one command got, judged: "OK" passes, ERROR and the prompt fail,
    // anything else is no answer. what names the command as the message
    // says it. Returns the code, with no answer as rcTimeout.
    ResponseCode verdict(ResponseCode code, const std::string& what)
    {
        switch (code) {
        case rcOk:
            return rcOk;
        case rcError:
            m_report.fail(esFailed, "the modem answered ERROR to " + what);
            return rcError;
        case rcPrompt:
            m_report.fail(esFailed, "the modem answered " + what + " with the prompt \">\"");
            return rcPrompt;
        case rcNone:
        case rcTimeout:
            break;
        }
        m_report.fail(esNoAnswer, "No response from modem on " + m_target.device + " to " + what);
        return rcTimeout;
    }

    // Whether a signal has stopped the command; the courses have answered the
    // modem as it expects, and nothing more is sent.
    bool stopped()
    {
        if (!m_link.StopRequested())
            return false;
        const ExitStatus status = SignalStop::Status();
        m_report.fail(status == esSuccess ? esInterrupted : status,
                      std::string("stopped by ") + SignalStop::Name() + "; nothing more was sent");
        return true;
    }

    // The link's own explanation and the system's reason, naming the device.
    // A device given by its path is named so: the console's words about the
    // port its settings bind stand only for a port chosen by number.
    void reportOpenFailure()
    {
        ReportError error;
        error.reason = m_linkHost.openReason();
        if (m_target.byNumber) {
            error.message =
                "can not open COM" + std::to_string(m_link.portNumber()) + " (" + m_target.device + ")";
            if (!m_linkHost.errors().empty()) {
                // The explanation without the system's reason beneath it.
                std::string detail = m_linkHost.errors().back().detail;
                if (!error.reason.empty() && detail.size() >= error.reason.size() &&
                    detail.compare(detail.size() - error.reason.size(), error.reason.size(), error.reason) ==
                        0)
                    detail.erase(detail.size() - error.reason.size());
                while (!detail.empty() && detail.back() == '\n')
                    detail.pop_back();
                error.explanation = detail;
            }
        } else {
            error.message = "can not open " + m_target.device;
            error.explanation = DeviceExplanation(m_linkHost.openKind(), m_target.device);
        }
        m_report.fail(esNoDevice, std::move(error));
    }

    static std::string DeviceExplanation(SerialErrorKind kind, const std::string& device)
    {
        switch (kind) {
        case SerialErrorKind::NoDevice: {
            struct stat st
            {
            };
            if (::stat(device.c_str(), &st) != 0 && errno == ENOTDIR)
                return "A part of the path " + device + " is not a directory.";
            return "There is no device " + device +
                   ": check that the modem or its USB adapter is plugged in.";
        }
        case SerialErrorKind::NoAccess:
            return "Your user may not use " + device +
                   ". On most systems serial devices belong to the group \"dialout\": add yourself with "
                   "\"sudo usermod -aG dialout $USER\", then log in again.";
        case SerialErrorKind::InUse:
            return device + " is in use by another program (a terminal program, a modem manager).";
        case SerialErrorKind::NotSerial:
            return device + " is not a serial line.";
        case SerialErrorKind::HungUp:
            return device + " answers only with errors: the line has hung up or its adapter is failing.";
        case SerialErrorKind::Other:
            break;
        }
        return "merocli could not set up " + device + " for the modem.";
    }

    void runCommand()
    {
        switch (m_request.command) {
        case Command::Probe:
            m_report.sections.push_back(
                Section::FieldList("parameters", ModelFields(m_model, m_request.showSecrets)));
            // Scripts get the modem's clock too: one query more on the wire.
            if (m_request.form == OutputForm::Json)
                readClock();
            break;
        case Command::Diff:
            diff();
            break;
        case Command::Save:
            if (stopped())
                break;
            {
                const std::string& file = m_target.saveFile.empty() ? m_request.file : m_target.saveFile;
                SaveParameterSet(m_link, m_model, file);
                m_report.sections.push_back(
                    Section::Text("file", QString::fromLocal8Bit(file).toStdString()));
                // Written as the window writes it; what apply would refuse of it is said.
                for (ReportError& error : UnsendableValues(m_model))
                    m_report.fail(esFailed, std::move(error));
            }
            break;
        case Command::Apply:
            apply();
            break;
        case Command::Send:
            send();
            break;
        case Command::MessagesList:
            ListMessages(m_link, m_request.mailType);
            answerLines(BuildListCommand(m_request.mailType));
            break;
        case Command::MessagesRead:
            ReadMessage(m_link, m_request.messageId);
            answerLines(BuildReadCommand(m_request.messageId));
            break;
        case Command::MessagesDelete:
            DeleteMessage(m_link, m_request.messageId);
            answerLines(BuildDeleteCommand(m_request.messageId));
            break;
        case Command::TimeGet:
            timeGet();
            break;
        case Command::TimeSet:
            timeSet();
            break;
        case Command::Set:
            set();
            break;
        case Command::Raw: {
            FixedCommand input(m_request.line);
            SendRawCommand(m_link, input);
            answerLines(m_request.line);
            break;
        }
        case Command::Ports:
            break;
        }
    }

    // The status the answer of the last exchange gives: OK succeeds, ERROR
    // and the prompt fail, nothing at all is no answer.
    void judge(ResponseCode code)
    {
        switch (code) {
        case rcOk:
            return;
        case rcError:
            m_report.fail(esFailed, "the modem answered ERROR");
            return;
        case rcPrompt:
            m_report.fail(esFailed, "the modem answered with the prompt \">\": it waits for message text");
            return;
        case rcNone:
        case rcTimeout:
            break;
        }
        m_report.fail(esNoAnswer, "No response from modem on " + m_target.device);
    }

    // What the modem answered to sent, as the log holds it: without the echo
    // of the command and the empty line after it, passwords masked as the log
    // view masks them; a prompt that ends it stands as the last line.
    void answerLines(const std::string& sent)
    {
        if (stopped())
            return;
        const ResponseCode code = m_link.CurrentResponse;
        const LineSpan log = m_link.log().lines();
        std::size_t first = 0;
        if (first < log.size() && log[first] == sent) {
            ++first;
            if (first < log.size() && log[first].empty())
                ++first;
        }
        std::vector<std::string> lines;
        auto add = [&](std::string_view line) {
            lines.push_back(FromModem(m_request.showSecrets ? line : MaskSecrets(line)));
        };
        for (std::size_t i = first; i < log.size(); ++i)
            add(log[i]);
        if (code == rcPrompt)
            add(m_link.LinePrefix() + m_link.PartialLine());
        m_report.sections.push_back(Section::TextLines("lines", std::move(lines)));
        judge(code);
    }

    // The model the modem is to hold: the probe's, with the file's lines or
    // the fields given over it. compared gets the fields that count, when
    // not all of them do (--params, --partial).
    ParameterSet desiredModel(std::optional<std::set<std::string>>& compared) const
    {
        const Desired& desired = m_request.desired;
        ParameterSet model = m_model;
        if (desired.fromParams) {
            compared.emplace();
            for (const auto& [field, value] : desired.params) {
                AssignField(model, *field, value);
                compared->insert(field->name);
            }
        } else if (desired.partial) {
            ParameterSet fromFile;
            ParseParameterSet(desired.lines, fromFile);
            compared.emplace();
            for (std::size_t kind = 0; kind < kParameterSetLineCount; ++kind) {
                if (desired.held[kind])
                    TakeLine(static_cast<SetLine>(kind), fromFile, model, *compared);
            }
        } else {
            ParseParameterSet(desired.lines, model);
        }
        // What the setters' builders store into empty fields goes out too.
        BuildParameterSetLines(model);
        return model;
    }

    // Copies what one kind of line sets from one model to another, noting the fields.
    static void TakeLine(SetLine kind, const ParameterSet& from, ParameterSet& to,
                         std::set<std::string>& fields)
    {
        static constexpr std::string_view kGroupPrefixes[] = {"ALL.",   "SMS.",  "Express.",  "Fax.",
                                                              "EMail.", "POP3.", "TransMode."};
        switch (kind) {
        case slVerbose:
            to.Misc.Verbose = from.Misc.Verbose;
            fields.insert("Misc.Verbose");
            return;
        case slAnswer:
            to.Misc.Answer = from.Misc.Answer;
            fields.insert("Misc.Answer");
            return;
        case slSpeaker:
            to.Misc.Speaker = from.Misc.Speaker;
            fields.insert("Misc.Speaker");
            return;
        case slMsn:
            to.Misc.MSN = from.Misc.MSN;
            fields.insert("Misc.MSN");
            return;
        case slRedial:
            to.Misc.Redial = from.Misc.Redial;
            fields.insert("Misc.Redial");
            return;
        case slRedialDelay:
            to.Misc.RedialDelay = from.Misc.RedialDelay;
            fields.insert("Misc.RedialDelay");
            return;
        case slDialRules:
            to.Misc.DialPulse = from.Misc.DialPulse;
            to.Misc.WaitForDialTone = from.Misc.WaitForDialTone;
            fields.insert({"Misc.DialPulse", "Misc.WaitForDialTone"});
            return;
        case slAll:
            to.All = from.All;
            break;
        case slSms:
            to.Sms = from.Sms;
            break;
        case slExpress:
            to.Express = from.Express;
            break;
        case slFax:
            to.Fax = from.Fax;
            break;
        case slEMail:
            to.EMail = from.EMail;
            break;
        case slPop3:
            to.Pop3 = from.Pop3;
            break;
        case slTransMode:
            to.TransMode = from.TransMode;
            break;
        }
        const std::string_view prefix = kGroupPrefixes[kind - slAll];
        for (const Field& field : ModelFields(from, true)) {
            if (field.name.rfind(prefix, 0) == 0)
                fields.insert(field.name);
        }
    }

    static Section DifferencesSection(const std::vector<FieldDifference>& differences, const char* key,
                                      std::vector<std::string> columns, bool modemFirst)
    {
        std::vector<std::vector<FieldValue>> rows;
        for (const FieldDifference& difference : differences) {
            if (modemFirst)
                rows.push_back({difference.name, difference.found, difference.expected});
            else
                rows.push_back({difference.name, difference.expected, difference.found});
        }
        return Section::ValueTable(key, std::move(columns), std::move(rows));
    }

    // The modem's values beside the file's (or the fields given); nothing is sent.
    void diff()
    {
        std::optional<std::set<std::string>> compared;
        const ParameterSet desired = desiredModel(compared);
        const std::vector<FieldDifference> differences =
            DifferingFields(desired, m_model, m_request.showSecrets, compared ? &*compared : nullptr);
        m_report.sections.push_back(Section::Flag("changed", !differences.empty()));
        m_report.sections.push_back(
            DifferencesSection(differences, "differences", {"field", "modem", "desired"}, true));
        if (!differences.empty())
            m_report.fail(esFailed, std::string());
    }

    void apply()
    {
        std::optional<std::set<std::string>> compared;
        const ParameterSet desired = desiredModel(compared);
        const std::vector<FieldDifference> differences =
            DifferingFields(desired, m_model, m_request.showSecrets, compared ? &*compared : nullptr);
        m_report.sections.push_back(Section::Flag("changed", !differences.empty()));
        Section before = DifferencesSection(differences, "differences", {"field", "modem", "desired"}, true);
        before.form = m_request.ifDifferent ? Section::Everywhere : Section::JsonOnly;
        m_report.sections.push_back(std::move(before));
        m_report.keepsPartialResult = true;
        std::vector<std::vector<std::string>> steps;
        std::vector<FieldDifference> readBack;
        if (m_request.ifDifferent && differences.empty()) {
            m_report.sections.push_back(
                Section::Text("unchanged", "the modem holds these values already; nothing was sent"));
            m_report.sections.back().form = Section::TextOnly;
        } else {
            applyCourse(desired, compared, steps, readBack);
        }
        m_report.sections.push_back(Section::Table("steps", {"step", "answer"}, std::move(steps)));
        m_report.sections.push_back(
            DifferencesSection(readBack, "read_back", {"field", "file", "modem"}, false));
    }

    // Today's apply: the load, the store sequence, the settings the load
    // leaves out, the read-back. With --partial only what the file holds.
    void applyCourse(const ParameterSet& desired, const std::optional<std::set<std::string>>& compared,
                     std::vector<std::vector<std::string>>& steps,
                     std::vector<FieldDifference>& readBackDiffs)
    {
        const Desired& wanted = m_request.desired;
        const bool partial = wanted.partial && !wanted.fromParams;
        auto holds = [&](SetLine kind) { return !partial || wanted.held[kind]; };
        // Each setter's verdict goes into the steps and the status; the
        // course goes on whatever it is, as the window's does.
        auto setter = [&](const std::string& step, const std::string& command, ResponseCode code) {
            steps.push_back({step, AnswerWord(verdict(code, "\"" + FromModem(command) + "\""))});
        };
        if (partial) {
            m_model = desired;
            m_link.log().clear();
            for (const auto& [kind, setting, name] :
                 {std::tuple{slSpeaker, msSpeaker, "Speaker"}, std::tuple{slMsn, msMsn, "MSN"},
                  std::tuple{slAnswer, msAnswer, "Answer"}, std::tuple{slRedial, msRedial, "Redial"}}) {
                if (!holds(kind))
                    continue;
                SendMiscSetting(m_link, m_model, setting);
                if (stopped())
                    return;
                ParameterSet sent = m_model;
                setter(std::string("load ") + name, BuildMiscSettingCommand(sent, setting),
                       m_link.CurrentResponse);
            }
        } else {
            LogLines lines = wanted.lines;
            if (wanted.fromParams) {
                ParameterSet built = desired;
                lines = BuildParameterSetLines(built);
            }
            const std::vector<SentSetting> loaded = LoadParameterSetLines(m_link, m_model, lines);
            constexpr std::string_view kLoadSettings[] = {"Speaker", "MSN", "Answer", "Redial"};
            for (std::size_t i = 0; i < loaded.size() && i < std::size(kLoadSettings); ++i) {
                if (loaded[i].answer == rcNone && m_link.StopRequested())
                    break;
                setter("load " + std::string(kLoadSettings[i]), loaded[i].command, loaded[i].answer);
            }
            if (stopped())
                return;
        }

        std::array<bool, 7> groups{};
        for (std::size_t i = 0; i < groups.size(); ++i)
            groups[i] = holds(static_cast<SetLine>(slAll + i));
        CliStoreHost storeHost;
        StoreParameters store(m_link, storeHost, m_model);
        // The link's own wait serves the whole limit: no progress box.
        if (m_request.waitMs)
            store.limits().finalAnswer = *m_request.waitMs;
        store.limits().progressAfter = store.limits().finalAnswer;
        if (partial)
            store.StoreGroups(groups);
        else
            store.StoreAllClick();
        bool confirmed = true;
        std::size_t answered = 0;
        const bool stop = m_link.StopRequested();
        for (std::size_t i = 0; i < std::size(kStoreGroups); ++i) {
            if (!groups[i])
                continue;
            const std::string group(kStoreGroups[i]);
            if (answered >= storeHost.answers().size()) {
                if (stop)
                    break;
                confirmed = false;
                steps.push_back({"store " + group, "not sent"});
                m_report.fail(esFailed, "the group " + group + " was not sent");
                continue;
            }
            // What the link held when the wait ended: short of OK or ERROR,
            // the prompt of the group's last line, or nothing.
            const ResponseCode held = storeHost.answers()[answered++].code;
            const ResponseCode code =
                verdict(held == rcOk || held == rcError ? held : rcTimeout, "the group " + group);
            confirmed = confirmed && code == rcOk;
            steps.push_back({"store " + group, AnswerWord(code)});
        }
        if (stopped())
            return;
        // The store sequence has sent every group whatever the one before
        // got; a modem that did not take them all is not set further.
        if (!confirmed) {
            m_report.fail(esSuccess, "the modem did not confirm every group with OK; nothing was sent after "
                                     "the store sequence");
            return;
        }

        // What the load leaves out, as the Misc controls send it.
        for (const auto& [kind, setting, name] : {std::tuple{slVerbose, msVerbose, "Verbose"},
                                                  std::tuple{slRedialDelay, msRedialDelay, "RedialDelay"},
                                                  std::tuple{slDialRules, msDialRules, "DialRules"}}) {
            if (!holds(kind))
                continue;
            SendMiscSetting(m_link, m_model, setting);
            if (stopped())
                return;
            // The builder has stored its default into an empty field: building
            // again gives the line that went out.
            ParameterSet sent = m_model;
            setter(std::string("set ") + name, BuildMiscSettingCommand(sent, setting),
                   m_link.CurrentResponse);
        }

        ParameterSet readBack;
        const QueryAnswers answers = m_probe.ReadParameters(readBack);
        if (stopped())
            return;
        // A read-back with a query unanswered would differ where the modem
        // does not: it is reported, not compared.
        if (!everyQueryAnswered(answers)) {
            steps.push_back({"read back", "not every query answered"});
            return;
        }
        const std::set<std::string>* only = partial && compared ? &*compared : nullptr;
        readBackDiffs = DifferingFields(m_model, readBack, m_request.showSecrets, only);
        steps.push_back({"read back", readBackDiffs.empty()
                                          ? "as the file"
                                          : std::to_string(readBackDiffs.size()) + " fields differ"});
        if (!readBackDiffs.empty())
            m_report.fail(esFailed, "the modem reads back " + std::to_string(readBackDiffs.size()) +
                                        " fields differently from the file");
    }

    // The modem's clock beside the computer's: "AT+T TIME?" after the probe.
    void readClock()
    {
        GetModemTime(m_link);
        if (stopped())
            return;
        const QDateTime host = QDateTime::currentDateTimeUtc();
        const ResponseCode code = m_link.CurrentResponse;
        const std::string value =
            code == rcOk ? GetSettingValue(m_link.log().lines(), "Time") : std::string();
        const TimeFields fields = SplitTimeValue(value);
        FieldValue modem = nullptr;
        FieldValue zone = nullptr;
        FieldValue offset = nullptr;
        const QDate date =
            QDate::fromString(QString::fromStdString(fields.DateText), QStringLiteral("yyyy/MM/dd"));
        QTime time;
        for (const char* format : {"H:mm:ss", "h:mm:ss AP", "h:mm:ss ap"}) {
            if (!time.isValid())
                time = QTime::fromString(QString::fromStdString(FromModem(fields.TimeText)).trimmed(),
                                         QString::fromLatin1(format));
        }
        if (!value.empty())
            zone = FromModem(fields.ZoneText);
        if (date.isValid() && time.isValid()) {
            const QDateTime wall(date, time, Qt::UTC);
            modem = wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
            if (const std::optional<int> shift =
                    ZoneOffsetSeconds(QString::fromStdString(FromModem(fields.ZoneText))))
                offset = static_cast<std::int64_t>(host.secsTo(wall.addSecs(-*shift)));
        }
        m_report.sections.push_back(
            Section::FieldList("clock", {{"modem", modem}, {"zone", zone}, {"offset_seconds", offset}}));
        m_report.sections.back().form = Section::JsonOnly;
        if (code != rcOk)
            m_report.errors.push_back(
                {"the modem's clock could not be read: " +
                     std::string(code == rcError ? "it answered ERROR to" : "no answer to") +
                     " \"AT+T TIME?\"",
                 {},
                 {},
                 {}});
        else if (std::holds_alternative<std::nullptr_t>(modem))
            m_report.errors.push_back(
                {"the modem's clock reads \"" + FromModem(value) + "\", which is no date and time",
                 {},
                 {},
                 {}});
    }

    void send()
    {
        const SendPage page = m_request.page;
        if (const std::optional<std::string> refusal = PrepareSendModel(m_request, m_model)) {
            m_report.fail(esUsage, *refusal);
            return;
        }

        CliMessageArea area(m_request.subject.value_or(std::string()), page != SendPage::Sms, m_request.body);
        MessageSubmission submission(m_link, area, m_model);
        // An answer where the prompt should come is reported at once.
        submission.VerdictEndsPromptWait = true;
        switch (page) {
        case SendPage::Sms:
            submission.Send_SMS_BitBtnClick();
            break;
        case SendPage::Express:
            submission.Send_Exp_BitBtnClick();
            break;
        case SendPage::Fax:
            submission.Send_Fax_BitBtnClick();
            break;
        case SendPage::EMail:
            submission.Send_EMail_BitBtnClick();
            break;
        case SendPage::Pop3:
            submission.Send_POP3Mail_BitBtnClick();
            break;
        case SendPage::All:
            submission.Send_ALL_BitBtnClick();
            break;
        case SendPage::TransMode:
            submission.Send_TransMode_BitBtnClick();
            break;
        }
        if (stopped())
            return;
        if (const MessageSubmission::Unprompted& early = submission.unprompted(); early.line >= 0) {
            const std::string where = early.line == 0 ? std::string("the SEND command")
                                      : early.line == 1
                                          ? std::string("the subject")
                                          : "line " + std::to_string(early.line - 1) + " of the message text";
            m_report.fail(esFailed, "the modem answered " + AnswerWord(early.answer) + " to " + where +
                                        " where its prompt \">\" should come; nothing more was sent");
            return;
        }
        if (m_linkHost.noResponseReported()) {
            m_report.fail(esNoAnswer, "No response from modem on " + m_target.device);
            return;
        }
        if (page == SendPage::TransMode) {
            // One plain exchange, no dialogue: its answer is the verdict.
            const ResponseCode answer = m_link.CurrentResponse;
            m_report.sections.push_back(Section::Text("verdict", AnswerWord(answer)));
            judge(answer);
            return;
        }
        const int waitMs = m_request.waitMs.value_or(kDefaultVerdictWaitMs);
        m_link.WaitForFinalResponse(waitMs);
        if (stopped())
            return;
        const ResponseCode verdict = m_link.CurrentResponse;
        m_report.sections.push_back(
            Section::Text("verdict", verdict == rcOk || verdict == rcError ? AnswerWord(verdict) : "none"));
        if (verdict == rcError)
            m_report.fail(esFailed, "the modem answered ERROR");
        else if (verdict != rcOk)
            m_report.fail(esFailed,
                          "the modem gave no final verdict within " + std::to_string(waitMs / 1000) + " s");
    }

    void timeGet()
    {
        GetModemTime(m_link);
        if (stopped())
            return;
        const ResponseCode code = m_link.CurrentResponse;
        const std::string value = GetSettingValue(m_link.log().lines(), "Time");
        m_report.sections.push_back(Section::Text("value", FromModem(value)));
        judge(code);
        if (code == rcOk && value.empty())
            m_report.fail(esFailed, "the modem's answer holds no time");
    }

    void timeSet()
    {
        ResponseCode query = rcNone;
        bool refused = false;
        QString unreadZone; // the modem's zone, when --now cannot convert to it
        TimeFields sent;
        CliClock clock([&](TimeFields& fields) {
            query = m_link.CurrentResponse;
            const QString zone =
                m_request.zone ? *m_request.zone : QString::fromStdString(FromModem(fields.ZoneText));
            if (zone.isEmpty()) {
                refused = true;
                return false;
            }
            // --now: this moment as a clock in that zone reads it; a value
            // given is the modem's wall clock already.
            const std::optional<TimeTexts> at =
                m_request.now ? FormTimeValueAt(QDateTime::currentDateTimeUtc(), zone, QLocale())
                              : FormTimeValue(m_request.date, m_request.time, zone, QLocale());
            if (!at) {
                unreadZone = zone;
                return false;
            }
            const TimeTexts& value = *at;
            std::string refusal;
            fields = {ToModem(value.DateText, refusal).value_or(std::string()),
                      ToModem(value.TimeText, refusal).value_or(std::string()),
                      ToModem(value.ZoneText, refusal).value_or(std::string())};
            sent = fields;
            return true;
        });
        SetModemTime(m_link, clock);
        if (stopped())
            return;
        if (!unreadZone.isEmpty()) {
            m_report.fail(esFailed, "the modem reported the time zone \"" + unreadZone.toStdString() +
                                        "\", which is no offset such as +0100: give one with --zone; "
                                        "nothing was set");
            return;
        }
        if (refused) {
            if (query == rcOk)
                m_report.fail(esFailed,
                              "the modem reported no time zone: give one with --zone; nothing was set");
            else
                judge(query);
            return;
        }
        m_report.sections.push_back(
            Section::Text("value", FromModem(sent.DateText + "," + sent.TimeText + "," + sent.ZoneText)));
        judge(m_link.CurrentResponse);
    }

    void set()
    {
        m_request.settingEdit(m_model);
        SendMiscSetting(m_link, m_model, m_request.setting);
        if (stopped())
            return;
        const ResponseCode code = m_link.CurrentResponse;
        // The builder has stored its default into an empty field: building
        // again gives the line that went out.
        ParameterSet sent = m_model;
        m_report.sections.push_back(
            Section::Text("value", FromModem(QuotedValue(BuildMiscSettingCommand(sent, m_request.setting)))));
        judge(code);
    }

    const Target& m_target;
    const Request& m_request;
    Report m_report;
    Transcript m_transcript; // every byte of this device's session, named after it
    PosixSerialPort m_port;
    CliLinkHost m_linkHost;
    ModemLink m_link{m_port, m_linkHost};
    ParameterSet m_model;
    QueryAnswers m_answers{};
    CliProbeHost m_probeHost;
    ModemProbe m_probe{m_link, m_probeHost, m_model};
};

} // namespace

Report RunOnDevice(const Target& target, const Request& request, const Shared& shared)
{
    Session session(target, request, shared);
    return session.run();
}

} // namespace mero::cli
