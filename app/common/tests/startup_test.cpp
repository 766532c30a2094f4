// The program's start-up in a program folder of its own: it reads the
// settings and the registry named by MIRLA_REGISTRY and writes its debug log
// there; of the settings file it changes only the start-up keys. Without any
// CAPI (no .capi20rc in its HOME) its registration fails, which it logs and
// goes on waiting for the exchange.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Startup, ProgramStartsWithDamagedFilesAndLogs)
{
    const QString program = QStringLiteral(MIRLA_BIN_DIR "/mirla");
    // Built with this test.
    ASSERT_TRUE(QFile::exists(program)) << "program not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    QFile ini(folder + "Mirla.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Setup]\r\nErrorLog=1\r\nCom Port=\xff\xfe\r\n[Nummern]\r\nLastNumAnz=99999\r\n");
    ini.close();
    static const char reg[] = "[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:7\n\0\0junk";
    QFile regFile(folder + "Mirla.reg");
    ASSERT_TRUE(regFile.open(QIODevice::WriteOnly));
    regFile.write(reg, sizeof reg - 1);
    regFile.close();
    const QByteArray iniBefore = readAll(folder + "Mirla.ini");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MIRLA_REGISTRY", folder + "Mirla.reg");
    env.insert("HOME", folder);
    env.insert("XDG_CONFIG_HOME", folder + "config");
    env.insert("XDG_RUNTIME_DIR", folder);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray log;
    for (int i = 0; i < 600 && !log.contains("Main Form_Load: Finished"); ++i) {
        QThread::msleep(50);
        log = readAll(folder + "debug.txt");
    }
    EXPECT_TRUE(log.contains("Main Form_Load:Winaux_init")) << log.constData();
    EXPECT_TRUE(log.contains("registry file damaged")) << log.constData();
    EXPECT_TRUE(log.contains("CtiRegister: Failed Channel 0 Err: ")) << log.constData();
    // It runs on.
    EXPECT_FALSE(p.waitForFinished(500));
    p.kill();
    ASSERT_TRUE(p.waitForFinished(30000));
    // The run ended before the orderly shutdown: it stays marked as failed,
    // the first start's keys are written and nothing else changed.
    const QByteArray after = readAll(folder + "Mirla.ini");
    EXPECT_TRUE(after.startsWith("[Setup]\r\nErrorLog=1\r\nCom Port=\xff\xfe\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("[Nummern]\r\nLastNumAnz=99999\r\n")) << after.constData();
    for (const char* line : {"IncorrectTerminate=1\r\n", "CapiChecked=1\r\n", "Lastversion1=1\r\n",
                             "Lastversion2=0\r\n", "Lastversion3=2\r\n"})
        EXPECT_TRUE(after.contains(line)) << line << after.constData();
    EXPECT_NE(after, iniBefore);
    EXPECT_EQ(readAll(folder + "Mirla.reg"), QByteArray(reg, sizeof reg - 1));
}

} // namespace
