#include "common/printsystem.h"

#include "common/log.h"

#include <cups/cups.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <utility>
#include <chrono>
#include <thread>

namespace mirla::print {
namespace {

// Set by the connection's timeout callback: a wait for the server passed
// its bound. The callback gives up at once, so the print library's call
// returns with an error in place of asking again.
struct GaveUp {
    bool waited = false;
};

int giveUp(http_t*, void* data)
{
    static_cast<GaveUp*>(data)->waited = true;
    return 0;
}

// Set on this thread when the server asked for a password. The print
// library's own answer to that question is a prompt on the terminal the
// program was started from, which waits there without bound and is never
// seen from the desktop; the program has no password to give, so it
// answers nothing and the request fails at once.
thread_local bool t_passwordAsked = false;

const char* answerNoPassword(const char*, http_t*, const char*, const char*, void*)
{
    t_passwordAsked = true;
    return nullptr;
}

// A connection of this thread's own to the print server, every wait on it
// bounded.
class Connection {
public:
    explicit Connection(int boundMs)
    {
        // The library keeps the callback per thread: every thread that asks
        // builds a connection first.
        cupsSetPasswordCB2(answerNoPassword, nullptr);
        t_passwordAsked = false;
        errno = 0;
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, boundMs, nullptr);
        connectTimedOut_ = !http_ && errno == ETIMEDOUT;
        if (http_)
            httpSetTimeout(http_, boundMs / 1000.0, giveUp, &gaveUp_);
    }
    ~Connection()
    {
        if (http_)
            httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* get() const { return http_; }
    // The server took the connection and then let a wait pass its bound,
    // or never took it within the bound.
    bool silent() const { return connectTimedOut_ || gaveUp_.waited; }
    // The server asked for a password on this connection.
    bool passwordAsked() const { return t_passwordAsked; }

private:
    http_t* http_ = nullptr;
    bool connectTimedOut_ = false;
    GaveUp gaveUp_;
};

QString option(const cups_dest_t& dest, const char* name)
{
    return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

QString destName(const cups_dest_t& dest)
{
    QString name = QString::fromUtf8(dest.name);
    if (dest.instance)
        name += QLatin1Char('/') + QString::fromUtf8(dest.instance);
    return name;
}

// The queue a job goes to: a printer's instance is only a set of options.
QByteArray queueOf(const QString& printer) { return printer.section(QLatin1Char('/'), 0, 0).toUtf8(); }

// Asks the printer itself for what a print dialog shows of it, into p.
// False when the server gave no answer.
bool askDetails(http_t* http, PrinterDetails& p)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queueOf(p.name).constData());
    static const char* const wanted[] = {"printer-state",          "printer-info",    "printer-location",
                                         "printer-make-and-model", "media-supported", "media-default"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)), nullptr,
                  wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (!response)
        return false;
    const auto text = [response](const char* name) {
        ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
        return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
    };
    // A printer the server does not know has no details; that is an answer.
    p.detailed = true;
    if (ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
            p.state = ippGetInteger(a, 0);
        for (const auto& [field, name] :
             {std::pair{&p.info, "printer-info"}, std::pair{&p.location, "printer-location"},
              std::pair{&p.makeAndModel, "printer-make-and-model"}}) {
            const QString told = text(name);
            if (!told.isEmpty())
                *field = told;
        }
        p.media.clear();
        if (ipp_attribute_t* a = ippFindAttribute(response, "media-supported", IPP_TAG_ZERO)) {
            for (int i = 0; i < ippGetCount(a) && i < 200; ++i)
                p.media << QString::fromUtf8(ippGetString(a, i, nullptr));
        }
        p.defaultMedia = text("media-default");
        if (!p.media.contains(p.defaultMedia))
            p.defaultMedia.clear();
    }
    ippDelete(response);
    return true;
}

// Create-Job on this connection alone. The print library's own call looks
// the printer up first on the thread's default connection, whose waits are
// not bounded: a server that hangs there would hold the job a minute per
// try.
int createJob(http_t* http, const QByteArray& queue, const char* title, QList<cups_option_t>& options)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (title)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
    cups_option_t* given = options.isEmpty() ? nullptr : options.data();
    for (const ipp_tag_t group : {IPP_TAG_OPERATION, IPP_TAG_JOB, IPP_TAG_SUBSCRIPTION})
        cupsEncodeOptions2(request, int(options.size()), given, group);
    const QByteArray resource = "/printers/" + queue;
    ipp_t* response = cupsDoRequest(http, request, resource.constData());
    int id = 0;
    if (response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            id = ippGetInteger(a, 0);
    }
    ippDelete(response);
    return id;
}

} // namespace

