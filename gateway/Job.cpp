/*
 * Holds the fixed tables behind a job's life: the words for kinds and states, and the moves with
 * who may make them. The lookups search the same rows in both directions, so a value and its word
 * cannot drift apart. MoveAllowed answers from AllowedMoves, while StateAfterLostClaim picks a
 * target by itself and has to agree with the Recovery rows there. Nothing here changes a job.
 */
#include "Job.h"

#include <array>
#include <utility>

namespace mero::gateway {

namespace {

// The size is written out, so a new kind needs both a row and a larger number. A larger number
// without its row leaves the pair {Sms, ""}, and KindFromWord would then take the empty word for
// sms.
constexpr std::array<std::pair<JobKind, std::string_view>, 5> kKinds = {{
    {JobKind::Sms, "sms"},
    {JobKind::Express, "express"},
    {JobKind::Fax, "fax"},
    {JobKind::EMail, "email"},
    {JobKind::Pop3, "pop3"},
}};

constexpr std::array<std::pair<JobState, std::string_view>, 10> kStates = {{
    {JobState::Queued, "queued"},
    {JobState::Claimed, "claimed"},
    {JobState::InDialogue, "in_dialogue"},
    {JobState::Ending, "ending"},
    {JobState::Submitted, "submitted"},
    {JobState::Ok, "ok"},
    {JobState::Error, "error"},
    {JobState::Unknown, "unknown"},
    {JobState::Expired, "expired"},
    {JobState::Cancelled, "cancelled"},
}};

} // namespace

std::string_view KindWord(JobKind kind)
{
    for (const auto& [k, word] : kKinds) {
        if (k == kind)
            return word;
    }
    return {};
}

// The match is exact: "SMS" gives nullopt.
std::optional<JobKind> KindFromWord(std::string_view word)
{
    for (const auto& [kind, w] : kKinds) {
        if (w == word)
            return kind;
    }
    return std::nullopt;
}

std::string_view StateWord(JobState state)
{
    for (const auto& [s, word] : kStates) {
        if (s == state)
            return word;
    }
    return {};
}

std::optional<JobState> StateFromWord(std::string_view word)
{
    for (const auto& [state, w] : kStates) {
        if (w == word)
            return state;
    }
    return std::nullopt;
}

const std::vector<JobState>& AllStates()
{
    // Built from kStates on the first call and kept, so the returned reference stays valid.
    static const std::vector<JobState> states = [] {
        std::vector<JobState> all;
        for (const auto& entry : kStates)
            all.push_back(entry.first);
        return all;
    }();
    return states;
}

bool IsFinal(JobState state)
{
    // Final does not mean stuck: AllowedMoves lets an operator put error, unknown and expired back
    // to queued.
    switch (state) {
    case JobState::Ok:
    case JobState::Error:
    case JobState::Unknown:
    case JobState::Expired:
    case JobState::Cancelled:
        return true;
    case JobState::Queued:
    case JobState::Claimed:
    case JobState::InDialogue:
    case JobState::Ending:
    case JobState::Submitted:
        break;
    }
    return false;
}

const std::vector<Move>& AllowedMoves()
{
    using S = JobState;
    using M = Mover;
    static const std::vector<Move> moves = {
        // The worker's course. Claimed and in_dialogue may go back to queued
        // (nothing was committed to be sent) or end in error (a job the
        // modem refused before its prompt, on its last attempt) or expired.
        {S::Queued, S::Claimed, M::Worker},
        {S::Claimed, S::InDialogue, M::Worker},
        {S::Claimed, S::Queued, M::Worker},
        {S::Claimed, S::Error, M::Worker},
        {S::Claimed, S::Expired, M::Worker},
        {S::InDialogue, S::Ending, M::Worker},
        {S::InDialogue, S::Queued, M::Worker},
        {S::InDialogue, S::Error, M::Worker},
        {S::Ending, S::Submitted, M::Worker},
        {S::Ending, S::Unknown, M::Worker},
        {S::Submitted, S::Ok, M::Worker},
        {S::Submitted, S::Error, M::Worker},
        {S::Submitted, S::Queued, M::Worker}, // ERROR with attempts left: sent again after backoff
        {S::Submitted, S::Unknown, M::Worker},
        // The queue itself: a claim whose worker is gone, an expiry.
        {S::Claimed, S::Queued, M::Recovery},
        {S::InDialogue, S::Queued, M::Recovery},
        {S::Ending, S::Unknown, M::Recovery},
        {S::Submitted, S::Unknown, M::Recovery},
        {S::Queued, S::Expired, M::Recovery},
        // An operator.
        {S::Queued, S::Cancelled, M::Operator},
        {S::Unknown, S::Queued, M::Operator},
        {S::Error, S::Queued, M::Operator},
        {S::Expired, S::Queued, M::Operator},
    };
    return moves;
}

bool MoveAllowed(JobState from, JobState to, Mover by)
{
    // All three parts must match: claimed to queued passes for Worker and Recovery but not for
    // Operator. No row leads from a state to itself, so such a move is refused.
    for (const Move& move : AllowedMoves()) {
        if (move.from == from && move.to == to && move.by == by)
            return true;
    }
    return false;
}

JobState StateAfterLostClaim(JobState state)
{
    // Each change made here needs its Recovery row in AllowedMoves, as ending to unknown has. The
    // default covers queued and the final states.
    switch (state) {
    case JobState::Claimed:
    case JobState::InDialogue:
        return JobState::Queued;
    case JobState::Ending:
    case JobState::Submitted:
        return JobState::Unknown;
    default:
        return state;
    }
}

} // namespace mero::gateway
