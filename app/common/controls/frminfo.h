// The about box: the program's picture and version, the maker's
// description, links to the support mail and web pages, and the support
// telephone number, which a click (left button pressed and
// released over it) dials through the main window's number
// box. OK (cmdOK, also Escape) closes it.
//
// Thread: user-interface thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class URLLink;

class frmInfo : public QDialog {
    Q_OBJECT
public:
    // owner: the main window, over which the box is centred.
    explicit frmInfo(QWidget* owner = nullptr);

    // What a click on lblPhoneLink does: the number, digits only, into the
    // main window's number box, then dialled.
    void DialSupport();

    // The support number as it is dialled.
    static QString SupportDigits();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_picture;
    QLabel* m_version;
    QLabel* m_description;
    URLLink* m_web;
    URLLink* m_mail;
    QLabel* m_phone;
    QPushButton* m_ok;
    // The left button went down on lblPhoneLink and is not yet released.
    bool m_phonePressed = false;
};
