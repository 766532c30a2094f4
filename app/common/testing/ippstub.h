// A print server of the test's own on the loopback: it speaks just enough
// HTTP and IPP for the print library (the list of printers, the default
// printer, a printer's attributes, its driver description, a job and its
// document) and can be told to hang, the connection open and nothing
// answered: at a printer's attributes, at another printer's than the
// default's, at the job, or at everything after the first connection was
// answered whole; or it can take the document and never answer it, or ask
// for a password at every request. Reach it through
// CUPS_SERVER=server() (or a client.conf naming it in the test's own
// home). Every document it takes whole is kept.
//
// Thread: the test's; the server answers on threads of its own, one per
// connection, all ended by the destructor.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cups/cups.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace mirla::testing {

class IppStub {
public:
    enum class Hang {
        Nothing,
        Attributes,                      // the list and the default answered, a printer's own attributes never
        Job,                             // everything but the job answered
        OtherPrinter,                    // a printer's attributes hang unless it is the default
        AfterTheFirstConnection,         // the first connection answered, every later one hangs
        Document,                        // the document taken whole and kept, its answer never given
        Password,                        // nothing answered but with a request for a password
        PasswordAfterTheFirstConnection, // the first connection answered, every later one asks for a password
    };

    explicit IppStub(Hang hang = Hang::Nothing, QStringList printers = {QStringLiteral("Buero")},
                     QString defaultPrinter = QStringLiteral("Buero"))
        : hang_(hang), printers_(std::move(printers)), default_(std::move(defaultPrinter))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &length) != 0 || ::listen(listen_, 16) != 0)
            return;
        port_ = ntohs(sa.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~IppStub()
    {
        {
            const std::lock_guard lock(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (listen_ >= 0)
            ::shutdown(listen_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        {
            const std::lock_guard lock(lock_);
            for (const int fd : clients_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : served_)
            t.join();
        if (listen_ >= 0)
            ::close(listen_);
    }
    IppStub(const IppStub&) = delete;
    IppStub& operator=(const IppStub&) = delete;

    bool running() const { return port_ != 0; }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    QList<QByteArray> documents() const
    {
        const std::lock_guard lock(lock_);
        return documents_;
    }
    // The names of the operations asked so far, in order ("Create-Job").
    QStringList operations() const
    {
        const std::lock_guard lock(lock_);
        return operations_;
    }
    // Waits up to ms until n documents came whole.
    bool waitForDocuments(int n, int ms)
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return documents_.size() >= n; });
    }
    // How many requests were answered with a request for a password.
    int passwordsAsked() const
    {
        const std::lock_guard lock(lock_);
        return passwordsAsked_;
    }
    // Waits up to ms until the server hangs in an answer it never gives.
    bool waitUntilHanging(int ms)
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return hanging_ > 0; });
    }

