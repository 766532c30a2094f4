#include "common/printsystem.h"

#include <cups/cups.h>

#include <cerrno>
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

// A connection of this thread's own to the print server, every wait on it
// bounded.
class Connection {
public:
    explicit Connection(int boundMs)
    {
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

// What the toolkit's printer device asks besides the attributes: the
// printer's driver description. Any answer will do, none at all too.
void askDriverDescription(http_t* http, const QByteArray& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PPD);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippDelete(cupsDoRequest(http, request, "/"));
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

std::shared_ptr<Probe> Probe::Start(int boundMs)
{
    static std::mutex startLock;
    static std::weak_ptr<Probe> asking;
    const std::lock_guard lock(startLock);
    if (auto running = asking.lock(); running && running->state() == State::Asking)
        return running;
    auto probe = std::make_shared<Probe>();
    try {
        // The thread keeps its own share: a question that hangs ends on its
        // own, whoever still waits for it.
        std::thread([probe, boundMs] { probe->ask(boundMs); }).detach();
    } catch (...) {
        const std::lock_guard stateLock(probe->lock_);
        probe->state_ = State::Silent;
        return probe;
    }
    asking = probe;
    return probe;
}

void Probe::ask(int boundMs)
{
    Printers found;
    bool silent = false;
    {
        Connection connection(boundMs);
        silent = connection.silent();
        if (connection.get()) {
            cups_dest_t* dests = nullptr;
            const int count = cupsGetDests2(connection.get(), &dests);
            for (int i = 0; i < count; ++i) {
                const cups_dest_t& d = dests[i];
                found.list.append({destName(d), option(d, "printer-info"), option(d, "printer-location"),
                                   option(d, "printer-make-and-model"), d.is_default != 0});
            }
            cupsFreeDests(count, dests);
            // The printer a new set-up takes, asked as the toolkit asks it.
            QString first;
            for (const PrinterDetails& p : found.list) {
                if (p.isDefault)
                    first = p.name;
            }
            if (first.isEmpty() && !found.list.isEmpty())
                first = found.list.constFirst().name;
            if (!connection.silent() && !first.isEmpty()) {
                const QByteArray queue = queueOf(first);
                const QByteArray instance = first.section(QLatin1Char('/'), 1).toUtf8();
                cups_dest_t* dest = cupsGetNamedDest(connection.get(), queue.constData(),
                                                     instance.isEmpty() ? nullptr : instance.constData());
                cupsFreeDests(dest ? 1 : 0, dest);
                if (!connection.silent())
                    askDriverDescription(connection.get(), queue);
            }
            silent = connection.silent();
        }
    }
    const std::lock_guard lock(lock_);
    state_ = silent ? State::Silent : State::Answered;
    if (!silent)
        printers_ = std::move(found);
    done_.notify_all();
}

Probe::State Probe::state() const
{
    const std::lock_guard lock(lock_);
    return state_;
}

Probe::State Probe::waitFor(int ms)
{
    std::unique_lock lock(lock_);
    done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_ != State::Asking; });
    return state_;
}

Printers Probe::printers() const
{
    const std::lock_guard lock(lock_);
    return printers_;
}

void SendJob(Job job, std::function<void(const JobResult&)> tell)
{
    auto done = std::make_shared<std::function<void(const JobResult&)>>(std::move(tell));
    auto run = [job = std::move(job), done] {
        JobResult result;
        Connection connection(job.boundMs);
        const QByteArray queue = queueOf(job.printer);
        // No title: the server names the job itself.
        const QByteArray titleText = job.title.toUtf8();
        const char* title = titleText.isEmpty() ? nullptr : titleText.constData();
        auto failed = [&](const char* step) {
            result.why = QString::fromLatin1(step) + QStringLiteral(": ") +
                (connection.silent()
                     ? QStringLiteral("the print server did not answer within %1 s").arg(job.boundMs / 1000.0)
                     : QString::fromUtf8(cupsLastErrorString()));
            (*done)(result);
        };
        if (!connection.get()) {
            result.why = connection.silent() ? QStringLiteral("the print server did not take the connection")
                                             : QStringLiteral("no print server at ") + ServerName();
            (*done)(result);
            return;
        }
        QList<cups_option_t> options;
        for (const auto& [name, value] : job.options) {
            cups_option_t o;
            o.name = const_cast<char*>(name.constData());
            o.value = const_cast<char*>(value.constData());
            options.append(o);
        }
        const int id = cupsCreateJob(connection.get(), queue.constData(), title, int(options.size()),
                                     options.isEmpty() ? nullptr : options.data());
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
        if (cupsFinishDocument(connection.get(), queue.constData()) > IPP_STATUS_OK_CONFLICTING)
            return failed("Send-Document");
        result.sent = true;
        (*done)(result);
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
