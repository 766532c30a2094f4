/*
 * Builds the hidden helper window's three named text boxes and turns mouse moves into calls. A
 * move over the window hands its rounded X coordinate to TrayIconMessage, and a move over the TAPI
 * box runs the phone link's message pump when that service exists.
 */
#include "traynotifyfrm.h"

#include "traymodule.h"

#include "common/log.h"
#include "common/services.h"
#include "widgets/windowhelpers.h"

#include <QLineEdit>
#include <QMouseEvent>

Tray_notify_frm::Tray_notify_frm(QWidget* parent)
    : QWidget(parent), m_dde(new QLineEdit(this)), m_dinfo(new QLineEdit(this)), m_tapi(new QLineEdit(this))
{
    setObjectName(QStringLiteral("Tray_notify_frm"));
    setWindowTitle(QStringLiteral("E"));
    basCommon::SetFormIcon(this);
    m_dde->setObjectName(QStringLiteral("DDE_text"));
    m_dinfo->setObjectName(QStringLiteral("txtDinfoDDE"));
    m_dinfo->setText(QStringLiteral("txtDinfoDDE"));
    m_tapi->setObjectName(QStringLiteral("txtTAPIHAndler"));
    m_tapi->setText(QStringLiteral("txtTAPIHAndler"));
    m_dde->setGeometry(0, 0, 100, 20);
    m_dinfo->setGeometry(0, 24, 100, 20);
    m_tapi->setGeometry(0, 48, 100, 20);
    // Without tracking, moves arrive only while a button is held, and the messages carried by X
    // would be lost.
    setMouseTracking(true);
    m_tapi->setMouseTracking(true);
    m_tapi->installEventFilter(this);
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Tray_notify_frm Form_Load"));
}

void Tray_notify_frm::mouseMoveEvent(QMouseEvent* event)
{
    // X 513.4 rounds to 513, a left button down; any X other than 513 or 516 does nothing.
    ICON_TRAY_MODULE::TrayIconMessage(qRound(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

bool Tray_notify_frm::eventFilter(QObject* watched, QEvent* event)
{
    // The move is passed on after the pump runs, so the box still receives it.
    if (watched == m_tapi && event->type() == QEvent::MouseMove) {
        if (mirla::PhoneLinkServices* link = mirla::Services().phoneLink)
            link->tapiProcessMessages();
    }
    return QWidget::eventFilter(watched, event);
}
