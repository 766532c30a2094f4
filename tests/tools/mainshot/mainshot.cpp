// Screenshots of the main program's windows for review: each window is built
// in a known state, grabbed and saved as a PNG in the language's folder
// ("de", "nl" or "uk", the second argument; English without one) inside the
// folder given as the first argument; the paths are printed. Run under xvfb-run (xcb) where it is
// installed, else offscreen.
#include "calllogshots.h"
#include "calllog/ezgdb.h"
#include "calls/modcti.h"
#include "calls/modduosound.h"
#include "calls/testing/fakecti.h"
#include "calls/testing/fakewavduo.h"
#include "calls/wavduoapi.h"
#include "common/formatservice.h"
#include "common/language.h"
#include "common/writenotice.h"
#include "mboxfrm.h"
#include "common/settings.h"
#include "common/testing/cutcaptions.h"
#include "common/testing/programfolder.h"
#include "config/clsconfig.h"
#include "config/colconfig.h"
#include "frmactionsetup.h"
#include "frmeintragabcapi.h"
#include "frmplayrecord.h"
#include "mainform.h"
#include "mainshot.h"
#include "startform.h"
#include "transfershots.h"
#include "tests/hungsound.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QSlider>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <functional>

// The options dialog's pages (optionsshots.cpp).
void optionsShots(const QString& folder);
void hotkeysShots(const QString& folder);
void pasteShots(const QString& folder);
void callingShots(const QString& folder);
// The phonebook window's part (phonebookshots.cpp).
void phonebookShots(const QString& folder);
// The configuration editors (konfigshots.cpp).
void konfigShots(const QString& folder);
// The phonebook exchange's windows (exchangeshots.cpp).
void exchangeShots(const QString& folder);
// The main window from real starts in a language (mainwindowshots.cpp): the
// tool's part, and a child's one start.
void mainWindowShots(const QString& folder, std::int32_t languageId);
bool mainWindowShot(const QString& name, const QString& folder, std::int32_t languageId);
// The setup wizard's pages (setupshots.cpp).
void setupShots(const QString& folder);