QString ServerName()
{
    // The library keeps the name per thread once asked; the variable is what
    // a fresh thread finds first.
    const QString named = qEnvironmentVariable("CUPS_SERVER");
    return named.isEmpty() ? QString::fromUtf8(cupsServer()) : named;
}

const PrinterDetails* Printers::find(const QString& name) const
{
    for (const PrinterDetails& p : list) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

bool MediaSize(const QString& media, double& widthMm, double& heightMm)
{
    // The last part is WIDTHxHEIGHT and a unit, mm or in.
    QString size = media.section(QLatin1Char('_'), -1);
    double scale = 0;
    if (size.endsWith(QLatin1String("mm")))
        scale = 1;
    else if (size.endsWith(QLatin1String("in")))
        scale = 25.4;
    else
        return false;
    size.chop(2);
    const qsizetype x = size.indexOf(QLatin1Char('x'));
    bool wOk = false, hOk = false;
    const double w = size.left(x).toDouble(&wOk);
    const double h = size.mid(x + 1).toDouble(&hOk);
    if (x <= 0 || !wOk || !hOk || w <= 0 || h <= 0 || w > 10000 || h > 10000)
        return false;
    widthMm = w * scale;
    heightMm = h * scale;
    return true;
}

Question::State Question::state() const
{
    const std::lock_guard lock(lock_);
    return state_;
}

Question::State Question::waitFor(int ms)
{
    std::unique_lock lock(lock_);
    done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_ != State::Asking; });
    return state_;
}

bool Question::passwordAsked() const
{
    const std::lock_guard lock(lock_);
    return passwordAsked_;
}

void Question::Run(const std::shared_ptr<Question>& question, std::function<bool()> ask)
{
    auto run = [question, ask = std::move(ask)] {
        const bool answered = ask();
        const std::lock_guard lock(question->lock_);
        question->passwordAsked_ = t_passwordAsked;
        question->state_ = answered && !t_passwordAsked ? State::Answered : State::Silent;
        question->done_.notify_all();
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (...) {
        const std::lock_guard lock(question->lock_);
        question->state_ = State::Silent;
    }
}

std::shared_ptr<Probe> Probe::Start(int boundMs)
{
    static std::mutex startLock;
    static std::weak_ptr<Probe> asking;
    const std::lock_guard lock(startLock);
    if (auto running = asking.lock(); running && running->state() == State::Asking)
        return running;
    auto probe = std::make_shared<Probe>();
    Run(probe, [probe, boundMs] { return probe->ask(boundMs); });
    asking = probe;
    return probe;
}

bool Probe::ask(int boundMs)
{
    Printers found;
    Connection connection(boundMs);
    if (connection.get()) {
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(connection.get(), &dests);
        for (int i = 0; i < count; ++i) {
            const cups_dest_t& d = dests[i];
            PrinterDetails p{destName(d), option(d, "printer-info"), option(d, "printer-location"),
                             option(d, "printer-make-and-model"), d.is_default != 0};
            p.state = option(d, "printer-state").toInt();
            found.list.append(p);
        }
        cupsFreeDests(count, dests);
        // The printer a print dialog shows first.
        qsizetype first = found.list.isEmpty() ? -1 : 0;
        for (qsizetype i = 0; i < found.list.size(); ++i) {
            if (found.list.at(i).isDefault)
                first = i;
        }
        if (!connection.silent() && first >= 0)
            askDetails(connection.get(), found.list[first]);
    }
    if (connection.silent())
        return false;
    const std::lock_guard lock(lock_);
    printers_ = std::move(found);
    return true;
}

Printers Probe::printers() const
{
    const std::lock_guard lock(lock_);
    return printers_;
}

std::shared_ptr<PrinterQuestion> PrinterQuestion::Start(const PrinterDetails& printer, int boundMs)
{
    auto question = std::make_shared<PrinterQuestion>();
    question->details_ = printer;
    Run(question, [question, printer, boundMs] {
        PrinterDetails told = printer;
        const Connection connection(boundMs);
        // A server gone since the look cannot tell them either.
        if (!connection.get() || !askDetails(connection.get(), told) || connection.silent())
            return false;
        const std::lock_guard lock(question->lock_);
        question->details_ = told;
        return true;
    });
    return question;
}

PrinterDetails PrinterQuestion::details() const
{
    const std::lock_guard lock(lock_);
    return details_;
}

namespace {

// The jobs handed to a thread and not yet taken or given up, by a number
// of their own: what the log names of those the program's end leaves.
std::mutex g_underwayLock;
std::map<quint64, QString> g_underway;
quint64 g_lastJob = 0;

class Underway {
public:
    explicit Underway(const QString& printer)
    {
        const std::lock_guard lock(g_underwayLock);
        number_ = ++g_lastJob;
        g_underway.emplace(number_, printer);
    }
    ~Underway()
    {
        const std::lock_guard lock(g_underwayLock);
        g_underway.erase(number_);
    }
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;

private:
    quint64 number_ = 0;
};

} // namespace

QStringList JobsUnderway()
{
    const std::lock_guard lock(g_underwayLock);
    QStringList printers;
    for (const auto& [number, printer] : g_underway)
        printers << printer;
    return printers;
}

void LogJobsUnderway()
{
    for (const QString& printer : JobsUnderway())
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Print: a printout for the printer '") + printer +
                                QStringLiteral("' was still on its way to the print server (") + ServerName() +
                                QStringLiteral(") when the program ended; it may not be printed"));
}

