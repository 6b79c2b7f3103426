/*
 * Discards keyboard and pointer input that piled up while the console was busy. Events already
 * posted inside the toolkit are removed from its queue; those still in the X11 connection are
 * dropped by a native filter until a numbered marker, sent through the server, has come back.
 * Separately, an application-wide event filter limits input to one box while one is set. Off X11
 * there is no native part, and the rest works without it.
 */
#include "WaitInput.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Both the purge of posted events and the event filter use this list, so a type added here affects
// both. Plain pointer movement is not in it and passes.
constexpr QEvent::Type kInputTypes[] = {
    QEvent::KeyPress,
    QEvent::KeyRelease,
    QEvent::ShortcutOverride,
    QEvent::Shortcut,
    QEvent::MouseButtonPress,
    QEvent::MouseButtonRelease,
    QEvent::MouseButtonDblClick,
    QEvent::Wheel,
    QEvent::TouchBegin,
    QEvent::TouchUpdate,
    QEvent::TouchEnd,
    QEvent::TouchCancel,
    QEvent::TabletPress,
    QEvent::TabletRelease,
    QEvent::ContextMenu,
    QEvent::InputMethod,
};

} // namespace

bool IsUserInput(int eventType)
{
    for (const QEvent::Type type : kInputTypes) {
        if (eventType == type)
            return true;
    }
    return false;
}

// The X11 side: markers through the server, and the key and button events
// before the last one dropped as the toolkit reads them.
class WaitInputGate::NativeMarker : public QAbstractNativeEventFilter
{
public:
    // Null where the console does not run on X11.
    static std::unique_ptr<NativeMarker> Create()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return nullptr;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return nullptr;
        static const char kAtomName[] = "_MERO_INPUT_MARKER";
        // This waits for the server's answer. The reply is allocated with malloc and belongs to
        // the caller, hence the calls to free below.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kAtomName - 1, kAtomName), nullptr);
        if (!atom)
            return nullptr;
        // Pointer (and, with some servers, key) events come through the input
        // extension, as generic events that carry its opcode.
        static const char kInput[] = "XInputExtension";
        xcb_query_extension_reply_t* input = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kInput - 1, kInput), nullptr);
        // Opcode 0 stands for a missing extension; the filter then lets generic events through.
        auto marker = std::unique_ptr<NativeMarker>(
            new NativeMarker(connection, atom->atom, input && input->present ? input->major_opcode : 0));
        std::free(atom);
        std::free(input);
        // The application keeps only a plain pointer, so the destructor has to take the filter out
        // again.
        QCoreApplication::instance()->installNativeEventFilter(marker.get());
        return marker;
    }

    ~NativeMarker() override
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    void mark(xcb_window_t window)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_atom;
        // From here until this number returns, the filter drops input. With markers 1 and 2 under
        // way, the return of 1 is not enough; dropping goes on until 2 arrives.
        event.data.data32[0] = ++m_sent;
        // No event mask: the server hands it to the window's owner, the console.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // Without the flush the marker could stay in the output buffer, and fresh input would be
        // dropped meanwhile.
        xcb_flush(m_connection);
    }

    void admit(xcb_window_t box) { m_box = box; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events made with a send request, as the markers are: 0xA1 becomes
        // 0x21, the client message code.
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_CLIENT_MESSAGE) {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client->type != m_atom || client->format != 32)
                return false;
            m_seen = client->data.data32[0];
            // Returning true keeps the marker from the toolkit, which has no use for it.
            return true;
        }
        // No marker is outstanding, so everything passes.
        if (m_seen == m_sent)
            return false;
        xcb_window_t target = 0;
        switch (kind) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            target = reinterpret_cast<const xcb_key_press_event_t*>(event)->event;
            break;
        case XCB_GE_GENERIC: {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (m_input == 0 || generic->extension != m_input || !IsDeviceInput(generic->event_type))
                return false;
            // Every device event of the extension names its window at byte 24.
            std::memcpy(&target, reinterpret_cast<const char*>(event) + 24, sizeof target);
            break;
        }
        default:
            return false;
        }
        // True drops the event. Without a box all input ahead of the marker goes; with one, its
        // own input is kept.
        return m_box == 0 || target != m_box;
    }

private:
    NativeMarker(xcb_connection_t* connection, xcb_atom_t atom, std::uint8_t input)
        : m_connection(connection), m_atom(atom), m_input(input)
    {
    }

    // Key press and release, button press and release, touch begin, update
    // and end, as the input extension numbers them.
    static bool IsDeviceInput(std::uint16_t type)
    {
        return (type >= 2 && type <= 5) || (type >= 18 && type <= 20);
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_atom;
    std::uint8_t m_input;
    std::uint32_t m_sent = 0;
    std::uint32_t m_seen = 0;
    xcb_window_t m_box = 0;
};

WaitInputGate::WaitInputGate() : m_native(NativeMarker::Create())
{
    // Installed on the application, the filter sees events before the objects they are meant for.
    QCoreApplication::instance()->installEventFilter(this);
}

WaitInputGate::~WaitInputGate()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void WaitInputGate::dropQueuedInput()
{
    // A null receiver means the events of all objects, not just those of the window.
    for (const QEvent::Type type : kInputTypes)
        QCoreApplication::removePostedEvents(nullptr, type);
    // winId would create a native window where none exists yet, so the handle is tested first.
    if (m_native && m_window && m_window->windowHandle())
        m_native->mark(static_cast<xcb_window_t>(m_window->winId()));
}

void WaitInputGate::admitOnly(QWidget* box)
{
    m_admitted = box;
    // Kept apart from the pointer, which turns null by itself when the box is deleted. In that
    // case all input stays blocked until admitOnly is called with null.
    m_admitting = box != nullptr;
    // The native id is taken once, here. A box without a native window yet counts as 0, so the
    // native filter makes no exception for it.
    if (m_native)
        m_native->admit(box && box->windowHandle() ? static_cast<xcb_window_t>(box->winId()) : 0);
}

bool WaitInputGate::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_admitting || !IsUserInput(event->type()))
        return false;
    QWidget* box = m_admitted;
    if (!box)
        return true;
    if (watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The box and the widgets inside it receive their input; every other widget's is dropped.
        return widget != box && !box->isAncestorOf(widget);
    }
    // Input reaches the native window object before it is passed on to a widget, so the box's
    // window must be let through as well.
    if (auto* window = qobject_cast<QWindow*>(watched))
        return window != box->windowHandle();
    return true;
}
