#pragma once

// Parameter-set files: the whole parameter model as the 14 command lines that
// set it in the modem, each ended by CR LF, no header. The setters among them
// are written with ":" for their first "=", so that the answer parser reads the
// file exactly as it reads the modem's answers. The file is written and read
// byte for byte; it holds the four passwords in clear and is therefore created
// for its owner only.

#include "AnswerParser.h"
#include "ParameterSet.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mero {

// A saved parameter set holds a few hundred bytes; a file larger than this is
// refused before anything of it is read.
constexpr std::size_t kMaxParameterSetBytes = 1024 * 1024;
constexpr std::size_t kParameterSetLineCount = 14;

// A parameter-set file that could not be written or read. what() names the file
// and gives the system's reason; both are also available on their own.
class ParameterSetFileError : public std::runtime_error
{
public:
    ParameterSetFileError(const std::string& what, std::string path, std::string reason)
        : std::runtime_error(what), m_path(std::move(path)), m_reason(std::move(reason))
    {
    }
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

// A file in which no line is one that a parameter set holds (random bytes, an
// empty file, a text of another kind): loading it would empty every field and
// send defaults over the modem's own settings, so it is refused before
// anything changes.
class NotAParameterSetError : public ParameterSetFileError
{
public:
    explicit NotAParameterSetError(const std::string& path);
};

// Whether line is of one of the 14 kinds a parameter set holds: after any
// leading blanks it begins with a setting, "AT+T {Name}:" as a file holds it
// or "+T {Name}:" as the modem answers, with one of the names Verbose (also
// as "VERBOSE", line 1's form), Answer, Speaker, MSN, Redial, RedialDelay and
// DialRules; or with a group, "AT+T SEND=" with a double quote and one of the
// group words ALL, SMS, Express, Fax, EMail, POP3 and TransMode. Such text
// further on in a line does not count: a saved transcript or a copy of a
// session holds the modem's answers and the console's commands behind a time
// and a direction, and is no parameter set.
bool IsParameterSetLine(std::string_view line);

// The 14 lines, without line ends: Verbose, Answer, the seven SEND groups,
// Speaker, MSN, Redial, RedialDelay, DialRules. The Speaker, MSN, Redial and
// RedialDelay builders store their defaults into empty fields on the way.
std::vector<std::string> BuildParameterSetLines(ParameterSet& model);

// The file's bytes: every line followed by CR LF.
std::string FormatParameterSet(const std::vector<std::string>& lines);

// Splits a file's bytes into lines: CR LF, CR alone and LF alone each end a
// line. A last line without a line end counts; nothing follows a final line end.
LogLines SplitParameterSetLines(std::string_view bytes);

// Assigns every field of the model from a file's lines: the answer parser, and
// Verbose also from the setter form of line 1 ("+T VERBOSE:" with "ON" or
// "OFF" in double quotes), which the answer parser does not read.
void ParseParameterSet(const LogLines& lines, ParameterSet& model);

// Replaces or creates the file at path with bytes, for its owner only (mode
// 0600), atomically: the bytes go to a new file in the same folder, reach the
// disk, and only then take the old file's name, so a failed save leaves the
// earlier file as it was. A symbolic link at path is kept and the file it
// points to is replaced. What may not be replaced is refused before anything
// is written (FindSaveTarget): a file the user may not write or that has no
// write permission at all, a folder, anything that is not a regular file, a
// loop of links. Raises ParameterSetFileError.
void WriteParameterSetFile(const std::string& path, std::string_view bytes);

// The whole file at path, byte for byte. Refuses anything but a regular file,
// and a file larger than kMaxParameterSetBytes before reading it. Raises
// ParameterSetFileError.
std::string ReadParameterSetFile(const std::string& path);

// The file at path read and split into lines; a file none of whose lines is
// of the kinds a parameter set holds is refused with NotAParameterSetError.
// Raises ParameterSetFileError.
LogLines ReadParameterSetLines(const std::string& path);

} // namespace mero
