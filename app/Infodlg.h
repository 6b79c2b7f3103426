#pragma once

// The About box: the entries of the version record that the program carries in
// its own executable file, one per line, and the copyright and version texts.
// It reads the record afresh every time it is shown.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

class TAboutBox : public QDialog
{
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The file whose version record is shown; the running program by default.
    void setProgramPath(const QString& path) { m_programPath = path; }
    const QString& programPath() const { return m_programPath; }

    // Runs whenever the dialog is shown.
    void FormShow();
    // Fills the list and the two labels from the version record; also bound to a
    // double click on Panel3.
    void Panel3DblClick();
    void OKButtonClick();

    QListWidget* About_ListBox() const { return m_aboutListBox; }
    QLabel* Copyright() const { return m_copyright; }
    QLabel* Version() const { return m_version; }
    QPushButton* OKButton() const { return m_okButton; }
    QWidget* Panel3() const { return m_panel3; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();

    QString m_programPath;
    QFrame* m_bevel = nullptr;
    QFrame* m_listFrame = nullptr;
    QListWidget* m_aboutListBox = nullptr;
    QLabel* m_copyright = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_okButton = nullptr;
    QWidget* m_panel3 = nullptr;
};
