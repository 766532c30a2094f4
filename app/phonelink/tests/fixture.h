// Test fixtures of the telephone link: a private program folder, the
// simulated telephone (phonesim) in its own process on a pseudo-terminal, a
// real LinkPort on it, the link polled every 60 ms as the main window does,
// a scripted prompt and configurations 1 and 2.
#pragma once

#include "linkport.h"
#include "zadad30.h"

#include <common/inifile.h>
#include <common/loopend.h>
#include <common/language.h>
#include <common/linknotice.h>
#include <common/log.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <common/testing/fakeservices.h>
#include <common/testing/programfolder.h>
#include <common/testing/scriptedprompt.h>
#include <config/clsconfig.h>
#include <config/colconfig.h>
#include <isdnsim/controlclient.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirla::phonelink::test {

// The simulated telephone as a child process.
class PhoneSim {
public:
    ~PhoneSim() { stop(); }

    bool start(const QString& folder, int model)
    {
        control_ = (folder + QStringLiteral("sim.sock")).toStdString();
        const std::string pathFile = (folder + QStringLiteral("sim.path")).toStdString();
        const std::string exe = std::string(MIRLA_BIN_DIR) + "/phonesim";
        const std::string m = std::to_string(model);
        // A simulator started again in the same folder writes its own path.
        path_.clear();
        QFile::remove(QString::fromStdString(pathFile));
        pid_ = fork();
        if (pid_ == 0) {
            execl(exe.c_str(), exe.c_str(), "--model", m.c_str(), "--path-file", pathFile.c_str(), "--control",
                  control_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && path_.isEmpty(); ++i) {
            QFile f(QString::fromStdString(pathFile));
            if (f.open(QIODevice::ReadOnly))
                path_ = QString::fromUtf8(f.readAll()).trimmed();
            else
                QThread::msleep(10);
        }
        return !path_.isEmpty();
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        command("quit");
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            QThread::msleep(10);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    // The terminal's device path.
    const QString& path() const { return path_; }

    std::string command(const std::string& line) const
    {
        std::string answer;
        if (isdnsim::ControlCommand(control_, line, answer) != isdnsim::ControlResult::Answered)
            return "ERR no simulator";
        return answer;
    }
    // The commands the telephone received, in order, and the line settings
    // at each.
    struct Received {
        long ms;
        std::string command;
        std::string line;
    };
    std::vector<Received> received() const
    {
        std::vector<Received> out;
        const std::string a = command("received");
        if (a.rfind("OK", 0) != 0)
            return out;
        std::size_t pos = 2;
        while (pos < a.size()) {
            while (pos < a.size() && a[pos] == ' ')
                ++pos;
            const std::size_t end = std::min(a.find(' ', pos), a.size());
            const std::string item = a.substr(pos, end - pos);
            pos = end;
            const auto s1 = item.find('/');
            const auto s2 = item.find('/', s1 + 1);
            if (s1 == std::string::npos || s2 == std::string::npos)
                continue;
            std::string text;
            const std::string hex = item.substr(s1 + 1, s2 - s1 - 1);
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            out.push_back({std::stol(item.substr(0, s1)), text, item.substr(s2 + 1)});
        }
        return out;
    }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& r : received())
            out.push_back(r.command);
        return out;
    }
    std::string get(const std::string& key) const
    {
        const std::string a = command("get " + key);
        return a.rfind("OK", 0) == 0 ? (a.size() > 3 ? a.substr(3) : std::string()) : "<" + a + ">";
    }

private:
    std::string control_;
    QString path_;
    pid_t pid_ = 0;
};

