#pragma once

// What an operation shows of itself while its waits last. The waits of one
// operation add up (a message of 1,000 lines waits 1,000 times); once they
// have lasted busyAfter the window shows the busy cursor, once they have
// lasted progressAfter a modal box says what the operation is doing, with
// "Abbrechen", which asks the link to stop. The box stays up from then on
// until the operation ends, so the many waits of a long message do not open
// and close it again and again; a wait with little time left does not bring
// it up at all, so a short operation never shows it.

#include <string>

namespace mero {

// What the operation under way is doing: its name, and where it stands
// ("line 3 of 12"); step and steps, when known, fill a bar.
struct Activity
{
    std::string title;
    std::string what;
    int step = 0;
    int steps = 0;
};

// The bounds, in milliseconds of waiting.
struct WaitLimits
{
    int busyAfter = 300;
    int progressAfter = 3000;
    // A wait that has less than this left when progressAfter is reached does
    // not bring the box up: it would only flash.
    int progressLead = 500;
    // While the box shows, the waits give it a turn this often (and when
    // what it says changes).
    int serviceInterval = 50;
    // A step that only moves on ("line 52 of 1000" after "line 51 of 1000")
    // is shown at most this often, so that a long message does not lay out
    // and paint the box for every line; a new activity and the last step are
    // shown at once.
    int stepInterval = 1000;
};

// What the link needs of the window for it. The window implements it; tests
// fake it.
class WaitProgressHost
{
public:
    virtual ~WaitProgressHost() = default;
    // The busy cursor on (the operation's waits have lasted busyAfter) or
    // off again (the operation has ended).
    virtual void setBusy(bool busy) = 0;
    // The modal box with what the operation does and "Abbrechen"; called
    // again whenever that changes. An empty activity's what is the command
    // of the exchange under way, as the link passes it.
    virtual void showProgress(const Activity& activity) = 0;
    // Called every serviceInterval of a wait while the box shows: the box
    // paints and takes its input ("Abbrechen"); no other handler of the
    // window runs.
    virtual void serviceProgress() = 0;
    // The operation has ended, however: the box goes.
    virtual void hideProgress() = 0;
};

} // namespace mero
