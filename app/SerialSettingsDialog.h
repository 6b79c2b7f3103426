#pragma once

// The modal dialog "Communication Settings": port number, speed and line
// format, and on systems without COM names the device bound to each port
// number. "OK" writes every choice into the settings it was given; "Cancel"
// leaves them as they were.

#include "LinkSettings.h"
#include "LinkTypes.h"
#include "SerialPort.h"

#include <QDialog>

#include <array>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

class TSerialFrm : public QDialog
{
public:
    // Whether port numbers are bound to device paths (there are no COM names).
#if defined(Q_OS_WIN)
    static constexpr bool kBindsDevices = false;
#else
    static constexpr bool kBindsDevices = true;
#endif

    explicit TSerialFrm(mero::LinkSettings& link, mero::LineSettings& line, QWidget* parent = nullptr);

    // Writes port, speed, device bindings and line format, then closes.
    void OKButtonClick();

    QComboBox* PortCombo() const
    {
        return m_portCombo;
    }
    QComboBox* BaudRateCombo() const
    {
        return m_baudRateCombo;
    }
    QComboBox* DataBitsCombo() const
    {
        return m_dataBitsCombo;
    }
    QComboBox* StopBitsCombo() const
    {
        return m_stopBitsCombo;
    }
    QComboBox* ParityCombo() const
    {
        return m_parityCombo;
    }
    // Offered as on any serial port, but the link sets RTS/CTS handshake itself
    // whenever it opens the port, so the choice ends with the dialog.
    QComboBox* FlowControlCombo() const
    {
        return m_flowControlCombo;
    }
    // The device bound to the chosen port number; nullptr without bindings.
    QComboBox* DeviceCombo() const
    {
        return m_deviceCombo;
    }
    // What the system reports about that device (description, maker).
    QLabel* DeviceInfo() const
    {
        return m_deviceInfo;
    }
    QPushButton* OKButton() const
    {
        return m_okButton;
    }
    QPushButton* CancelButton() const
    {
        return m_cancelButton;
    }

private:
    void buildControls();
    void buildDeviceControls();
    void showSettings();
    void PortComboChange(int index);
    void DeviceComboChange(const QString& text);
    void writeLinkSettings();
    void writeLineSettings();

    mero::LinkSettings& m_link;
    mero::LineSettings& m_line;
    // Bindings as edited in the dialog, for every port number.
    std::array<std::string, mero::kPortCount> m_devices;
    int m_shownPort = -1;

    QComboBox* m_portCombo = nullptr;
    QComboBox* m_baudRateCombo = nullptr;
    QComboBox* m_dataBitsCombo = nullptr;
    QComboBox* m_stopBitsCombo = nullptr;
    QComboBox* m_parityCombo = nullptr;
    QComboBox* m_flowControlCombo = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    QLabel* m_deviceInfo = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
