// The message store: the messages the modem keeps in numbered places, listed
// by "AT+T LIST", read by "AT+T READ=" and deleted by "AT+T DELETE=". Its
// command answers are made with m_mutex held.

#include "SimModemPrivate.h"

#include <charconv>

namespace mero::sim {

namespace {

// A message number as the store commands carry it: decimal digits only.
std::optional<int> messageNumber(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// "AT+T LIST" and "AT+T LIST="{Type}"": one line per stored message of that
// type ("ALL": every type), in the order of their numbers.
SimModem::Reply SimModem::listMessages(std::string_view type) const
{
    if (type != "ALL" && !contains(kMessageGroups, type)) {
        return Reply::error();
    }
    std::vector<const StoredMessage*> listed;
    for (const StoredMessage& message : m_state->messages) {
        if (type == "ALL" || message.type == type) {
            listed.push_back(&message);
        }
    }
    std::sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
    Reply reply;
    for (const StoredMessage* message : listed) {
        reply.lines.push_back("+T LIST: " + std::to_string(message->id) + "; Type:" + message->type + "; " +
                              message->partyKey + ":" + message->party + "; Time:" + message->time +
                              "; Lines:" + std::to_string(message->lines.size()));
    }
    reply.lines.push_back("OK");
    return reply;
}

// "AT+T READ={n}": a header line, the message's text lines as they were
// stored, then OK.
SimModem::Reply SimModem::readMessage(std::string_view number) const
{
    const auto id = messageNumber(number);
    const auto& messages = m_state->messages;
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&id](const StoredMessage& message) { return id && message.id == *id; });
    if (it == messages.end()) {
        return Reply::error();
    }
    Reply reply;
    reply.lines.push_back("+T READ: " + std::to_string(it->id) + "; Type:" + it->type + "; " + it->partyKey +
                          ":" + it->party + "; Time:" + it->time);
    reply.lines.insert(reply.lines.end(), it->lines.begin(), it->lines.end());
    reply.lines.push_back("OK");
    return reply;
}

// Messages are kept in numbered places; a new one takes the lowest free number.
int SimModem::freeMessageNumber() const
{
    const auto& messages = m_state->messages;
    int number = 1;
    while (std::any_of(messages.begin(), messages.end(),
                       [number](const StoredMessage& message) { return message.id == number; })) {
        ++number;
    }
    return number;
}

SimModem::Reply SimModem::deleteMessage(std::string_view number)
{
    const auto id = messageNumber(number);
    auto& messages = m_state->messages;
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&id](const StoredMessage& message) { return id && message.id == *id; });
    if (it == messages.end()) {
        return Reply::error();
    }
    messages.erase(it);
    return Reply::ok();
}

} // namespace mero::sim
