// The print server (CUPS), asked with a bound and never on the calling
// thread. A server that takes the connection and then does not answer holds
// every question of the print library for a minute and asks again, without
// end, on the thread that asks (the toolkit's printer classes ask that way,
// which is why the program uses none of them). Here each question runs on a
// thread of its own over a connection of its own, whose every wait for the
// server is bounded; a question that hangs is left to end on its own.
//
// The server is the one the print library names for this process
// (CUPS_SERVER, the user's and the system's client.conf).
//
// Thread: any. What a question hands back runs on the question's thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace mirla::print {

// The print server this process asks, as the print library names it
// ("host:port" or a socket's path), for the log.
QString ServerName();

struct PrinterDetails {
    QString name; // the queue, "queue/instance" for an instance
    QString info; // what the server calls it for people
    QString location;
    QString makeAndModel;
    bool isDefault = false;
    // IPP printer-state: 3 idle, 4 printing, 5 stopped; 0 not told.
    int state = 0;
    // Set once the printer itself answered for the details below; the list
    // of printers alone does not tell them.
    bool detailed = false;
    QStringList media;    // the paper it takes, as IPP media names ("iso_a4_210x297mm")
    QString defaultMedia; // one of media, or none
};

struct Printers {
    QList<PrinterDetails> list;
    // The details of the printer of that name, or none.
    const PrinterDetails* find(const QString& name) const;
};

// The width and height in millimetres an IPP media name carries in its last
// part ("iso_a4_210x297mm", "na_letter_8.5x11in"); false for a name that
// carries none.
bool MediaSize(const QString& media, double& widthMm, double& heightMm);

// A question to the print server on a thread of its own, every wait for
// the server bounded.
class Question {
public:
    enum class State {
        Asking,   // no answer yet
        Answered, // every question answered (no server at all counts: no printers)
        Silent,   // a question got no answer within its bound
    };
    virtual ~Question() = default;

    State state() const;
    // Blocks up to ms for an answer (never on the windows' thread).
    State waitFor(int ms);
    // The server asked for a password, which the program never has (the
    // question is then Silent).
    bool passwordAsked() const;

protected:
    // Runs ask on a thread of its own that keeps its own share of the
    // question: a question that hangs ends on its own, whoever still waits
    // for it. Silent at once when no thread could be started.
    static void Run(const std::shared_ptr<Question>& question, std::function<bool()> ask);

    mutable std::mutex lock_;

private:
    std::condition_variable done_;
    State state_ = State::Asking;
    bool passwordAsked_ = false;
};

// One look at the print server: its printers, its default printer, and the
// details of the printer a print dialog shows first (the default, else the
// first).
class Probe final : public Question {
public:
    // The look still asking, when one is (a second look at a server that
    // hangs would only hang beside it), else a new one. boundMs bounds each
    // wait for the server.
    static std::shared_ptr<Probe> Start(int boundMs);

    // What the server told, once Answered.
    Printers printers() const;

private:
    bool ask(int boundMs);

    Printers printers_;
};

// The details of one printer (PrinterDetails::detailed), asked of the
// printer itself.
class PrinterQuestion final : public Question {
public:
    static std::shared_ptr<PrinterQuestion> Start(const PrinterDetails& printer, int boundMs);

    // The printer's details as told, once Answered; before, as given.
    PrinterDetails details() const;

private:
    PrinterDetails details_;
};

// Where a printout goes and how, as a print dialog chose it.
struct Setup {
    QString printer; // the print server's printer ("queue" or "queue/instance"), or none
    QString file;    // else the PDF file it is written to
    QString media;   // the paper as an IPP media name, or none
    double paperWidthMm = 210, paperHeightMm = 297;
    int copies = 1;
    bool collate = false;
};

struct Job {
    QString printer; // as the print dialog names it ("queue" or "queue/instance")
    QString title;
    QByteArray pdf; // the whole document
    // The job's options (name, value), as the print library encodes them.
    QList<QPair<QByteArray, QByteArray>> options;
    // Bounds each wait for the server: its answer to each step, and its
    // taking of each part of the document.
    int boundMs = 10000;
};

struct JobResult {
    bool sent = false; // the server took the job whole and said so
    int jobId = 0;
    QString why;                // when not sent: the server's or the library's reason
    bool passwordAsked = false; // when not sent: the server asked for a password
};

// Sends the job on a thread of its own; done runs there once the server
// took it whole or gave up (at once, on the caller's thread, only when no
// thread could be started).
void SendJob(Job job, std::function<void(const JobResult&)> done);

// The printers of the jobs handed to SendJob whose outcome is not yet
// known.
QStringList JobsUnderway();
// Logs each job still on its way (the program's end leaves them).
void LogJobsUnderway();

} // namespace mirla::print
