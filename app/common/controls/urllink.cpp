/*
 * Makes a label into a link: a left press on it runs Activate, which lets GoToURL handlers cancel
 * or change the address. It then opens the address with the process-wide opener, or else the
 * desktop, under a busy pointer, and reports a thrown exception in a message box. Properties go to
 * and from a variant map.
 */
#include "urllink.h"

#include "makerinfo.h"

#include "common/prompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include <exception>
#include <system_error>

namespace {

const char* const kDefaultText = "QUARN Home Page";

URLLink::Opener& CurrentOpener()
{
    // Shared by every link; when it is empty, the desktop opens the address.
    static URLLink::Opener opener;
    return opener;
}

bool DesktopOpen(const QString& url) { return QDesktopServices::openUrl(URLLink::DesktopUrl(url)); }

// Restores the normal pointer however the opening ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

URLLink::URLLink(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
{
    m_label->setObjectName(QStringLiteral("lblURL"));
    QFont f = m_label->font();
    f.setUnderline(true);
    m_label->setFont(f);
    m_label->setForegroundRole(QPalette::Highlight);
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->installEventFilter(this);
    m_url = makerinfo::WebAddress();
    SetText(QString::fromLatin1(kDefaultText));
    ApplyToolTip();
}

QString URLLink::Text() const { return m_label->text(); }

void URLLink::SetText(const QString& text)
{
    m_label->setText(text);
    const QFontMetrics fm(m_label->font());
    // An empty caption is measured as one space, so the label keeps a line's height.
    const QSize size = fm.size(Qt::TextSingleLine, text.isEmpty() ? QStringLiteral(" ") : text);
    m_label->setGeometry(0, 0, size.width(), size.height());
    // The link only grows to fit; a larger size set by its form stays.
    if (width() < size.width() || height() < size.height())
        resize(qMax(width(), size.width()), qMax(height(), size.height()));
}

void URLLink::SetURL(const QString& url)
{
    m_url = url;
    ApplyToolTip();
}

void URLLink::SetShowToolTip(bool show)
{
    m_showToolTip = show;
    ApplyToolTip();
}

void URLLink::ApplyToolTip() { m_label->setToolTip(m_showToolTip ? m_url : QString()); }

QVariantMap URLLink::SaveProperties() const
{
    QVariantMap bag;
    bag.insert(QStringLiteral("Text"), Text());
    bag.insert(QStringLiteral("URL"), m_url);
    bag.insert(QStringLiteral("ShowToolTip"), m_showToolTip);
    return bag;
}

void URLLink::LoadProperties(const QVariantMap& bag)
{
    const QVariant text = bag.value(QStringLiteral("Text"), QString::fromLatin1(kDefaultText));
    const QVariant url = bag.value(QStringLiteral("URL"), makerinfo::WebAddress());
    const QVariant tip = bag.value(QStringLiteral("ShowToolTip"), true);
    // One unfitting value resets all three properties; ShowToolTip takes a bool or anything
    // convertible to int, and a missing key takes its default.
    const bool ok = text.canConvert<QString>() && url.canConvert<QString>() &&
        (tip.typeId() == QMetaType::Bool || tip.canConvert<int>());
    if (ok) {
        SetText(text.toString());
        SetURL(url.toString());
        SetShowToolTip(tip.toBool());
    } else {
        SetText(QString::fromLatin1(kDefaultText));
        SetURL(makerinfo::WebAddress());
        SetShowToolTip(true);
    }
}

QUrl URLLink::DesktopUrl(const QString& text)
{
    // A document name must stay a document: guessing an address from
    // "Handbuch.pdf" would make it "http://handbuch.pdf".
    if (!text.isEmpty()) {
        // A relative name is resolved against the current folder.
        const QFileInfo file(text);
        if (file.exists())
            return QUrl::fromLocalFile(file.absoluteFilePath());
    }
    return QUrl::fromUserInput(text);
}

void URLLink::SetOpener(Opener opener) { CurrentOpener() = std::move(opener); }

void URLLink::Activate()
{
    bool cancel = false;
    // A copy: a handler's replacement changes only this opening, not m_url.
    QString url = m_url;
    emit GoToURL(cancel, url);
    if (cancel)
        return;
    try {
        // Its destructor runs during unwinding, before the catch, so the message box shows with
        // the normal pointer.
        BusyCursor busy;
        if (CurrentOpener())
            CurrentOpener()(url);
        else
            DesktopOpen(url);
    } catch (const std::exception& e) {
        const auto* sys = dynamic_cast<const std::system_error*>(&e);
        // Only std::system_error carries a number; other exceptions report 0.
        const int number = sys ? sys->code().value() : 0;
        mirla::prompt().message(QStringLiteral("Unable to load '") + url + QStringLiteral("' : ") +
                                    QString::fromLocal8Bit(e.what()) + QStringLiteral(" (Error ") +
                                    QString::number(number) + QLatin1Char(')'),
                                mirla::PromptButtons::Ok, mirla::PromptIcon::Critical, {}, this);
    }
}

bool URLLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label && event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Activate();
        // Every press is swallowed, so a right or middle press reaches neither the label nor its
        // parent.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