namespace {

using mirla::calls::frmActionSetup;
using mirla::calls::frmEintragABCapi;
using mirla::calls::frmPlayRecord;
using mirla::calls::frmVolumeControl;
using mirla::calls::ShowActionSetup;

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

void mainshot::expectWhole(const char* name, const QTreeView* list, std::initializer_list<int> columns)
{
    const std::string cut = list ? mirla::testing::CutCells(list, columns) : std::string("no list");
    if (cut.empty())
        return;
    std::fprintf(stderr, "mainshot: %s shows cut: %s\n", name, cut.c_str());
    failed(name);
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
    // A hint for the review, not a failure: what the picture shows cut.
    if (const std::string cut = mirla::testing::CutCaptions(w); !cut.empty())
        std::fprintf(stderr, "mainshot: %s cuts: %s\n", name, cut.c_str());
}

namespace {

using mainshot::save;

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
    // The volume window once its mixer answered, and with one that does not.
    auto volumeWindow = [&](const char* name, const std::function<bool(QWidget*)>& ready) {
        if (frmVolumeControl* w = frmVolumeControl::ShowAt(nullptr, QPoint(10, 20))) {
            for (int i = 0; i < 150 && !ready(w); ++i) {
                QApplication::processEvents();
                QThread::msleep(20);
            }
            QApplication::processEvents();
            save(w, folder, name);
            delete w;
        }
    };
    volumeWindow("frmVolumeControl", [](QWidget* w) {
        auto* in = w->findChild<QSlider*>(QStringLiteral("sliInVolume"));
        return in && in->value() == 65535 - 40000;
    });
    {
        mirla::testing::HungSound hung(mirla::testing::HungDevice::SilentServer,
                                       std::filesystem::path(program.folder().toStdString()) / "hungsound");
        hung.Use();
        volumeWindow("frmVolumeControl-noanswer", [](QWidget* w) {
            auto* told = w->findChild<QLabel*>(QStringLiteral("lblNoAnswer"));
            return told && told->isVisible();
        });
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
    // At the size a fresh program folder opens it with.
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

// The messages about stored data that cannot be read or written: the
// message window told of two files the disk refused, and the boxes of a cut
// call log and of an unreadable settings file.
void storedDataMessages(const QString& folder, const QString& programFolder)
{
    {
        mboxfrm w;
        w.SetMessage(mirla::writenotice::Text(programFolder + QStringLiteral("Log/MirlaLog.dbf")) +
                     QStringLiteral("\r\n") + programFolder + QStringLiteral("Data/PhbNew.dbf"));
        save(&w, folder, "mboxfrm-writefailed");
    }
    {
        mboxfrm w(nullptr, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {});
        w.SetMessage(modLanguage::GetLangString(1304) + QStringLiteral("\r\n") + programFolder +
                     QStringLiteral("Log/MirlaLog.dbf.damaged"));
        save(&w, folder, "mboxfrm-cutcalllog");
    }
    {
        mboxfrm w(nullptr, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {});
        w.SetMessage(modLanguage::GetLangString(1380) + QStringLiteral("\r\n") + programFolder +
                     QStringLiteral("Log/MirlaLog.dbf.damaged"));
        save(&w, folder, "mboxfrm-calllogcountedshort");
    }
    {
        mboxfrm w(nullptr, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {});
        w.SetMessage(modLanguage::GetLangString(1305) + QStringLiteral("\r\n") + programFolder +
                     QStringLiteral("Mirla.ini"));
        save(&w, folder, "mboxfrm-settingsunread");
    }
    {
        mboxfrm w(nullptr, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {});
        w.SetMessage(modEZGDB::UnusableTableText(programFolder + QStringLiteral("Log/MirlaLog.dbf")));
        save(&w, folder, "mboxfrm-calllogunusable");
    }
    // A start after a run that ended during a call, and one before the
    // exchange is up.
    {
        mboxfrm w;
        w.SetMessage(modLanguage::GetLangString(1320) + QStringLiteral("\r\n") +
                     mirla::formats().generalDate(QDateTime(QDate(2026, 12, 15), QTime(9, 41, 7))) +
                     QStringLiteral("  0301234567"));
        save(&w, folder, "mboxfrm-endedduringcall");
    }
    {
        mboxfrm w;
        w.SetMessage(modLanguage::GetLangString(1321));
        save(&w, folder, "mboxfrm-exchangeaway");
    }
    {
        mboxfrm w(nullptr, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {});
        w.SetMessage(modLanguage::GetLangString(1330) + QStringLiteral("\r\n") + programFolder +
                     QStringLiteral("KonfMirla"));
        save(&w, folder, "mboxfrm-konfigunread");
    }
    // A scheduled switch to a configuration that could not be read.
    {
        mboxfrm w;
        w.SetMessage(modLanguage::GetLangString(1430) + QStringLiteral("\r\n") + QStringLiteral("Abends") +
                     QStringLiteral("\r\n") + programFolder + QStringLiteral("Konfig1.txt"));
        save(&w, folder, "mboxfrm-switchrefused");
    }
    {
        mboxfrm w(nullptr, mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {});
        w.SetMessage(mirla::writenotice::Text(
            QStringList{programFolder + QStringLiteral("KonfMirla"), programFolder + QStringLiteral("Mirla.ini")}));
        save(&w, folder, "mboxfrm-notkept");
    }
    // One start that found much: every notice stays in the one window, the
    // newest last; so many that the window scrolls.
    {
        mboxfrm w;
        w.AddNotice(modLanguage::GetLangString(1320) + QStringLiteral("\r\n") +
                    mirla::formats().generalDate(QDateTime(QDate(2026, 12, 15), QTime(9, 41, 7))) +
                    QStringLiteral("  0301234567"));
        w.AddNotice(modLanguage::GetLangString(1321));
        save(&w, folder, "mboxfrm-notices");
        w.AddNotice(modLanguage::GetLangString(1341) + QStringLiteral("\r\n") + programFolder +
                    QStringLiteral("Log/MirlaLog.dbf.damaged"));
        w.AddNotice(modLanguage::GetLangString(600) + QStringLiteral("\r\n") + programFolder +
                    QStringLiteral("Data/Phb1.dbf"));
        w.AddNotice(modLanguage::GetLangString(1330) + QStringLiteral("\r\n") + programFolder +
                    QStringLiteral("Konfig2.txt"));
        w.AddNotice(modLanguage::GetLangString(1305) + QStringLiteral("\r\n") + programFolder +
                    QStringLiteral("Mirla.ini"));
        w.AddNotice(mirla::writenotice::Text(programFolder + QStringLiteral("Mirla.ini")));
        for (int i = 1; i <= 3; ++i)
            w.AddNotice(
                mirla::writenotice::Text(programFolder + QStringLiteral("sound/Msg15_12_26 09_4%1_07.wav").arg(i)));
        save(&w, folder, "mboxfrm-manynotices");
    }
    // A call log that refused a call's record: the call is kept.
    {
        mboxfrm w;
        const QString callLog = programFolder + QStringLiteral("Log/MirlaLog.dbf");
        w.SetMessage(mirla::writenotice::Text(callLog) + QStringLiteral("\r\n\r\n") + modLanguage::GetLangString(1345) +
                     QStringLiteral("\r\n") + callLog);
        save(&w, folder, "mboxfrm-callskept");
    }
}

// The language id of a language code ("de"), 0 for a code the program has no
// library name for.
std::int32_t languageIdOf(const QString& code)
{
    const QString library = QStringLiteral("mirlang_") + code + QStringLiteral(".so");
    const std::int32_t id = modLanguage::LanguageIdFromDll(library);
    return modLanguage::LanguageDllName(id) == library ? id : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A child of mainWindowShots: one start of the main window.
    if (argc == 5 && QByteArray(argv[1]) == "--main-window") {
        const bool started = mainWindowShot(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                            QByteArray(argv[4]).toInt());
        std::fflush(stdout);
        std::fflush(stderr);
        // What the start left behind is not torn down piece by piece.
        _exit(started && failures == 0 ? 0 : 1);
    }
    // The language's texts (and Qt's own), as the program shows them.
    const QString language = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("uk");
    const std::int32_t languageId = languageIdOf(language);
    if (languageId == 0) {
        std::fprintf(stderr, "usage: mainshot <screenshots folder> [de|nl|uk]\n");
        return 2;
    }
    const QString folder =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots")).absoluteFilePath(language);
    QDir().mkpath(folder);
    modLanguage::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    Settings().Language = languageId;
    modLanguage::SetLanguage(languageId);

    {
        mirla::mainwindow::Start_form splash;
        splash.setProgress(40);
        save(&splash, folder, "splash");
        Settings().StartingFlag = 0;
    }
    mainWindowShots(folder, languageId);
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
    pasteShots(folder);
    callingShots(folder);
    transferShots(folder);
    phonebookShots(folder);
    konfigShots(folder);
    exchangeShots(folder);
    storedDataMessages(folder, program.folder());
    setupShots(folder);
    program.leave();
    return failures == 0 ? 0 : 1;
}
