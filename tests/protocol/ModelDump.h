/*
 * Bridges the tests' literals and the parser's types in both directions. Lines turns byte arrays
 * into the log form that the parse functions take, and Dump turns a parsed model into text through
 * one small formatter per kind of value. Two models can then be compared as string lists, where
 * the first differing entry already carries its field name. The functions keep no state and are
 * inline, so several test sources can include the header.
 */
#pragma once

// Test helpers: log lines from byte arrays, and a readable dump of a whole
// parameter model so that a failed comparison names the field that differs.

#include "AnswerParser.h"
#include "ParameterSet.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <string>

namespace mero::test {

inline LogLines Lines(const QByteArrayList& lines)
{
    LogLines out;
    // toStdString copies by length, so 8-bit bytes and embedded nulls reach the parser unchanged.
    for (const QByteArray& line : lines)
        out.push_back(line.toStdString());
    return out;
}

inline QString Quoted(const std::string& text)
{
    // Latin-1 gives one character per byte, so different byte strings cannot end up as the same
    // text. The quotes make a stray blank visible, as in " 0" against "0".
    return QLatin1Char('"') + QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())) +
           QLatin1Char('"');
}

inline QString ChoiceText(const Choice& choice)
{
    // Without quotes, "(none)" stays distinct from a choice whose text is empty or reads the same.
    return choice.isNone() ? QStringLiteral("(none)") : Quoted(choice.text());
}

inline QString Flag(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// One line per field, "Group.Field=value".
inline QStringList Dump(const ParameterSet& m)
{
    // The order is fixed, so equal indexes mean the same field. A field missing from this list
    // goes unnoticed in a Dump comparison.
    return {
        "All.DialPrefix=" + Quoted(m.All.DialPrefix),
        "All.ModemName=" + Quoted(m.All.ModemName),
        "All.ModemNumber=" + Quoted(m.All.ModemNumber),
        "Sms.ServiceCentreNumber=" + Quoted(m.Sms.ServiceCentreNumber),
        "Sms.To=" + Quoted(m.Sms.To.str()),
        "Sms.Type=" + Quoted(m.Sms.Type),
        "Express.Dial=" + Quoted(m.Express.Dial),
        "Express.To=" + Quoted(m.Express.To),
        "Express.From=" + Quoted(m.Express.From),
        "Fax.Dial=" + Quoted(m.Fax.Dial),
        "EMail.Dial=" + Quoted(m.EMail.Dial),
        "EMail.To=" + Quoted(m.EMail.To),
        "EMail.From=" + Quoted(m.EMail.From),
        "EMail.PPPUser=" + Quoted(m.EMail.PPPUser),
        "EMail.PPPPassword=" + Quoted(m.EMail.PPPPassword),
        "EMail.SMTPMailserver=" + Quoted(m.EMail.SMTPMailserver),
        "EMail.PbS=" + Flag(m.EMail.PbS),
        "Pop3.Dial=" + Quoted(m.Pop3.Dial),
        "Pop3.PPPUser=" + Quoted(m.Pop3.PPPUser),
        "Pop3.PPPPassword=" + Quoted(m.Pop3.PPPPassword),
        "Pop3.Username=" + Quoted(m.Pop3.Username),
        "Pop3.Password=" + Quoted(m.Pop3.Password),
        "Pop3.POP3Mailserver=" + Quoted(m.Pop3.POP3Mailserver),
        "Pop3.NoDeleteMsg=" + Flag(m.Pop3.NoDeleteMsg),
        "TransMode.Enabled=" + Flag(m.TransMode.Enabled),
        "TransMode.Com=" + ChoiceText(m.TransMode.Com),
        "TransMode.Baudrate=" + ChoiceText(m.TransMode.Baudrate),
        "TransMode.DataBits=" + ChoiceText(m.TransMode.DataBits),
        "TransMode.Parity=" + ChoiceText(m.TransMode.Parity),
        "TransMode.StopBits=" + ChoiceText(m.TransMode.StopBits),
        "TransMode.Handshake=" + ChoiceText(m.TransMode.Handshake),
        "TransMode.Keep=" + Quoted(m.TransMode.Keep),
        "TransMode.Password=" + Quoted(m.TransMode.Password),
        "Misc.Verbose=" + Flag(m.Misc.Verbose),
        "Misc.Speaker=" + ChoiceText(m.Misc.Speaker),
        "Misc.MSN=" + Quoted(m.Misc.MSN),
        "Misc.Answer=" + Flag(m.Misc.Answer),
        "Misc.Redial=" + ChoiceText(m.Misc.Redial),
        "Misc.RedialDelay=" + ChoiceText(m.Misc.RedialDelay),
        "Misc.DialPulse=" + Flag(m.Misc.DialPulse),
        "Misc.WaitForDialTone=" + Flag(m.Misc.WaitForDialTone),
    };
}

} // namespace mero::test
