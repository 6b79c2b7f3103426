// The SEND command: the parameter groups it carries and "AT+T SEND=?" reports,
// the prompt dialogue it opens for a message, and the verdict that ends it,
// each answered as the test has scripted. Its command answers are made with
// m_mutex held.

#include "SimModemPrivate.h"

#include <algorithm>
#include <utility>

namespace mero::sim {

namespace {

// The pairs of a group travel with "; " between them, TransMode's with ";".
std::string_view groupSeparator(std::string_view group)
{
    return group == "TransMode" ? ";" : "; ";
}

} // namespace

// "AT+T SEND=?": one line per group, its word and pairs in double quotes, as
// the SEND command that sets it writes them.
SimModem::Reply SimModem::reportGroups() const
{
    Reply reply;
    auto addGroup = [&reply](const std::string& group, const auto& pairs) {
        const std::string_view separator = groupSeparator(group);
        std::string text = "+T SEND: \"" + group;
        for (const auto& [key, value] : pairs) {
            text.append(separator).append(key).append(":").append(value);
        }
        reply.lines.push_back(text + "\"");
    };
    for (std::string_view word : kGroupWords) {
        if (auto it = m_groups.find(std::string(word)); it != m_groups.end()) {
            addGroup(it->first, it->second);
        }
    }
    for (const auto& [group, pairs] : m_groups) {
        if (!contains(kGroupWords, group)) {
            addGroup(group, pairs);
        }
    }
    reply.lines.push_back("OK");
    return reply;
}

// "AT+T SEND="{Group}; Key:value; ..."": the group word, then pairs split at ";"
// with one optional blank before each key, the key ending at the first ":".
// The pairs replace the group's pairs at once (an abandoned dialogue keeps
// them), and the prompt opens the dialogue for the message text.
SimModem::Reply SimModem::storeGroup(std::string_view quoted)
{
    const auto value = unquote(quoted);
    if (!value) {
        return Reply::error();
    }
    std::string_view rest = *value;
    const std::size_t groupEnd = rest.find(';');
    const std::string group(rest.substr(0, groupEnd));
    if (!contains(kGroupWords, group)) {
        return Reply::error();
    }
    const auto scripted = m_sendAnswers.find(group);
    const SendAnswer answer = scripted == m_sendAnswers.end() ? SendAnswer::Prompt : scripted->second;
    if (answer == SendAnswer::Error) {
        openDialogue(group, false);
        return Reply::error();
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    rest = groupEnd == std::string_view::npos ? std::string_view() : rest.substr(groupEnd + 1);
    while (groupEnd != std::string_view::npos) {
        const std::size_t end = rest.find(';');
        std::string_view piece = rest.substr(0, end);
        if (piece.starts_with(' ')) {
            piece.remove_prefix(1);
        }
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return Reply::error();
        }
        pairs.emplace_back(piece.substr(0, colon), piece.substr(colon + 1));
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    m_groups[group] = std::move(pairs);
    if (answer == SendAnswer::Ok) {
        openDialogue(group, false);
        return Reply::ok();
    }
    m_inDialogue = true;
    m_state->dialogueGroup = group;
    m_state->dialogueLines.clear();
    m_state->dialogueSendLine = m_currentLine;
    m_state->dialogueSendAtUs = m_lineStartUs;
    openDialogue(group, true);
    return Reply::promptOnly();
}

// Ctrl-Z ends the dialogue: a message with text goes into the store as sent to
// its recipient. ESC abandons it. The modem confirms both with its verdict,
// "OK" unless the test has set another (for every message, or for those that
// contain a text); a message whose job failed is not kept. accepted is filled
// with what the record file keeps of the dialogue.
SimModem::Reply SimModem::endDialogue(char endByte, Accepted& accepted)
{
    State& state = *m_state;
    if (!m_dialogues.empty() && m_dialogues.back().open) {
        m_dialogues.back().end = m_wire.size();
        m_dialogues.back().open = false;
    }
    Verdict verdict = m_verdict;
    if (endByte == kCtrlZ) {
        const auto matches = [&state](const std::string& text) {
            return state.dialogueSendLine.find(text) != std::string::npos ||
                   std::any_of(
                       state.dialogueLines.begin(), state.dialogueLines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        for (const auto& [text, ruled] : m_verdictRules) {
            if (matches(text)) {
                verdict = ruled;
                break;
            }
        }
    }
    accepted =
        Accepted{state.dialogueSendLine, state.dialogueGroup, state.dialogueLines, endByte, verdict, false,
                 state.dialogueSendAtUs, WallClockUs()};
    if (endByte == kCtrlZ && verdict == Verdict::Ok && contains(kMessageGroups, state.dialogueGroup) &&
        !state.dialogueLines.empty()) {
        StoredMessage message;
        message.id = freeMessageNumber();
        message.type = state.dialogueGroup;
        message.partyKey = "To";
        const std::string_view recipientKey = state.dialogueGroup == "Fax" ? "Dial" : "To";
        for (const auto& [key, value] : m_groups[state.dialogueGroup]) {
            if (key == recipientKey) {
                message.party = value;
            }
        }
        // The date and time fields of the modem clock.
        const std::string& clock = m_settings["Time"];
        message.time = clock.substr(0, clock.rfind(','));
        message.lines = std::move(state.dialogueLines);
        state.messages.push_back(std::move(message));
    }
    m_inDialogue = false;
    state.dialogueGroup.clear();
    state.dialogueLines.clear();
    state.dialogueSendLine.clear();
    return Reply::of(verdict == Verdict::Ok      ? LineAnswer::Ok
                     : verdict == Verdict::Error ? LineAnswer::Error
                                                 : LineAnswer::None);
}

// ---------------------------------------------------------------------------
// Groups and scripted answers

void SimModem::setGroup(const std::string& group,
                        const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::lock_guard lock(m_mutex);
    m_groups[group] = pairs;
}

std::string SimModem::groupValue(const std::string& group, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_groups.find(group);
    if (it == m_groups.end()) {
        return {};
    }
    for (const auto& [k, v] : it->second) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

void SimModem::setSendAnswer(const std::string& group, SendAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_sendAnswers[group] = answer;
}

void SimModem::setDialogueAnswers(std::vector<LineAnswer> answers)
{
    std::lock_guard lock(m_mutex);
    m_lineAnswers = std::move(answers);
}

void SimModem::setCommandAnswer(const std::string& line, LineAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_commandAnswers[line] = answer;
}

void SimModem::setVerdict(Verdict verdict, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_verdict = verdict;
    m_verdictDelay = delay;
}

void SimModem::setVerdictFor(const std::string& text, Verdict verdict)
{
    std::lock_guard lock(m_mutex);
    m_verdictRules.emplace_back(text, verdict);
}

} // namespace mero::sim
