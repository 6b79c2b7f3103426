#pragma once

// Input that arrives while the console waits for the modem. The waits block
// the event loop by design, so the toolkit keeps what the user pressed and
// clicked meanwhile and would hand it over once the wait is over: a second
// press of "Send" would send the message twice, keys typed would land in the
// memo. The gate drops that input instead, exactly what arrived up to the
// moment the window takes input again, and nothing that comes later:
//
// - on X11, where the events wait in the connection, by a marker: a client
//   message that the console sends to its own window through the X server.
//   The server orders it after every event it has queued for the console, so
//   key and button events that come before the marker are dropped as the
//   toolkit reads them, and those after it pass;
// - input posted to the widgets (by other threads, test tools) is taken out
//   of the queue of posted events.
//
// While a wait lets a modal box take its input (the progress box), input for
// anything but that box is dropped as well, so no handler of the window runs.
// Paint, timer and window events are never touched.

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

class WaitInputGate : public QObject
{
public:
    WaitInputGate();
    ~WaitInputGate() override;
    WaitInputGate(const WaitInputGate&) = delete;
    WaitInputGate& operator=(const WaitInputGate&) = delete;

    // The window whose native handle carries the markers.
    void setWindow(QWidget* window) { m_window = window; }

    // Drops the key presses and mouse clicks that have arrived and not yet
    // been handled, wherever they wait.
    void dropQueuedInput();

    // While a box is set, input for anything else is dropped as it is
    // delivered; null lets all input through again.
    void admitOnly(QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class NativeMarker;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_admitted;
    bool m_admitting = false;
    std::unique_ptr<NativeMarker> m_native;
};

// Whether an event is a key press or a mouse click (or what a keyboard or
// pointing device sends with them).
bool IsUserInput(int eventType);
