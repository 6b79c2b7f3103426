/*
 * Edits the serial link and line settings in a modal style: the constructor builds the controls
 * and shows the caller's values, and just "OK" writes them back. Combo box items carry the stored
 * value as item data, so the captions play no part in reading or writing. Device paths are kept
 * for every port in a working copy, m_devices, while one field shows the path of the selected
 * port. PortComboChange() and DeviceComboChange() keep that field and the copy in step through
 * m_shownPort.
 */
#include "SerialSettingsDialog.h"

#include "SerialDevices.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Selects the item whose data is value; none when no item has it, so that a
// value the dialog cannot show is kept rather than replaced on "OK".
void SelectByData(QComboBox* combo, int value)
{
    // findData() gives -1 for an unknown value, and the write methods read index -1 as "leave the
    // setting alone".
    combo->setCurrentIndex(combo->findData(value));
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A character other than a blank exists here, so the second search cannot fail. For "
    // /dev/ttyS0 " the first is at 2 and the last at 11, which gives 11 - 2 + 1 = 10 characters.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// link and line are held by reference and must outlive the dialog. The devices are copied, so
// paths typed before "Cancel" are lost with the dialog.
TSerialFrm::TSerialFrm(mero::LinkSettings& link, mero::LineSettings& line, QWidget* parent)
    : QDialog(parent), m_link(link), m_line(line), m_devices(link.devices)
{
    setWindowTitle("Communication Settings");
    buildControls();
    showSettings();
    connect(m_okButton, &QPushButton::clicked, this, &TSerialFrm::OKButtonClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TSerialFrm::buildControls()
{
    auto* form = new QFormLayout;

    m_portCombo = new QComboBox(this);
    // Row and stored port number are both i, counted from 0 (COM 1 is 0); PortComboChange() relies
    // on this when it uses the row as an index into the devices.
    for (int i = 0; i < mero::kPortCount; ++i)
        m_portCombo->addItem(QString("COM %1").arg(i + 1), i);
    form->addRow("&Port", m_portCombo);

    m_baudRateCombo = new QComboBox(this);
    // The item data is the position in the rate table, not the rate: the link settings store the
    // position, and writeLineSettings() turns it into bits per second.
    for (int i = 0; i < mero::kBaudRateCount; ++i)
        m_baudRateCombo->addItem(QString::number(mero::BaudRateBits(i)), i);
    form->addRow("&Baud rate", m_baudRateCombo);

    m_dataBitsCombo = new QComboBox(this);
    for (int bits = 5; bits <= 8; ++bits)
        m_dataBitsCombo->addItem(QString::number(bits), bits);
    form->addRow("&Data bits", m_dataBitsCombo);

    m_stopBitsCombo = new QComboBox(this);
    m_stopBitsCombo->addItem("1", int(mero::StopBits::One));
    m_stopBitsCombo->addItem("1.5", int(mero::StopBits::OneAndHalf));
    m_stopBitsCombo->addItem("2", int(mero::StopBits::Two));
    form->addRow("&Stop bits", m_stopBitsCombo);

    m_parityCombo = new QComboBox(this);
    m_parityCombo->addItem("None", int(mero::Parity::None));
    m_parityCombo->addItem("Odd", int(mero::Parity::Odd));
    m_parityCombo->addItem("Even", int(mero::Parity::Even));
    m_parityCombo->addItem("Mark", int(mero::Parity::Mark));
    m_parityCombo->addItem("Space", int(mero::Parity::Space));
    form->addRow("Pa&rity", m_parityCombo);

    m_flowControlCombo = new QComboBox(this);
    m_flowControlCombo->addItems({"None", "Hardware (RTS/CTS)", "Software (XON/XOFF)"});
    m_flowControlCombo->setCurrentIndex(1);
    m_flowControlCombo->setToolTip("The port is always opened with RTS/CTS handshake.");
    form->addRow("&Flow control", m_flowControlCombo);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    // The device controls are created only under this condition, so every use of them elsewhere
    // has to stand behind the same test.
    if (kBindsDevices) {
        buildDeviceControls();
        form->addRow("De&vice", m_deviceCombo);
        form->addRow(QString(), m_deviceInfo);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    m_okButton->setDefault(true);
    layout->addWidget(buttons);
}

// The devices the system reports are offered; any path can be typed by hand
// (a device under /dev/serial/by-id, a pseudo-terminal).
void TSerialFrm::buildDeviceControls()
{
    m_deviceCombo = new QComboBox(this);
    m_deviceCombo->setEditable(true);
    // Typed paths do not join the list, so findText() in DeviceComboChange() finds only devices
    // the system reported.
    m_deviceCombo->setInsertPolicy(QComboBox::NoInsert);
    m_deviceCombo->setMinimumContentsLength(28);
    for (const mero::SerialDeviceInfo& device : mero::ListSerialDevices()) {
        m_deviceCombo->addItem(QString::fromStdString(device.path));
        m_deviceCombo->setItemData(m_deviceCombo->count() - 1, QString::fromStdString(device.description),
                                   Qt::ToolTipRole);
    }
    m_deviceInfo = new QLabel(this);
    // Connected after the list is filled: the first item added also changes the edit text, which
    // would otherwise be taken for a typed path.
    connect(m_deviceCombo, &QComboBox::editTextChanged, this, &TSerialFrm::DeviceComboChange);
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, &TSerialFrm::PortComboChange);
}

void TSerialFrm::showSettings()
{
    SelectByData(m_portCombo, m_link.port);
    SelectByData(m_baudRateCombo, m_link.baudRate);
    SelectByData(m_dataBitsCombo, m_line.dataBits);
    SelectByData(m_stopBitsCombo, int(m_line.stopBits));
    SelectByData(m_parityCombo, int(m_line.parity));
    // Called directly because the signal may not come: the port box already stands on row 0 after
    // filling, so selecting port 0 changes nothing and would leave the device field without its
    // path.
    if (kBindsDevices)
        PortComboChange(m_portCombo->currentIndex());
}

void TSerialFrm::PortComboChange(int index)
{
    // Must be set before the text changes. setEditText() runs DeviceComboChange() at once, which
    // stores the text under m_shownPort; with the old number still there, the new port's path
    // would overwrite that of the port just left. At -1 nothing is stored when the field is
    // emptied.
    m_shownPort = index;
    m_deviceCombo->setEnabled(index >= 0);
    m_deviceCombo->setEditText(index >= 0 ? QString::fromStdString(m_devices[std::size_t(index)])
                                          : QString());
}

void TSerialFrm::DeviceComboChange(const QString& text)
{
    // Stored as typed, blanks included; trimming waits for "OK", so that the text does not change
    // under the user's hands.
    if (m_shownPort >= 0)
        m_devices[std::size_t(m_shownPort)] = text.toStdString();
    const int known = m_deviceCombo->findText(text);
    m_deviceInfo->setText(known >= 0 ? m_deviceCombo->itemData(known, Qt::ToolTipRole).toString()
                                     : QString());
}

void TSerialFrm::OKButtonClick()
{
    // Both groups are written before accept(), so whoever reacts to the dialog's closing finds the
    // new values.
    writeLinkSettings();
    writeLineSettings();
    accept();
}

void TSerialFrm::writeLinkSettings()
{
    if (m_portCombo->currentIndex() >= 0)
        m_link.port = m_portCombo->currentData().toInt();
    if (m_baudRateCombo->currentIndex() >= 0)
        m_link.baudRate = m_baudRateCombo->currentData().toInt();
    if (!kBindsDevices)
        return;
    // A binding cleared by hand falls back to the port number's usual device.
    const auto defaults = mero::LinkSettings::DefaultDevices();
    // All ports are written, not just the selected one, since the user may have edited several by
    // switching between them. A path of nothing but blanks counts as cleared.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const std::string device = Trimmed(m_devices[i]);
        m_link.devices[i] = device.empty() ? defaults[i] : device;
    }
}

void TSerialFrm::writeLineSettings()
{
    // The line takes its rate from the same box as the link, so the two agree after a choice; with
    // no row selected both keep their old values.
    if (m_baudRateCombo->currentIndex() >= 0)
        m_line.baudRate = mero::BaudRateBits(m_baudRateCombo->currentData().toInt());
    if (m_dataBitsCombo->currentIndex() >= 0)
        m_line.dataBits = m_dataBitsCombo->currentData().toInt();
    // The casts here and for the parity undo the int() conversions made when the items were added,
    // so each number is one of the enumerators listed there.
    if (m_stopBitsCombo->currentIndex() >= 0)
        m_line.stopBits = mero::StopBits(m_stopBitsCombo->currentData().toInt());
    if (m_parityCombo->currentIndex() >= 0)
        m_line.parity = mero::Parity(m_parityCombo->currentData().toInt());
}
