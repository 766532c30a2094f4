// The hidden helper window the main window loads at start-up. Mouse moves
// over it carry the tray icon's messages (their X coordinate is the message
// number), mouse moves over txtTAPIHAndler run the TAPI message pump, and
// DDE_text is the text box the event actions hold their DDE conversations
// through. txtDinfoDDE is kept for the directory-CD link.
//
// Thread: user-interface thread.
#pragma once

#include <QWidget>

class QLineEdit;

class Tray_notify_frm : public QWidget {
    Q_OBJECT
public:
    explicit Tray_notify_frm(QWidget* parent = nullptr);

    QLineEdit* DDE_text() const { return m_dde; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_dde;
    QLineEdit* m_dinfo;
    QLineEdit* m_tapi;
};
