// The configurations of the whole program when something else changes them:
// a second copy of the program in the same folder, the time control's switch
// to a configuration whose file could not be read, and a switch while a call
// rings.
#include "programfixture.h"

#include "app/common/testing/dbftable.h"
#include "app/common/testing/wavfile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace mirla::testing {
namespace {

class ProgramConfigSwitch : public ProgramFixture {
protected:
    // A value of section `sec` of `file` in the program folder; "<none>"
    // when it is not there.
    QString value(const char* file, const char* sec, const char* key) const
    {
        const QString text = QString::fromLatin1(readFileBytes(path(file)));
        const qsizetype at = text.indexOf(QLatin1Char('[') + QLatin1String(sec) + QLatin1Char(']'));
        if (at < 0)
            return QStringLiteral("<none>");
        const qsizetype end = text.indexOf(QLatin1Char('['), at + 1);
        const auto m = QRegularExpression(QStringLiteral("(?m)^") + QRegularExpression::escape(QLatin1String(key)) +
                                          QStringLiteral("=([^\\r\\n]*)"))
                           .match(text.mid(at, end < 0 ? -1 : end - at));
        return m.hasMatch() ? m.captured(1) : QStringLiteral("<none>");
    }
    // The file replaced whole, as the program's own saves replace it (a
    // copy reading it meanwhile sees the old or the new one).
    void replace(const char* file, const QByteArray& bytes) const
    {
        QFile f(path(file) + QStringLiteral(".new"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path(file)).constData()), 0);
    }
    // The row's announcement (a tone of 350 Hz) and what the caller says
    // (700 Hz), two seconds each.
    void writeSounds() const
    {
        for (const auto& [file, tone] : {std::pair{"ansage.wav", 350}, std::pair{"voice.wav", 700}}) {
            QFile f(path(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(WavBytes(TonePcm(16000, tone, 9000)));
        }
    }
    // SIGTERM to p; true once it ended normally.
    static bool end(QProcess& p)
    {
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

// Two copies of the program in one folder ("AllowMultipleInstance"): while
// both run, the one writes a new configuration (its file and its entry in
// the list) and a new text into configuration 2's file, and the other a new
// time-control entry, each as its save at once writes them. Both copies
// end, in either order: nothing of it is dropped or reverted.
TEST_F(ProgramConfigSwitch, TwoCopiesInOneFolderKeepWhatTheOtherWrote)
{
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "the first copy ends first" : "the second copy ends first");
        std::ofstream(dir + "/Mirla.ini") << "[Setup]\r\nErrorLog=1\r\nAllowMultipleInstance=1\r\n"
                                          << "[Konfig]\r\nAnzahl=2\r\nKonfig2=Tag\r\nKonfigName2=Konfig1.txt\r\n"
                                          << "[Zeitsteuerung]\r\nAnzahl=1\r\n1Aktiv=1\r\n1Typ=1\r\n1Tag=1\r\n"
                                          << "1Zeit=3125\r\n1TagNacht=2\r\n1LastFired=1916\r\n";
        std::ofstream(dir + "/Konfig1.txt") << "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\nstrMSNText1=Tag\r\n";
        QFile::remove(path("Konfig2.txt"));
        writeMachine(0);

        QProcess second;
        launch(program);
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_EQ(sim.Command("waitapps 1 20000"), "OK");
        launch(second);
        ASSERT_TRUE(second.waitForStarted(10000));
        ASSERT_EQ(sim.Command("waitapps 2 20000"), "OK");

        // Start-up is over (both registered); the other copy's saves.
        QThread::msleep(1000);
        replace("Konfig2.txt", "[MSN]\r\nstrMSN1=2222\r\nexMSN1=-1\r\nstrMSNText1=Urlaub\r\n");
        QByteArray ini = readFileBytes(path("Mirla.ini"));
        ASSERT_TRUE(ini.contains("[Konfig]\r\nAnzahl=2\r\n")) << ini.constData();
        ini.replace("[Konfig]\r\nAnzahl=2\r\n",
                    "[Konfig]\r\nAnzahl=3\r\nKonfig3=Urlaub\r\nKonfigName3=Konfig2.txt\r\n");
        ini.replace("[Zeitsteuerung]\r\nAnzahl=1\r\n",
                    "[Zeitsteuerung]\r\nAnzahl=2\r\n2Aktiv=1\r\n2Typ=0\r\n2Tag=6\r\n2Zeit=4167\r\n2TagNacht=3\r\n"
                    "2LastFired=1916\r\n");
        replace("Mirla.ini", ini);
        replace("Konfig1.txt", "[MSN]\r\nstrMSN1=1111\r\nexMSN1=-1\r\nstrMSNText1=Abend\r\n");

        QProcess& firstToEnd = firstEndsFirst ? program : second;
        QProcess& lastToEnd = firstEndsFirst ? second : program;
        EXPECT_TRUE(end(firstToEnd));
        EXPECT_TRUE(end(lastToEnd));

        EXPECT_EQ(value("Mirla.ini", "Konfig", "Anzahl"), QStringLiteral("3"));
        EXPECT_EQ(value("Mirla.ini", "Konfig", "Konfig3"), QStringLiteral("Urlaub"));
        EXPECT_EQ(value("Mirla.ini", "Konfig", "KonfigName3"), QStringLiteral("Konfig2.txt"));
        EXPECT_EQ(value("Konfig1.txt", "MSN", "strMSNText1"), QStringLiteral("Abend"));
        EXPECT_EQ(value("Konfig2.txt", "MSN", "strMSNText1"), QStringLiteral("Urlaub"));
        EXPECT_EQ(value("Mirla.ini", "Zeitsteuerung", "Anzahl"), QStringLiteral("2"));
        EXPECT_EQ(value("Mirla.ini", "Zeitsteuerung", "2Tag"), QStringLiteral("6"));
        EXPECT_EQ(value("Mirla.ini", "Zeitsteuerung", "2TagNacht"), QStringLiteral("3"));
        EXPECT_EQ(value("Mirla.ini", "Setup", "IncorrectTerminate"), QStringLiteral("0"));
    }
}

// A daily switch, due now, to a configuration whose file holds a NUL byte:
// configuration 1 stays as it was, so a machine call right after the switch
// is answered and logged with its message; the switch is logged as failed,
// and configuration 1's file is left as it was.
TEST_F(ProgramConfigSwitch, ADailySwitchToADamagedConfigurationLeavesConfigurationOne)
{
    ASSERT_NO_FATAL_FAILURE(writeSounds());
    writeMachine(0, 3, "exMSN1=-1\r\n");
    static const char damaged[] = "[MSN]\r\nstrMSN1=7777\r\nexMSN1=-1\r\nstrMSNText1=Na\0cht\r\n";
    {
        QFile f(path("Konfig1.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged, sizeof damaged - 1);
    }
    // Due in the minute the program runs in (a minute that has at least 20 s
    // left, so start-up ends within it).
    QDateTime now = QDateTime::currentDateTime();
    if (now.time().second() > 40) {
        QThread::msleep(static_cast<unsigned long>((61 - now.time().second()) * 1000));
        now = QDateTime::currentDateTime();
    }
    const int zeit = (now.time().hour() * 60 + now.time().minute()) * 10000 / 1440 + 1;
    std::ofstream(dir + "/Mirla.ini")
        << "[Setup]\r\nErrorLog=1\r\n[Konfig]\r\nAnzahl=2\r\nKonfig2=Nacht\r\n"
        << "KonfigName2=Konfig1.txt\r\n[Zeitsteuerung]\r\nAnzahl=1\r\n1Aktiv=1\r\n1Typ=1\r\n"
        << "1Tag=1\r\n1Zeit=" << zeit << "\r\n1TagNacht=2\r\n1LastFired=1916\r\n";
    const QByteArray before = readFileBytes(path("KonfMirla"));
    ASSERT_TRUE(start());
    QElapsedTimer t;
    t.start();
    while (!debugLog().contains("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!") && t.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_TRUE(debugLog().contains("Zeitsteuerung: Fehler: kann Konfiguration nicht umschalten!"))
        << debugLog().constData();
    EXPECT_FALSE(debugLog().contains("umgeschalten")) << debugLog().constData();

    const QString message = recordingOf(8000);
    ASSERT_FALSE(message.isEmpty()) << "the machine did not take the call";
    ASSERT_EQ(sim.Command("wait last cleared 15000").rfind("OK", 0), 0u);
    const DbfTable log = callLog(1);
    ASSERT_EQ(log.records.size(), 1) << log.error.toStdString();
    EXPECT_EQ(log.field(0, "FILE").trimmed(), QFileInfo(message).fileName());
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(readFileBytes(path("KonfMirla")), before);
    EXPECT_EQ(readFileBytes(path("Konfig1.txt")), QByteArray(damaged, sizeof damaged - 1));
    EXPECT_EQ(value("Mirla.ini", "Zeitsteuerung", "1LastFired"), QStringLiteral("1916"));
}

// A daily switch in the minute after a call began to ring, before the
// machine answers it (after 15 rings, 26 s): the call is answered by the row
// it rang on, whatever the switched configuration says of its MSN; the caller
// hears the announcement, the message is recorded and the machine ends the
// call at the row's maximum time, and the call is logged with its message.
TEST_F(ProgramConfigSwitch, ACallRingingAcrossASwitchIsAnsweredAndEndedByItsOwnRow)
{
    struct Case {
        const char* what;
        const char* switchedTo;
    } cases[] = {
        {"the MSN taken away", "[MSN]\r\nstrMSN1=7777\r\nexMSN1=-1\r\nintCAPIABOn1=1\r\n"},
        {"the machine switched off and no recording time",
         "[MSN]\r\nstrMSN1=5551\r\nexMSN1=-1\r\nintCAPIABOn1=0\r\nintCAPIABAufnahmezeit1=0\r\n"},
    };
    ASSERT_NO_FATAL_FAILURE(writeSounds());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("sound")).removeRecursively();
        QDir(path("Log")).removeRecursively();
        QFile::remove(path("debug.txt"));
        writeMachine(15, 3, "exMSN1=-1\r\n");
        {
            QFile f(path("Konfig1.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.switchedTo);
        }
        // Started at the 40th second of a minute, so that the call rings
        // before the next one, in which the switch is due.
        QDateTime now = QDateTime::currentDateTime();
        const int second = now.time().second();
        QThread::msleep(static_cast<unsigned long>(((second <= 40 ? 40 : 100) - second) * 1000));
        now = QDateTime::currentDateTime();
        const int minute = (now.time().hour() * 60 + now.time().minute() + 1) % 1440;
        const int zeit = minute * 10000 / 1440 + 1;
        std::ofstream(dir + "/Mirla.ini")
            << "[Setup]\r\nErrorLog=1\r\n[Konfig]\r\nAnzahl=2\r\nKonfig2=Nacht\r\n"
            << "KonfigName2=Konfig1.txt\r\n[Zeitsteuerung]\r\nAnzahl=1\r\n1Aktiv=1\r\n1Typ=1\r\n"
            << "1Tag=1\r\n1Zeit=" << zeit << "\r\n1TagNacht=2\r\n1LastFired=1916\r\n";
        ASSERT_TRUE(start());
        ASSERT_EQ(callWhenListening("0301234567", "5551").rfind("OK ", 0), 0u);
        ASSERT_EQ(sim.Command("wait last alerting 15000").rfind("OK", 0), 0u);
        // The switch is taken by the calls' or by the windows' side,
        // whichever sees its minute first.
        auto switched = [this] {
            const QByteArray log = debugLog();
            return log.contains("calls are answered with configuration 2") ||
                log.contains("Konfiguration 2 am PC umgeschalten");
        };
        ASSERT_FALSE(switched()) << "the call must ring before the switch";
        QElapsedTimer t;
        t.start();
        while (!switched() && t.elapsed() < 40000)
            QThread::msleep(100);
        ASSERT_TRUE(switched()) << debugLog().constData();
        const std::string info = sim.Command("info last");
        ASSERT_NE(info.find("alerting"), std::string::npos) << "the switch must come before the answer: " << info;

        ASSERT_EQ(sim.Command("wait last b3 30000").rfind("OK", 0), 0u) << "the machine did not answer";
        ASSERT_EQ(sim.Command("play last " + path("voice.wav").toStdString()).rfind("OK", 0), 0u);
        // Announcement (0.7 s) and three units of 0.864 s: ended by the
        // machine well before the exchange would.
        EXPECT_EQ(sim.Command("wait last cleared 20000").rfind("OK", 0), 0u) << sim.Command("info last");
        const QFileInfoList messages =
            QDir(path("sound")).entryInfoList({QStringLiteral("Msg*.wav")}, QDir::Files, QDir::Name);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_GT(messages.first().size(), 8000);
        const DbfTable log = callLog(1);
        ASSERT_EQ(log.records.size(), 1) << log.error.toStdString();
        EXPECT_EQ(log.field(0, "FILE").trimmed(), messages.first().fileName());
        EXPECT_EQ(stop(), 0);
    }
}

} // namespace
} // namespace mirla::testing
