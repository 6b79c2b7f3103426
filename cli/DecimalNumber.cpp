/*
 * Reads a decimal number within bounds from text, and words the refusal that goes with a text that
 * is not one.
 */
#include "DecimalNumber.h"

#include <QRegularExpression>

namespace mero::cli {

std::optional<int> DecimalNumber(const QString& text, int low, int high)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool ok = digits.match(text).hasMatch();
    // Digits too many for 64 bits clear ok, so they are refused, not wrapped.
    const qlonglong value = ok ? text.toLongLong(&ok) : 0;
    if (!ok || value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

std::string NotANumberFrom(const std::string& what, const QString& text, int low, int high)
{
    return what + " \"" + text.toStdString() + "\" is not a number from " + std::to_string(low) + " to " +
           std::to_string(high);
}

} // namespace mero::cli
