#pragma once

// "Save As..." and "Load From..." without their dialogs: what they do to the
// log, the model, the file and the modem. Everything runs on the user-interface
// thread; the four setting commands of a load block it like every exchange.

#include "AnswerParser.h"
#include "ModemLink.h"
#include "ParameterSet.h"

#include <string>
#include <vector>

namespace mero {

// Each of the four setting commands sent after a load waits this long for its
// answer (milliseconds); the load does not examine it.
constexpr int kParameterSetCommandTimeoutMs = 3000;

// A setting command a load sent, as it went out, and what its exchange returned.
struct SentSetting
{
    std::string command;
    ResponseCode answer = rcNone;
};

// Clears the log, builds the 14 lines (storing the build defaults of Speaker,
// MSN, Redial and RedialDelay into the model) and writes them to path. The
// log stays empty, also when the write fails. Raises ParameterSetFileError.
void SaveParameterSet(ModemLink& link, ParameterSet& model, const std::string& path);

// Reads path; when it cannot be read, raises ParameterSetFileError, and when
// none of its lines is one a parameter set holds, NotAParameterSetError; both
// leave the model and the log as they were, having sent nothing. Otherwise assigns
// every field of the model from the file's lines, clears the log, sends the
// Speaker, MSN, Answer and Redial setters (nothing while off line) and clears
// the log again. Returns the four commands and their answers, in order, for a
// caller that reports them; the load goes on whatever they are. A failing
// port raises SerialError from the exchange; the model then holds what the
// file gave.
std::vector<SentSetting> LoadParameterSet(ModemLink& link, ParameterSet& model, const std::string& path);

// The same load from lines read (and checked) already: the model assigned
// from them, the log cleared, the four setters sent, the log cleared again.
std::vector<SentSetting> LoadParameterSetLines(ModemLink& link, ParameterSet& model, const LogLines& lines);

} // namespace mero
