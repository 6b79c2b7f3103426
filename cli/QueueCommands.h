#pragma once

// "merocli queue ...": jobs for the gateway's queue, added, shown, listed,
// cancelled and put back by hand, with no modem and whether merod runs or not.

#include <QStringList>

#include <optional>

namespace mero::cli {

// Runs the call when its command is "queue" (after -j / --json, if given)
// and returns its exit status; nothing for any other command.
std::optional<int> RunQueueCommand(const QStringList& arguments);

} // namespace mero::cli