private:
    struct Memory {
        const QByteArray* data;
        qsizetype at = 0;
    };
    static ssize_t readMemory(void* context, ipp_uchar_t* buffer, size_t bytes)
    {
        auto* m = static_cast<Memory*>(context);
        const qsizetype n = std::min<qsizetype>(qsizetype(bytes), m->data->size() - m->at);
        std::memcpy(buffer, m->data->constData() + m->at, size_t(n));
        m->at += n;
        return n;
    }
    static ssize_t writeMemory(void* context, ipp_uchar_t* buffer, size_t bytes)
    {
        static_cast<QByteArray*>(context)->append(reinterpret_cast<const char*>(buffer), qsizetype(bytes));
        return ssize_t(bytes);
    }

    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            const std::lock_guard lock(lock_);
            if (fd < 0 || stopping_) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            clients_.push_back(fd);
            const bool first = served_.empty();
            served_.emplace_back([this, fd, first] { serve(fd, first); });
        }
    }

    // One connection: requests one after the other, until the client or the
    // destructor closes it.
    void serve(int fd, bool first)
    {
        QByteArray in;
        for (;;) {
            QByteArray body;
            if (!readRequest(fd, in, body))
                break;
            if (hang_ == Hang::AfterTheFirstConnection && !first) {
                hangHere();
                break;
            }
            if (hang_ == Hang::Password || (hang_ == Hang::PasswordAfterTheFirstConnection && !first)) {
                {
                    const std::lock_guard lock(lock_);
                    ++passwordsAsked_;
                }
                if (!send(fd,
                          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Stub\"\r\n"
                          "Content-Length: 0\r\n\r\n"))
                    break;
                continue;
            }
            if (!answer(fd, body))
                break;
        }
        const std::lock_guard lock(lock_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
        ::close(fd);
    }

    static bool fill(int fd, QByteArray& in)
    {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        in.append(buffer, n);
        return true;
    }

    static bool send(int fd, const QByteArray& data)
    {
        qsizetype at = 0;
        while (at < data.size()) {
            const ssize_t n = ::send(fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }

    // Reads one HTTP request's body (plain or chunked) into body.
    static bool readRequest(int fd, QByteArray& in, QByteArray& body)
    {
        qsizetype end;
        while ((end = in.indexOf("\r\n\r\n")) < 0) {
            if (!fill(fd, in))
                return false;
        }
        const QByteArray head = in.left(end).toLower();
        in.remove(0, end + 4);
        if (head.contains("expect: 100-continue") && !send(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
        if (head.contains("transfer-encoding: chunked")) {
            for (;;) {
                qsizetype line;
                while ((line = in.indexOf("\r\n")) < 0) {
                    if (!fill(fd, in))
                        return false;
                }
                bool ok = false;
                const qsizetype size = in.left(line).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return false;
                in.remove(0, line + 2);
                while (in.size() < size + 2) {
                    if (!fill(fd, in))
                        return false;
                }
                body.append(in.left(size));
                in.remove(0, size + 2);
                if (size == 0)
                    return true;
            }
        }
        qsizetype length = 0;
        for (const QByteArray& field : head.split('\n')) {
            if (field.startsWith("content-length:"))
                length = field.mid(15).trimmed().toLongLong();
        }
        while (in.size() < length) {
            if (!fill(fd, in))
                return false;
        }
        body = in.left(length);
        in.remove(0, length);
        return true;
    }

    void addPrinter(ipp_t* response, const QString& name) const
    {
        const QByteArray n = name.toUtf8();
        const QByteArray uri = QStringLiteral("ipp://%1/printers/%2").arg(server(), name).toUtf8();
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, n.constData());
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, uri.constData());
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, n.constData());
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "Flur");
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr, "Stub Laser 1");
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_BW | CUPS_PRINTER_COPIES);
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        static const char* const media[] = {"iso_a4_210x297mm", "iso_a5_148x210mm", "na_letter_8.5x11in"};
        ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", 3, nullptr, media);
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, media[0]);
    }

    // Holds the connection without an answer until the destructor.
    bool hangHere()
    {
        std::unique_lock lock(lock_);
        ++hanging_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return stopping_; });
        return false;
    }

    bool answer(int fd, const QByteArray& body)
    {
        ipp_t* request = ippNew();
        Memory source{&body};
        if (ippReadIO(&source, readMemory, 1, nullptr, request) != IPP_STATE_DATA) {
            ippDelete(request);
            return false;
        }
        const ipp_op_t op = ippGetOperation(request);
        const QByteArray document = body.mid(source.at);
        {
            const std::lock_guard lock(lock_);
            operations_ << QString::fromUtf8(ippOpString(op));
        }
        ipp_t* response = ippNew();
        ippSetVersion(response, 2, 0);
        ippSetRequestId(response, ippGetRequestId(request));
        ippSetStatusCode(response, IPP_STATUS_OK);
        ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
        ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
        bool hang = false;
        switch (op) {
        case IPP_OP_CUPS_GET_PRINTERS:
            for (qsizetype i = 0; i < printers_.size(); ++i) {
                if (i > 0)
                    ippAddSeparator(response);
                addPrinter(response, printers_.at(i));
            }
            break;
        case IPP_OP_CUPS_GET_DEFAULT:
            if (default_.isEmpty())
                ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
            else
                addPrinter(response, default_);
            break;
        case IPP_OP_GET_PRINTER_ATTRIBUTES: {
            ipp_attribute_t* uri = ippFindAttribute(request, "printer-uri", IPP_TAG_URI);
            const QString asked =
                uri ? QString::fromUtf8(ippGetString(uri, 0, nullptr)).section(QLatin1Char('/'), -1) : default_;
            hang = hang_ == Hang::Attributes || (hang_ == Hang::OtherPrinter && asked != default_);
            if (printers_.contains(asked))
                addPrinter(response, asked);
            else
                ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
            break;
        }
        case IPP_OP_CUPS_GET_PPD:
            ippSetStatusCode(response, IPP_STATUS_ERROR_NOT_FOUND);
            break;
        case IPP_OP_CREATE_JOB:
            hang = hang_ == Hang::Job;
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
            break;
        case IPP_OP_PRINT_JOB:
        case IPP_OP_SEND_DOCUMENT: {
            hang = hang_ == Hang::Job || hang_ == Hang::Document;
            if (hang_ != Hang::Job) {
                const std::lock_guard lock(lock_);
                documents_ << document;
            }
            changed_.notify_all();
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
            break;
        }
        default:
            break;
        }
        ippDelete(request);
        if (hang) {
            ippDelete(response);
            return hangHere();
        }
        QByteArray out;
        ippWriteIO(&out, writeMemory, 1, nullptr, response);
        ippDelete(response);
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + QByteArray::number(out.size()) +
            "\r\n\r\n";
        return send(fd, head + out);
    }

    const Hang hang_;
    const QStringList printers_;
    const QString default_;
    int listen_ = -1;
    int port_ = 0;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int hanging_ = 0;
    int passwordsAsked_ = 0;
    std::vector<int> clients_;
    std::thread acceptor_;
    std::vector<std::thread> served_;
    QList<QByteArray> documents_;
    QStringList operations_;
};

} // namespace mirla::testing
