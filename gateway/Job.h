#pragma once

// A job of the gateway's queue: one message that a sender hands over, the
// modem it may go through, and where it stands. The states and the moves
// between them are named here and nowhere else; both engines of the queue
// check every move against this table.
//
// The delivery promise the states carry: a job is sent again only while it
// certainly never got its end byte (Ctrl-Z) out. Up to the modem's first
// prompt nothing is committed to be sent, so a job that a worker lost there
// goes back to queued (after ESC, where the modem is still reachable). The
// job is marked "ending" and that mark is committed before the Ctrl-Z is
// written; "submitted" follows right after the write. A job found in ending
// or submitted whose verdict was lost (a crash, an unplugged modem, no
// answer in time) becomes unknown and is never sent again by itself; an
// operator may put it back with a requeue.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mero::gateway {

// What a job sends: the page whose "&Send" course runs.
enum class JobKind
{
    Sms,
    Express,
    Fax,
    EMail,
    Pop3,
};

// The word of a kind, as merocli's send names its pages: "sms", "express",
// "fax", "email", "pop3".
std::string_view KindWord(JobKind kind);
std::optional<JobKind> KindFromWord(std::string_view word);

enum class JobState
{
    Queued,     // waiting for a modem (maybe not before nextAttemptAt)
    Claimed,    // a worker holds it; nothing has gone out yet
    InDialogue, // committed before the SEND line goes out
    Ending,     // the body is at the modem; committed before the Ctrl-Z
    Submitted,  // committed right after the Ctrl-Z: the modem owes a verdict
    Ok,         // final: the modem answered OK
    Error,      // final: ERROR on every attempt up to the limit, or refused
    Unknown,    // final: the Ctrl-Z may have gone out, its verdict was lost
    Expired,    // final: its expiry came before it was sent
    Cancelled,  // final: cancelled before a worker took it
};

// The state's word as the database, the JSON and the texts write it:
// "queued", "claimed", "in_dialogue", "ending", "submitted", "ok", "error",
// "unknown", "expired", "cancelled".
std::string_view StateWord(JobState state);
std::optional<JobState> StateFromWord(std::string_view word);
// Every state in the order above.
const std::vector<JobState>& AllStates();

bool IsFinal(JobState state);

// Who makes a move: the worker that holds the claim, the queue itself
// (recovery, lease take-over, expiry) or an operator by hand.
enum class Mover
{
    Worker,
    Recovery,
    Operator,
};

// The allowed moves, in one table: from, to, who may make it.
struct Move
{
    JobState from;
    JobState to;
    Mover by;
};
const std::vector<Move>& AllowedMoves();
bool MoveAllowed(JobState from, JobState to, Mover by);

// Where a job found in state held by a worker that is gone goes: Queued
// while the Ctrl-Z certainly never went out, Unknown from Ending on; the
// state itself when it is not held by a worker.
JobState StateAfterLostClaim(JobState state);

// What a sender asks for.
struct JobRequest
{
    JobKind kind = JobKind::Sms;
    // The page's fields, named as merocli's send options ("to", "smsc",
    // "dial", "ppp-user", ...): values as given, in UTF-8. A secret that the
    // command line reads from a file ("--password-file") stands here under
    // its name without "-file" ("password", "ppp-password") and holds the
    // secret itself. Flags ("pop3-before-smtp", "dont-delete", ...) stand
    // with an empty value.
    std::map<std::string, std::string> fields;
    std::optional<std::string> subject; // express, fax, email
    std::string body;                   // sms, express, fax, email: lines joined by "\n"
    std::optional<std::string> idempotencyKey;
    std::string pool = "default";
    std::optional<std::string> device; // pinned to this modem (its by-id path); pool ignored
    int priority = 0;                  // higher goes first
    std::optional<QDateTime> notBefore;
    std::optional<QDateTime> expiresAt;
    int maxAttempts = 3;
};

struct Job
{
    qint64 id = 0;
    JobRequest request;
    JobState state = JobState::Queued;
    int attempts = 0; // attempts begun
    qint64 fence = 0; // the fencing number of the latest claim
    QString owner;    // the worker that holds it, empty when none
    QDateTime leaseUntil;
    QDateTime createdAt;
    QDateTime updatedAt;
    QDateTime nextAttemptAt; // not before then (backoff, notBefore)
    QString lastError;       // why the last attempt did not end in OK
};

// A worker's hold on one job. Every move it makes names the fence; a move
// whose fence is not the job's latest changes nothing.
struct Claim
{
    qint64 jobId = 0;
    qint64 fence = 0;
    qint64 attemptId = 0;
    QString owner;
    JobRequest request;
    int attempt = 0; // this attempt's number, 1 for the first
};

// One attempt of a job, a row of its own.
struct Attempt
{
    qint64 id = 0;
    qint64 jobId = 0;
    int number = 0;
    qint64 fence = 0;
    QString owner;
    QString device;
    QDateTime claimedAt;
    QDateTime dialogueAt;  // SEND about to go out
    QDateTime promptAt;    // the first prompt came
    QDateTime endingAt;    // Ctrl-Z about to go out
    QDateTime submittedAt; // Ctrl-Z written
    QDateTime endedAt;
    QString verdict;        // the state the attempt left the job in ("ok", "error", "queued", "unknown", ...)
    QString detail;         // what the worker says about it
    QStringList transcript; // this job's lines of the modem's transcript
};

} // namespace mero::gateway
