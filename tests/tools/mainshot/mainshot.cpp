// Screenshots of the main program's windows for review: each window is built
// in a known state, grabbed and saved as a PNG in the folder given as the
// first argument; the paths are printed. Run under xvfb-run (xcb) where it is
// installed, else offscreen.
#include "common/language.h"
#include "common/settings.h"
#include "common/twips.h"
#include "mainform.h"
#include "startform.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

using mirla::mainwindow::Main;

int failures = 0;

// A picture whose pixels are all alike shows nothing.
bool uniform(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

void save(QWidget* w, const QString& folder, const char* name)
{
    w->show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    const QImage image = w->grab().toImage();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (image.isNull() || image.width() < 50 || image.height() < 50 || uniform(image) || !image.save(path)) {
        std::fprintf(stderr, "mainshot: %s failed\n", name);
        ++failures;
        return;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
}

void prepare(Main& m, int showQuick)
{
    Settings().MSNAnzahl = 3;
    Settings().DialMSN = 1;
    m.setWindowTitle(QStringLiteral("Mirla"));
    m.ShowQuick = static_cast<std::int16_t>(showQuick);
    m.LoadToolbarImages();
    m.Me_Set_Language();
    m.My_width();
    m.Me_Set_Status();
    m.Init();
    m.resize(m.width(), mirla::twips::toPixels(4500));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    // The English texts, as the program shows them.
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    modLanguage::SetLanguage(9);

    {
        mirla::mainwindow::Start_form splash;
        splash.setProgress(40);
        save(&splash, folder, "splash");
        Settings().StartingFlag = 0;
    }
    {
        Main m;
        prepare(m, 0);
        m.lblStatus(QStringLiteral("Bereit"));
        save(&m, folder, "main-compact");
    }
    {
        Main m;
        prepare(m, 1);
        m.lblStatus(QStringLiteral("Bereit"));
        // Rows as the lists will show them, to check the columns.
        auto* list = m.findChild<QTreeWidget*>(QStringLiteral("lvListView"));
        for (const char* row : {"Anna Berg|0301234567", "Praxis Dr. Lindner|0897654321"})
            new QTreeWidgetItem(list, QString::fromUtf8(row).split(QLatin1Char('|')));
        save(&m, folder, "main-extended");
    }
    {
        Main m;
        prepare(m, 0);
        m.lblName(QStringLiteral("0301234567"), QString());
        m.lblOrt(QStringLiteral("Berlin"), QString());
        m.lblStatus(QStringLiteral("Anruf"));
        m.lblMSN(QStringLiteral("5551"));
        m.lblDauer(QStringLiteral("00:00:05"));
        m.setButtonVisible(QStringLiteral("DIAL"), false);
        m.setButtonVisible(QStringLiteral("ANSWER"), true);
        m.setButtonVisible(QStringLiteral("ANSWERAB"), false);
        save(&m, folder, "main-ringing");
    }
    return failures == 0 ? 0 : 1;
}