void SendJob(Job job, std::function<void(const JobResult&)> tell)
{
    auto done = std::make_shared<std::function<void(const JobResult&)>>(std::move(tell));
    // Counted from the hand-over, so that a job whose thread has not yet
    // started is not missed at the end; the thread's share is the only one.
    auto underway = std::make_unique<Underway>(job.printer);
    auto run = [job = std::move(job), done, underway = std::move(underway)]() mutable {
        JobResult result;
        // Taken off the list as its outcome is handed on, which logs a
        // failure itself.
        const auto told = [&] {
            underway.reset();
            (*done)(result);
        };
        Connection connection(job.boundMs);
        const QByteArray queue = queueOf(job.printer);
        // No title: the server names the job itself.
        const QByteArray titleText = job.title.toUtf8();
        const char* title = titleText.isEmpty() ? nullptr : titleText.constData();
        auto failed = [&](const char* step) {
            result.passwordAsked = connection.passwordAsked();
            result.why = QString::fromLatin1(step) + QStringLiteral(": ") +
                (result.passwordAsked ? QStringLiteral("the print server asks for a password")
                     : connection.silent()
                     ? QStringLiteral("the print server did not answer within %1 s").arg(job.boundMs / 1000.0)
                     : QString::fromUtf8(cupsLastErrorString()));
            told();
        };
        if (!connection.get()) {
            result.why = connection.silent() ? QStringLiteral("the print server did not take the connection")
                                             : QStringLiteral("no print server at ") + ServerName();
            told();
            return;
        }
        QList<cups_option_t> options;
        for (const auto& [name, value] : job.options) {
            cups_option_t o;
            o.name = const_cast<char*>(name.constData());
            o.value = const_cast<char*>(value.constData());
            options.append(o);
        }
        const int id = createJob(connection.get(), queue, title, options);
        if (id <= 0)
            return failed("Create-Job");
        result.jobId = id;
        if (cupsStartDocument(connection.get(), queue.constData(), id, title, CUPS_FORMAT_PDF, 1) !=
            HTTP_STATUS_CONTINUE)
            return failed("Send-Document");
        constexpr qsizetype kPart = 64 * 1024;
        for (qsizetype at = 0; at < job.pdf.size(); at += kPart) {
            const qsizetype n = std::min(kPart, job.pdf.size() - at);
            if (cupsWriteRequestData(connection.get(), job.pdf.constData() + at, size_t(n)) != HTTP_STATUS_CONTINUE)
                return failed("Send-Document");
        }
        // Only the server's answer to the document says it took the job: a
        // wait for it given up leaves the library's last status as it was,
        // the OK of Create-Job.
        const QByteArray resource = "/printers/" + queue;
        ipp_t* response = connection.silent() ? nullptr : cupsGetResponse(connection.get(), resource.constData());
        const bool taken = response && !connection.silent() && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
        ippDelete(response);
        if (!taken)
            return failed("Send-Document");
        result.sent = true;
        told();
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (...) {
        JobResult result;
        result.why = QStringLiteral("no thread to send the job on");
        (*done)(result);
    }
}

} // namespace mirla::print
