#include "startform.h"

#include "common/settings.h"
#include "mainform.h"
#include "common/twips.h"
#include "windowparts.h"
#include "widgets/windowhelpers.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include <future>
#include <utility>

namespace mirla::mainwindow {
namespace {

using parts::px;

const QString kIconFile = QStringLiteral(":/mirla/mirla.png");
const QString kSplashFile = QStringLiteral(":/mirla/splash.png");

struct Pictures {
    QImage icon, splash;
};

std::future<Pictures>& picturesAhead()
{
    static std::future<Pictures> ahead;
    return ahead;
}

// The picture read ahead when there is one (the pictures read ahead are taken
// once), else decoded now.
QImage picture(QImage Pictures::*which, const QString& file)
{
    static Pictures ready;
    if (std::future<Pictures>& ahead = picturesAhead(); ahead.valid())
        ready = ahead.get();
    QImage found = std::exchange(ready.*which, QImage());
    return found.isNull() ? QImage(file) : found;
}

} // namespace

QString VersionText() { return QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion); }

void ReadPicturesAhead()
{
    InitMainWindowPictures();
    try {
        picturesAhead() = std::async(std::launch::async, [] {
            return Pictures{QImage(kIconFile), QImage(kSplashFile)};
        });
    } catch (...) {
        // No thread: each picture is decoded when asked for.
    }
}

QIcon ProgramIcon() { return QIcon(QPixmap::fromImage(picture(&Pictures::icon, kIconFile))); }

// It takes no input: the window system passes clicks through and gives it no
// focus. It is not disabled, since a disabled window paints its picture
// greyed (and greys it again on every paint).
Start_form::Start_form()
    : QWidget(nullptr,
              Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                  Qt::WindowDoesNotAcceptFocus)
{
    InitMainWindowPictures();
    setObjectName(QStringLiteral("Start_form"));
    basCommon::SetFormIcon(this);
    Settings().StartingFlag = 1;
    setFixedSize(px(4800), px(3000));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setGeometry(0, 0, width(), height());
    Image1_->setScaledContents(true);
    Image1_->setPixmap(QPixmap::fromImage(picture(&Pictures::splash, kSplashFile)));

    auto* back = new QWidget(this);
    back->setObjectName(QStringLiteral("picVersionback"));
    back->setGeometry(px(1950), px(1050), px(2025), px(255));
    back->setAutoFillBackground(true);
    lblVersion_ = new QLabel(back);
    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    lblVersion_->setGeometry(0, 0, back->width(), back->height());
    lblVersion_->setAlignment(Qt::AlignCenter);
    QFont f = lblVersion_->font();
    f.setBold(true);
    f.setPointSizeF(8.25);
    lblVersion_->setFont(f);
    lblVersion_->setText(VersionText());

    prbStartprogress_ = new QProgressBar(this);
    prbStartprogress_->setObjectName(QStringLiteral("prbStartprogress"));
    prbStartprogress_->setGeometry(px(60), px(2760), px(4695), px(135));
    prbStartprogress_->setRange(0, 100);
    prbStartprogress_->setTextVisible(false);

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

void Start_form::setProgress(double percent)
{
    const int v = percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent);
    if (!lastPaint_.isValid() || lastPaint_.elapsed() >= 100) {
        prbStartprogress_->setValue(v);
        lastPaint_.start();
        return;
    }
    // Too soon: the new value is painted with the next paint.
    prbStartprogress_->setUpdatesEnabled(false);
    prbStartprogress_->setValue(v);
    prbStartprogress_->setUpdatesEnabled(true);
}

} // namespace mirla::mainwindow