// Program folder, prompt, language, services and configurations; no port.
class LinkBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program_.enter());
        folder = program_.folder();
        ProgramSettings& s = ::Settings();
        s.PhoneType = 1;
        s.USETAPI = 0;
        s.ComPort = 1;
        s.SelFirmware = 1;
        s.ErrorLog = 1;
        mirla::testing::setUpProgramBasics(folder);
        mirla::setPrompt(&prompt);
        saved_ = mirla::Services();
        mirla::Services().callHandling = &calls;
        mirla::Services().mainWindow = &main;
        Configs = std::make_unique<mirla::config::colConfig>();
        one = Configs->Add(QStringLiteral("1"), QStringLiteral("KonfMirla"));
        two = Configs->Add(QStringLiteral("2"), QStringLiteral("Konfig1.txt"));
    }
    void TearDown() override
    {
        Configs.reset();
        mirla::Services() = saved_;
        mirla::setPrompt(nullptr);
        program_.leave();
    }

    QString text(int id) const { return modLanguage::GetLangString(id); }
    QByteArray file(const QString& name) const { return mirla::testing::readFileBytes(folder + name); }
    QString debugLog() const { return QString::fromLatin1(file(QStringLiteral("debug.txt"))); }
    QString traceLog() const { return QString::fromLatin1(file(QStringLiteral("log.txt"))); }
    QStringList messages() const
    {
        QStringList out;
        for (const auto& c : prompt.calls)
            if (c.kind == mirla::testing::ScriptedPrompt::Kind::Message)
                out << c.text;
        return out;
    }

    QString folder;
    mirla::testing::ScriptedPrompt prompt;
    mirla::testing::FakeCallHandling calls;
    mirla::testing::FakeMainWindow main;
    clsConfig* one = nullptr;
    clsConfig* two = nullptr;
    Zadad30 link;

private:
    mirla::testing::TempProgramFolder program_;
    mirla::ServiceSet saved_;
};

// The above with the simulated telephone on "ComDevice1" and the 60 ms poll.
class LinkWithPhone : public LinkBase {
protected:
    void startPhone(int model, bool connectNow = true)
    {
        ::Settings().PhoneType = static_cast<std::int16_t>(model);
        ASSERT_TRUE(sim.start(folder, model));
        ASSERT_TRUE(mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"),
                                            QStringLiteral("Com Port"), QStringLiteral("1")));
        ASSERT_TRUE(mirla::ini::writeString(::Settings().SettingsFile, QStringLiteral("Setup"),
                                            QStringLiteral("ComDevice1"), sim.path()));
        link.setLinkObjects(nullptr, &port);
        QObject::connect(&poll, &QTimer::timeout, [this] { link.pollSerial(); });
        poll.start(60);
        if (connectNow) {
            link.connect();
            ASSERT_TRUE(link.connected()) << messages().join(QStringLiteral(" | ")).toStdString();
            sim.command("clear");
        }
    }

    // The simulated telephone started again as `model`, for the next case
    // of a table: the old one ended and the link closed first.
    void restartPhone(int model)
    {
        sim.stop();
        poll.stop();
        link.disconnect();
        startPhone(model);
    }

    void TearDown() override
    {
        moment_.reset();
        poll.stop();
        link.disconnect();
        sim.stop();
        LinkBase::TearDown();
    }

    // Runs act once, from the event loop a transfer's waits run, as soon as
    // when() holds (looked at every 20 ms).
    void atMoment(std::function<bool()> when, std::function<void()> act)
    {
        moment_ = std::make_unique<QTimer>();
        QObject::connect(moment_.get(), &QTimer::timeout, [this, when = std::move(when), act = std::move(act)] {
            if (!when())
                return;
            moment_->stop();
            act();
        });
        moment_->start(20);
    }
    // What ends a transfer at the chosen moment: the program's end or the
    // telephone's end of the line going away.
    enum class Cut { ProgramEnd, HangUp };
    void cutNow(Cut how)
    {
        if (how == Cut::ProgramEnd)
            mirla::EndRunningWaits();
        else
            sim.stop();
    }
    // The last command the telephone received ("" for none).
    std::string lastCommand() const
    {
        const auto c = sim.commands();
        return c.empty() ? std::string() : c.back();
    }

    PhoneSim sim;
    LinkPort port;
    QTimer poll;

private:
    std::unique_ptr<QTimer> moment_;
};

} // namespace mirla::phonelink::test
