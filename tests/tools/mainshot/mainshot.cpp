// Screenshots of the main program's windows for review: each window is built
// in a known state, grabbed and saved as a PNG in the folder given as the
// first argument; the paths are printed. Run under xvfb-run (xcb) where it is
// installed, else offscreen.
#include "calllogshots.h"
#include "calls/modcti.h"
#include "calls/modduosound.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"
#include "calls/wavduoapi.h"
#include "common/language.h"
#include "common/settings.h"
#include "common/testing/programfolder.h"
#include "common/twips.h"
#include "config/clsconfig.h"
#include "config/colconfig.h"
#include "frmactionsetup.h"
#include "frmeintragabcapi.h"
#include "frmplayrecord.h"
#include "mainform.h"
#include "mainshot.h"
#include "startform.h"
#include "transfershots.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <functional>

// The options dialog's pages (optionsshots.cpp).
void optionsShots(const QString& folder);
void hotkeysShots(const QString& folder);
void callingShots(const QString& folder);
// The phonebook window's part (phonebookshots.cpp).
void phonebookShots(const QString& folder);
// The configuration editors (konfigshots.cpp).
void konfigShots(const QString& folder);
// The phonebook exchange's windows (exchangeshots.cpp).
void exchangeShots(const QString& folder);

namespace {

using mirla::calls::frmActionSetup;
using mirla::calls::frmEintragABCapi;
using mirla::calls::frmPlayRecord;
using mirla::calls::frmVolumeControl;
using mirla::calls::ShowActionSetup;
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

} // namespace

void mainshot::failed(const char* name)
{
    std::fprintf(stderr, "mainshot: %s failed\n", name);
    ++failures;
}

void mainshot::save(QWidget* w, const QString& folder, const char* name)
{
    w->show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    const QImage image = w->grab().toImage();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (image.isNull() || image.width() < 50 || image.height() < 50 || uniform(image) || !image.save(path)) {
        failed(name);
        return;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
}

namespace {

using mainshot::save;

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

// The answering machine's windows for the second MSN of a configuration with
// a greeting chosen, and a recording of about two minutes.
void answeringMachine(const QString& folder, const mirla::testing::TempProgramFolder& program)
{
    mirla::calls::testing::FakeWavduo sound;
    sound.format.BlockAlign = 2;
    sound.format.SamplesPerSec = 8000;
    sound.format.DataLength = 16000 * 125 + 4000;
    sound.codes["wavduo_GetInVolume"] = 40000;
    mirla::calls::setWavduo(&sound);
    auto& s = modDuoSound::Sound();
    s.DefaultSoundPath = program.folder() + QStringLiteral("sound/");
    s.AnsagePath = program.folder() + QStringLiteral("Ansage/");
    QDir().mkpath(s.DefaultSoundPath);
    for (const char* name : {"ansage.wav", "Msg1.wav"}) {
        QFile f(s.DefaultSoundPath + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write("RIFF");
    }
    Configs = std::make_unique<mirla::config::colConfig>();
    mirla::config::clsConfig* config = Configs->Add(QStringLiteral("Standard"), QStringLiteral("KonfMirla"));
    config->strMSN(1, QStringLiteral("5551"));
    config->strMSN(2, QStringLiteral("5552"));
    config->intCAPIABOn(2, 1);
    config->intCAPIABRufanzahl(2, 4);
    config->intCAPIABAufnahmezeit(2, 60);
    config->strCAPIABFile(2, QStringLiteral("ansage.wav"));
    {
        frmEintragABCapi d;
        d.show();
        d.Set_Values(config, {QStringLiteral("2:  5552"), {}, 2, {}});
        save(&d, folder, "frmEintragABCapi");
    }
    {
        frmPlayRecord w;
        w.strFilePath = QStringLiteral("Msg1.wav");
        w.AutoPlay = true;
        save(&w, folder, "frmPlayRecord");
        w.close();
    }
    if (frmVolumeControl* w = frmVolumeControl::ShowAt(nullptr, QPoint(10, 20))) {
        save(w, folder, "frmVolumeControl");
        delete w;
    }
    Configs.reset();
    mirla::calls::setWavduo(nullptr);
}

// The event actions with two entries, the second open for editing.
void eventActions(const QString& folder)
{
    Settings().ActionTable.clear();
    Settings().ActionTable.append(ActionEntry{1, 3, 0, QStringLiteral("notify-send Anruf %N"), {}, {}});
    Settings().ActionTable.append(ActionEntry{1, 4, 4, QStringLiteral("Mirla|DDE"), QStringLiteral("[Dial(%N)]"), {}});
    ShowActionSetup();
    frmActionSetup* w = frmActionSetup::Instance();
    if (!w) {
        std::fprintf(stderr, "mainshot: frmActionSetup failed\n");
        ++failures;
        return;
    }
    w->resize(720, 320);
    save(w, folder, "frmActionSetup");
    auto* list = w->findChild<QTreeWidget*>(QStringLiteral("lvActions"));
    if (list && list->topLevelItemCount() == 2) {
        list->setCurrentItem(list->topLevelItem(1));
        list->topLevelItem(1)->setSelected(true);
    }
    w->mnuEdit_Click();
    if (w->editWindow())
        save(w->editWindow(), folder, "frmEintragAction");
    else {
        std::fprintf(stderr, "mainshot: frmEintragAction failed\n");
        ++failures;
    }
    delete w;
    Settings().ActionTable.clear();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots")).absolutePath();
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
    {
        // The exchange has gone away: the status bar says so.
        mirla::calls::testing::FakeCti cti;
        cti.codes["cti_Register"] = 3;
        mirla::calls::setCti(&cti);
        modCti::CtiInit();
        modCti::CtiRegister();
        CtiStatus lost{};
        lost.Type = CTI_STATUS_ERROR;
        lost.ConnectionId = 3;
        std::strcpy(lost.ErrMsg, CTI_ERRMSG_EXCHANGE_LOST);
        cti.deliver(lost);
        modCti::CtiProcessCallbackQueue();
        Main m;
        prepare(m, 0);
        m.lblStatus(QStringLiteral("Bereit"));
        save(&m, folder, "main-exchange-lost");
        modCti::CtiExit();
        mirla::calls::setCti(nullptr);
    }
    // The sub-windows keep their files in a folder of their own.
    mirla::testing::TempProgramFolder program;
    if (!program.enter()) {
        std::fprintf(stderr, "mainshot: no temporary folder\n");
        return 1;
    }
    Settings().SettingsFileLoaded = true;
    answeringMachine(folder, program);
    eventActions(folder);
    // The other windows' parts, one call each.
    calllogShots(folder);
    optionsShots(folder);
    hotkeysShots(folder);
    callingShots(folder);
    transferShots(folder);
    phonebookShots(folder);
    konfigShots(folder);
    exchangeShots(folder);
    program.leave();
    return failures == 0 ? 0 : 1;
}
