/*
 * Builds the about dialog in code and places its widgets in a vertical layout: a picture label
 * with the version text in its own layout, a description, two link widgets, a phone label and an
 * OK button. It then fixes the size and centres the dialog over the owner. The dialog's event
 * filter watches the phone label and turns a completed left click into DialSupport. DialSupport
 * gets the number from SupportDigits and hands it to the optional main-window and call-handling
 * services.
 */
#include "frminfo.h"

#include "makerinfo.h"
#include "common/twips.h"
#include "widgets/windowhelpers.h"
#include "urllink.h"

#include "common/language.h"
#include "common/services.h"
#include "common/settings.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using mirla::twips::toPixels;

frmInfo::frmInfo(QWidget* owner)
    : QDialog(owner),
      m_picture(new QLabel(this)),
      m_version(new QLabel(m_picture)),
      m_description(new QLabel(this)),
      m_web(new URLLink(this)),
      m_mail(new URLLink(this)),
      m_phone(new QLabel(this)),
      m_ok(new QPushButton(this))
{
    setObjectName(QStringLiteral("frmInfo"));
    basCommon::SetFormIcon(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    m_picture->setObjectName(QStringLiteral("Picture1"));
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_description->setObjectName(QStringLiteral("lblDescription"));
    m_web->setObjectName(QStringLiteral("urlLinkWeb"));
    m_mail->setObjectName(QStringLiteral("urlLinkMail"));
    m_phone->setObjectName(QStringLiteral("lblPhoneLink"));
    m_ok->setObjectName(QStringLiteral("cmdOK"));

    QString mainCaption;
    // The caption comes from the main-window service when present, else from the owner's window
    // title. Failing both it stays empty, so the title is just " - Info".
    if (mirla::MainWindowServices* main = mirla::Services().mainWindow)
        mainCaption = main->caption();
    else if (owner)
        mainCaption = owner->window()->windowTitle();
    setWindowTitle(mainCaption + QStringLiteral(" - Info"));

    m_version->setText(QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion));
    m_version->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont bold = m_version->font();
    bold.setBold(true);
    m_version->setFont(bold);

    // The program's picture: its icon, large.
    const QIcon icon = QApplication::windowIcon();
    m_picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_picture->setMinimumHeight(toPixels(1800));
    // A null application icon leaves the picture empty, but the label still keeps its minimum
    // height of 1800 twips.
    if (!icon.isNull())
        m_picture->setPixmap(icon.pixmap(toPixels(1200), toPixels(1200)));
    // The stretch in the label's own layout pushes the version text to the bottom of the picture
    // area.
    auto* pictureLayout = new QVBoxLayout(m_picture);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->addStretch(1);
    pictureLayout->addWidget(m_version);

    m_description->setText(modLanguage::GetLangString(3520));
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);

    // urlLinkWeb keeps its own text and the maker's web address.
    m_mail->SetText(QStringLiteral("Support E-Mail: ") + makerinfo::SupportMail());
    m_mail->SetURL(QStringLiteral("mailto:") + makerinfo::SupportMail());

    m_phone->setText(QStringLiteral("Support Tel.: ") + makerinfo::SupportPhone());
    QFont underlined = m_phone->font();
    underlined.setUnderline(true);
    m_phone->setFont(underlined);
    m_phone->setForegroundRole(QPalette::Highlight);
    m_phone->setCursor(Qt::PointingHandCursor);
    m_phone->installEventFilter(this);

    m_ok->setText(QStringLiteral("&OK"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture);
    layout->addWidget(m_description);
    layout->addWidget(m_web, 0, Qt::AlignHCenter);
    layout->addWidget(m_mail, 0, Qt::AlignHCenter);
    layout->addWidget(m_phone, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    // Each link widget is held at least as large as its inner label.
    m_web->setMinimumSize(m_web->Label()->size());
    m_mail->setMinimumSize(m_mail->Label()->size());

    setFixedSize(toPixels(4695), toPixels(4245));
    // Without an owner the dialog keeps its default position.
    if (owner) {
        const QRect o = owner->window()->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
}

QString frmInfo::SupportDigits()
{
    QString digits;
    // Everything but digits is dropped, so spaces and dashes never reach the dialler; for example
    // "0 12-3" gives "0123".
    for (const QChar c : makerinfo::SupportPhone()) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

void frmInfo::DialSupport()
{
    const QString number = SupportDigits();
    // Each service is optional: the number box is filled before dialling, and either step is
    // skipped when its service is absent.
    if (mirla::MainWindowServices* main = mirla::Services().mainWindow)
        main->setNumberText(number);
    if (mirla::CallHandlingServices* calls = mirla::Services().callHandling)
        calls->dial(number);
}

bool frmInfo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_phone)
        return QDialog::eventFilter(watched, event);
    // Dial on a click only: the left button released over the label, as a
    // button does. A press alone, another button, or sliding off before the
    // release places no call.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Returning false for other buttons lets the label handle them as usual. For the left
        // button a double click counts as a press, and returning true stops further handling.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        m_phonePressed = true;
        return true;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The release position is in label coordinates, so a release outside the label's rectangle
        // clears the press without dialling.
        const bool click = m_phonePressed && m_phone->rect().contains(mouse->position().toPoint());
        m_phonePressed = false;
        if (click)
            DialSupport();
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
