// The print server asked with a bound: a stub server of the test's own that
// answers, or hangs at a printer's attributes or at the job.
#include "common/printsystem.h"

#include "common/log.h"
#include "testing/ippstub.h"
#include "testing/silentserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

using mirla::print::Probe;
using mirla::testing::IppStub;

// Points the print library of every new thread (and of this one) at server.
class ServerNamed {
public:
    explicit ServerNamed(const QString& server)
    {
        qputenv("CUPS_SERVER", server.toUtf8());
        cupsSetServer(nullptr);
    }
    ~ServerNamed()
    {
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
};

constexpr int kBoundMs = 1000;
// Far above the bound: "it gave up", never a timing check.
constexpr int kGenerousMs = 15000;

TEST(PrintSystemProbe, AnsweringServerTellsItsPrintersAndTheDefaultsDetails)
{
    IppStub stub(IppStub::Hang::Nothing, {QStringLiteral("Buero"), QStringLiteral("Keller")}, QStringLiteral("Keller"));
    ASSERT_TRUE(stub.running());
    const ServerNamed named(stub.server());
    const auto probe = Probe::Start(kBoundMs);
    ASSERT_EQ(probe->waitFor(kGenerousMs), Probe::State::Answered) << stub.operations().join(u',').toStdString();
    const mirla::print::Printers printers = probe->printers();
    ASSERT_EQ(printers.list.size(), 2);
    const mirla::print::PrinterDetails* keller = printers.find(QStringLiteral("Keller"));
    ASSERT_NE(keller, nullptr);
    EXPECT_TRUE(keller->isDefault);
    EXPECT_EQ(keller->makeAndModel, "Stub Laser 1");
    EXPECT_FALSE(printers.find(QStringLiteral("Buero"))->isDefault);
    // The default's own details, which a print dialog shows first; the
    // other printer is asked only when chosen.
    EXPECT_TRUE(keller->detailed);
    EXPECT_EQ(keller->state, 3);
    EXPECT_EQ(keller->location, "Flur");
    EXPECT_EQ(keller->media, QStringList({"iso_a4_210x297mm", "iso_a5_148x210mm", "na_letter_8.5x11in"}));
    EXPECT_EQ(keller->defaultMedia, "iso_a4_210x297mm");
    EXPECT_FALSE(printers.find(QStringLiteral("Buero"))->detailed);
    EXPECT_EQ(stub.operations().count(QStringLiteral("Get-Printer-Attributes")), 1)
        << stub.operations().join(u',').toStdString();
}

// A printer the look did not ask about, asked when chosen: one that answers
// tells its paper; one whose server hangs at it is silent once the bound
// passed, and the asker never waits meanwhile.
TEST(PrintSystemPrinter, AChosenPrinterIsAskedWithABound)
{
    IppStub stub(IppStub::Hang::OtherPrinter, {QStringLiteral("Buero"), QStringLiteral("Keller")},
                 QStringLiteral("Buero"));
    const ServerNamed named(stub.server());
    mirla::print::PrinterDetails buero;
    buero.name = QStringLiteral("Buero");
    const auto answered = mirla::print::PrinterQuestion::Start(buero, kBoundMs);
    ASSERT_EQ(answered->waitFor(kGenerousMs), Probe::State::Answered);
    EXPECT_TRUE(answered->details().detailed);
    EXPECT_EQ(answered->details().makeAndModel, "Stub Laser 1");
    EXPECT_EQ(answered->details().defaultMedia, "iso_a4_210x297mm");

    mirla::print::PrinterDetails keller;
    keller.name = QStringLiteral("Keller");
    QElapsedTimer t;
    t.start();
    const auto silent = mirla::print::PrinterQuestion::Start(keller, kBoundMs);
    EXPECT_LT(t.elapsed(), kBoundMs);
    EXPECT_EQ(silent->waitFor(kGenerousMs), Probe::State::Silent);
    EXPECT_FALSE(silent->details().detailed);
    EXPECT_TRUE(stub.waitUntilHanging(0));
}

TEST(PrintSystemMedia, SizeComesFromTheMediaName)
{
    struct Case {
        const char* media;
        bool sized;
        double width, height;
    };
    for (const Case& c :
         {Case{"iso_a4_210x297mm", true, 210, 297}, Case{"na_letter_8.5x11in", true, 215.9, 279.4},
          Case{"custom_min_25.4x25.4mm", true, 25.4, 25.4}, Case{"roll_max_8x1000in", true, 203.2, 25400},
          Case{"iso_a4", false, 0, 0}, Case{"", false, 0, 0}, Case{"x_0x297mm", false, 0, 0},
          Case{"x_210x297cm", false, 0, 0}, Case{"x_x297mm", false, 0, 0}}) {
        double w = 0, h = 0;
        EXPECT_EQ(mirla::print::MediaSize(QString::fromLatin1(c.media), w, h), c.sized) << c.media;
        if (c.sized) {
            EXPECT_NEAR(w, c.width, 0.01) << c.media;
            EXPECT_NEAR(h, c.height, 0.01) << c.media;
        }
    }
}

// A server that takes the connection and then hangs, at once or only at the
// printer's attributes, is silent once the bound passed; one that refuses
// is an answer (no printers, nothing to wait for).
TEST(PrintSystemProbe, ServerThatHangsIsSilentAndOneThatRefusesAnswers)
{
    {
        IppStub stub(IppStub::Hang::Attributes);
        const ServerNamed named(stub.server());
        EXPECT_EQ(Probe::Start(kBoundMs)->waitFor(kGenerousMs), Probe::State::Silent);
        EXPECT_TRUE(stub.waitUntilHanging(0));
    }
    {
        mirla::testing::SilentServer silent;
        ASSERT_TRUE(silent.bound());
        const ServerNamed named(QStringLiteral("127.0.0.1:%1").arg(silent.port()));
        // Bound but not listening: refused.
        const auto refused = Probe::Start(kBoundMs);
        EXPECT_EQ(refused->waitFor(kGenerousMs), Probe::State::Answered);
        EXPECT_TRUE(refused->printers().list.isEmpty());
        ASSERT_TRUE(silent.listen(16));
        EXPECT_EQ(Probe::Start(kBoundMs)->waitFor(kGenerousMs), Probe::State::Silent);
    }
}

// What a sent job hands back.
class JobOutcome {
public:
    std::function<void(const mirla::print::JobResult&)> receiver()
    {
        return [this](const mirla::print::JobResult& r) {
            const std::lock_guard lock(lock_);
            result_ = r;
            done_.notify_all();
        };
    }
    std::optional<mirla::print::JobResult> wait()
    {
        std::unique_lock lock(lock_);
        done_.wait_for(lock, std::chrono::milliseconds(kGenerousMs), [this] { return result_.has_value(); });
        return result_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<mirla::print::JobResult> result_;
};

mirla::print::Job job(const QByteArray& pdf)
{
    mirla::print::Job j;
    j.printer = QStringLiteral("Buero");
    j.title = QStringLiteral("Einzelgebührennachweis");
    j.pdf = pdf;
    j.options = {{"media", "A4"}, {"sides", "one-sided"}};
    j.boundMs = kBoundMs;
    return j;
}

TEST(PrintSystemJob, TheDocumentReachesTheServerWhole)
{
    IppStub stub;
    const ServerNamed named(stub.server());
    // Larger than one part the sender writes at a time.
    QByteArray pdf = "%PDF-1.4\n";
    while (pdf.size() < 200 * 1024)
        pdf += "0123456789abcdef";
    pdf += "\n%%EOF\n";
    JobOutcome outcome;
    mirla::print::SendJob(job(pdf), outcome.receiver());
    const auto result = outcome.wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->sent) << result->why.toStdString();
    ASSERT_TRUE(stub.waitForDocuments(1, kGenerousMs));
    EXPECT_EQ(stub.documents().constFirst(), pdf);
}

// A server that hangs at the job, or at everything once the look before
// the dialog was answered (the job then asks nothing but on its own
// connection), is given up within the bound.
TEST(PrintSystemJob, AServerThatHangsAtTheJobIsGivenUpWithItsReason)
{
    for (const IppStub::Hang hang : {IppStub::Hang::Job, IppStub::Hang::AfterTheFirstConnection}) {
        IppStub stub(hang);
        const ServerNamed named(stub.server());
        ASSERT_EQ(Probe::Start(kBoundMs)->waitFor(kGenerousMs), Probe::State::Answered);
        JobOutcome outcome;
        QElapsedTimer t;
        t.start();
        mirla::print::SendJob(job("%PDF-1.4\n%%EOF\n"), outcome.receiver());
        // The caller never waits for the server.
        EXPECT_LT(t.elapsed(), kBoundMs);
        const auto result = outcome.wait();
        ASSERT_TRUE(result.has_value()) << "the sender never gave up";
        EXPECT_FALSE(result->sent);
        EXPECT_TRUE(result->why.startsWith(QStringLiteral("Create-Job: ")) &&
                    result->why.contains(QStringLiteral("did not answer")))
            << result->why.toStdString();
        EXPECT_TRUE(stub.documents().isEmpty());
    }
}

// A server that takes the document and never says it took it, and one
// that asks for a password: neither job counts as printed, each is told
// with its reason, and the password is answered by the program (nothing,
// at once) rather than by a prompt on the terminal the program was
// started from.
TEST(PrintSystemJob, AJobTheServerDoesNotConfirmFailsWithItsReason)
{
    struct Case {
        IppStub::Hang hang;
        bool passwordAsked;
        const char* why;
    };
    for (const Case& c : {Case{IppStub::Hang::Document, false, "did not answer"},
                          Case{IppStub::Hang::Password, true, "asks for a password"}}) {
        IppStub stub(c.hang);
        const ServerNamed named(stub.server());
        JobOutcome outcome;
        mirla::print::SendJob(job("%PDF-1.4\n%%EOF\n"), outcome.receiver());
        const auto result = outcome.wait();
        ASSERT_TRUE(result.has_value()) << "the sender never gave up";
        EXPECT_FALSE(result->sent) << result->why.toStdString();
        EXPECT_EQ(result->passwordAsked, c.passwordAsked) << result->why.toStdString();
        EXPECT_TRUE(result->why.contains(QLatin1String(c.why))) << result->why.toStdString();
        if (c.passwordAsked)
            EXPECT_GE(stub.passwordsAsked(), 1);
        else
            EXPECT_EQ(stub.documents().size(), 1);
    }
}

// A server that asks for a password for its list of printers: the look
// ends at once, silent, and says why; a later look asks again.
TEST(PrintSystemProbe, AServerThatAsksForAPasswordIsToldAsSuch)
{
    IppStub stub(IppStub::Hang::Password);
    const ServerNamed named(stub.server());
    const auto probe = Probe::Start(kBoundMs);
    ASSERT_EQ(probe->waitFor(kGenerousMs), Probe::State::Silent);
    EXPECT_TRUE(probe->passwordAsked());
    EXPECT_GE(stub.passwordsAsked(), 1);
    EXPECT_NE(Probe::Start(kBoundMs), probe);
}

// A job the server has not yet answered when the program ends is named in
// the log; one answered is no longer.
TEST(PrintSystemJob, AJobStillOnItsWayIsLogged)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Log_Modul::SetEnabled(true);
    {
        IppStub stub(IppStub::Hang::Document);
        const ServerNamed named(stub.server());
        JobOutcome outcome;
        mirla::print::SendJob(job("%PDF-1.4\n%%EOF\n"), outcome.receiver());
        ASSERT_TRUE(stub.waitUntilHanging(kGenerousMs));
        EXPECT_EQ(mirla::print::JobsUnderway(), QStringList{QStringLiteral("Buero")});
        mirla::print::LogJobsUnderway();
        ASSERT_TRUE(outcome.wait().has_value());
        EXPECT_TRUE(mirla::print::JobsUnderway().isEmpty());
    }
    Log_Modul::SetEnabled(false);
    QFile log(QStringLiteral("debug.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_EQ(lines.count("Print: a printout for the printer 'Buero' was still on its way"), 1) << lines.toStdString();
    QDir::setCurrent(before);
}

} // namespace
