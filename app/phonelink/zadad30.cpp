#include "zadad30.h"

#include "linkport.h"
#include "linkwait.h"

#include <common/language.h>
#include <common/linknotice.h>
#include <common/log.h>
#include <common/prompt.h>
#include <common/settings.h>

#include <utility>

namespace mirla::phonelink {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString lang(int id) { return modLanguage::GetLangString(id); }

void info(const QString& text)
{
    mirla::prompt().message(text, mirla::PromptButtons::Ok, mirla::PromptIcon::Information);
}

std::int16_t phoneType() { return ::Settings().PhoneType; }

} // namespace

Zadad30::Zadad30() = default;
Zadad30::~Zadad30() = default;

void Zadad30::setTapi(TapiTransport* tapi) { tapi_ = tapi ? tapi : &shippedTapi_; }

bool Zadad30::usesTapi() const { return ::Settings().USETAPI == 1; }

void Zadad30::trace(const QString& prefix, const QString& line)
{
    Log_Modul::WriteLog(::Settings().ProgramFolder + QStringLiteral("log.txt"),
                        prefix + QLatin1Char('\t') + maskPin(line));
}

void Zadad30::mainSetStatus()
{
    if (auto* main = mirla::Services().mainWindow)
        main->setStatus();
}

void Zadad30::closedNotice()
{
    if (mirla::closedLinkNoticeMayShow())
        info(lang(2000));
    else
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Zadad30: link closed: ") + lang(2000).simplified());
}

void Zadad30::setLinkObjects(QObject* statusWindow, QObject* serialPort)
{
    statusWindow_ = statusWindow;
    port_ = qobject_cast<LinkPort*>(serialPort);
    // Start-up hands the link its status window: a save the last run left
    // unfinished is told now.
    if (statusWindow)
        tellCutSave();
}

void Zadad30::showMessage(const QString& text, QObject* owner) { mirla::prompt().showMessageWindow(text, owner); }

// --- Sending -------------------------------------------------------------------

bool Zadad30::portLost()
{
    if (!connected_ || usesTapi() || !port_ || !port_->HungUp())
        return false;
    Log_Modul::WriteLog(QStringLiteral("debug.txt"), QStringLiteral("Zadad30: the serial line hung up"));
    disconnect();
    closedNotice();
    return true;
}

std::int16_t Zadad30::sendCommand(const QString& command)
{
    const std::int16_t sent = transmit(command);
    if (sent == 1)
        owedReplies_.push_back(linkNow());
    return sent;
}

bool Zadad30::takeOwedReply()
{
    // A command that never got its reply owes none after a wait's time.
    const double now = linkNow();
    while (!owedReplies_.empty() && now - owedReplies_.front() > kReplyUnits)
        owedReplies_.pop_front();
    if (owedReplies_.empty())
        return false;
    owedReplies_.pop_front();
    return true;
}

std::int16_t Zadad30::transmit(const QString& command)
{
    if (portLost())
        return 0;
    if (!connected_) {
        closedNotice();
        return 0;
    }
    // One command per line: a name, a key text or a DDE command must not be
    // able to carry a second command behind a line end of its own.
    QString text = command;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(0));
    try {
        if (usesTapi())
            tapi_->appDataSend(text + QLatin1Char('\r'));
        else if (port_)
            port_->Output(text + QLatin1Char('\r'));
    } catch (...) {
        // A failing transport is not noticed here.
    }
    trace(QStringLiteral("OUT:"), text);
    return 1;
}

std::int16_t Zadad30::sendCommandWaitOK(const QString& command)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A transfer the program's end has cut sends nothing more that
        // would wait for its reply.
        if (transferCut())
            return 0;
        okReceived_ = false;
        if (transmit(command) == 0)
            return 0;
        const bool outer = std::exchange(waitingForOk_, true);
        const WaitEnd end = waitUntil(linkNow(), kReplyUnits, [this] { return okReceived_ || !connected_; });
        waitingForOk_ = outer;
        if (end == WaitEnd::Done && okReceived_)
            return 1;
        if (!connected_)
            return 0; // the line went away meanwhile; that has been said
        // The program's end is no silence of the telephone: the command is
        // not sent again.
        if (end == WaitEnd::Cancelled)
            return 0;
    }
    return 0;
}

std::int16_t Zadad30::checkPhone()
{
    if (!connected_)
        return 0;
    if (usesTapi())
        return 1;
    if (sendCommandWaitOK(QStringLiteral("AT")) == 0)
        return 0;
    if (phoneType() == 4)
        return 1;
    return sendCommandWaitOK(QStringLiteral("ATTU"));
}

void Zadad30::setCallReporting(bool on)
{
    if (usesTapi())
        return;
    if (phoneType() == 4) {
        // A transfer the program's end has cut waits for nothing more, but
        // the telephone must not be left without its call reporting.
        if (on && transferCut())
            sendCommand(QStringLiteral("ATQ0"));
        else
            sendCommandWaitOK(on ? QStringLiteral("ATQ0") : QStringLiteral("ATQ1"));
    } else
        sendCommand(on ? QStringLiteral("ATS0=135") : QStringLiteral("ATS0=0"));
}

// --- Open and close --------------------------------------------------------------

void Zadad30::connect()
{
    if (connected_)
        disconnect();
    if (usesTapi()) {
        tapi_->init();
        if (!tapi_->available()) {
            info(lang(2007) + QLatin1Char(' ') + tapi_->statusText() + kCrLf + lang(2008));
            return;
        }
        const std::int32_t r = tapi_->openLine();
        if (r < 0) {
            info(lang(2007) + kCrLf + lang(r == kLineErrAllocated ? 2002 : 2003));
            return;
        }
        connected_ = true;
        checkPhone();
        mainSetStatus();
        return;
    }
    if (!port_) {
        // No port was handed over: nothing can be opened.
        info(lang(2000));
        return;
    }
    if (port_->PortOpen()) {
        connected_ = true;
        mainSetStatus();
        return;
    }
    const int n = ::Settings().ComPort;
    port_->CommPort(n);
    port_->Settings(phoneType() == 4 ? QStringLiteral("9600,n,8,1") : QStringLiteral("2400,n,8,1"));
    switch (port_->PortOpen(true)) {
    case 0:
        break;
    case LinkPort::kNoSuchPort:
        info(lang(2001) + QString::number(n) + QLatin1Char(':') + kCrLf + lang(2004));
        return;
    case LinkPort::kPortInUse:
        info(lang(2001) + QString::number(n) + QLatin1Char(':') + kCrLf + lang(2002));
        return;
    default:
        info(lang(2000));
        return;
    }
    port_->Output(QStringLiteral("AT\r\n"));
    runPendingEvents();
    port_->Output(QStringLiteral("ATE0\r\n"));
    connected_ = true;
    if (checkPhone() == 1) {
        mainSetStatus();
    } else {
        info(lang(2003));
        disconnect();
    }
}

void Zadad30::disconnect()
{
    if (port_ && port_->PortOpen())
        port_->PortOpen(false);
    if (tapi_->available() && tapi_->hLine() != 0)
        tapi_->closeLine();
    connected_ = false;
    owedReplies_.clear(); // a closed line owes nothing
    mainSetStatus();
}

// --- TAPI --------------------------------------------------------------------------

bool Zadad30::tapiAvailable() const { return tapi_->available(); }
int Zadad30::tapiHangup() { return tapi_->available() ? tapi_->hangup() : 0; }
int Zadad30::tapiAnswer() { return tapi_->available() ? tapi_->answer() : 0; }
void Zadad30::tapiProcessMessages() { tapi_->processMessages(); }
void Zadad30::tapiShutdown() { tapi_->shutdown(); }
std::int32_t Zadad30::showLineConfigDialog(QObject* owner) { return tapi_->showLineConfigDialog(owner); }

// --- Receiving ---------------------------------------------------------------------

void Zadad30::pollSerial()
{
    if (port_ && (port_->PortOpen() || port_->HungUp())) {
        const QString text = port_->Input();
        if (!text.isEmpty())
            receiveData(text);
    }
    portLost();
}

void Zadad30::setLastBookLineTimeNow() { lastBookLineTime_ = linkNow(); }

void Zadad30::receiveData(const QString& text)
{
    buffer_ += text;
    // A line handler that runs events can bring more text here: the outer
    // call goes on with it in order.
    if (receiving_)
        return;
    receiving_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{receiving_};

    const auto dropped = [] {
        Log_Modul::WriteLog(QStringLiteral("debug.txt"),
                            QStringLiteral("Zadad30 ReceiveData: line longer than ") + QString::number(kMaxLine) +
                                QStringLiteral(" characters dropped"));
    };
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = buffer_.indexOf(kCrLf, pos);
        if (end < 0)
            break;
        const qsizetype length = end - pos;
        const qsizetype begin = pos;
        pos = end + 2;
        if (discarding_) {
            // The rest of a line that was too long.
            discarding_ = false;
            continue;
        }
        // The bound holds whether the line came whole or in pieces.
        if (length > kMaxLine) {
            dropped();
            continue;
        }
        try {
            dispatchLine(buffer_.mid(begin, length));
        } catch (...) {
            // One bad line never stops the link.
        }
    }
    buffer_.remove(0, pos);
    // A CR at the end may be the first half of the line's end.
    const bool endsInCr = buffer_.endsWith(QLatin1Char('\r'));
    if (!discarding_ && buffer_.size() - (endsInCr ? 1 : 0) > kMaxLine) {
        dropped();
        discarding_ = true;
    }
    if (discarding_)
        buffer_ = endsInCr ? QStringLiteral("\r") : QString();
}

void Zadad30::dispatchLine(const QString& line)
{
    trace(QStringLiteral("IN:"), line);
    const std::int16_t type = phoneType();
    // A reply to a command sent without a wait answers that command, not the
    // one a wait is for.
    const bool ok = line.startsWith(QLatin1String("OK"));
    const bool owed = (ok || line.startsWith(QLatin1String("ERROR"))) && takeOwedReply();
    if (ok) {
        if (type == 4 && ((transferState_ == 3 && currentUser_ == 3) || (transferState_ == 1 && lineCount_ > 1)))
            transferEnd_ = true;
        // Outside a wait every OK still counts, as readers of OkReceived expect.
        if (!owed || !waitingForOk_)
            okReceived_ = true;
    }
    const QStringView head = QStringView(line).left(4);
    const bool konfig3040 = head == QLatin1String("ATPS");
    if (konfig3040 || head == QLatin1String("ATSP") || head == QLatin1String("ATSU")) {
        lineCount_ = static_cast<std::int16_t>(lineCount_ + (konfig3040 ? 2 : 1));
        setProgress(lineCount_);
        // A configuration read keeps its replies for configuration 1.
        if (konfigReplies_ && konfigReplies_->size() < kMaxKonfigReplies)
            konfigReplies_->push_back(line);
        parseKonfigReply(line);
        return;
    }
    if (usesTapi() && !line.startsWith(QLatin1String("AT")))
        return;
    auto* calls = mirla::Services().callHandling;
    if (!calls)
        return;
    try {
        switch (type) {
        case 0:
            if (calls->isNewCallLine(line)) {
                ::Settings().PhoneType = 1;
                PublishCallSettings();
                calls->translate2030new(line);
            } else {
                calls->translate30old(line);
            }
            break;
        case 1:
            if (calls->isOldCallLine(line)) {
                ::Settings().PhoneType = 0;
                PublishCallSettings();
                calls->translate30old(line);
            } else {
                calls->translate2030new(line);
            }
            break;
        case 2:
            calls->translate40(line);
            break;
        case 3: {
            std::int16_t& firmware = ::Settings().SelFirmware;
            if (calls->isOldCallLine(line))
                firmware = 0;
            if (calls->isNewCallLine(line))
                firmware = 1;
            if (firmware == 0)
                calls->translate30old(line);
            else if (firmware == 1)
                calls->translate2030new(line);
            break;
        }
        case 4:
            calls->translate22(line);
            break;
        default:
            break;
        }
    } catch (...) {
        // A translator's failure ends with its line.
    }
}

// --- Progress --------------------------------------------------------------------

void Zadad30::setProgress(std::int16_t value)
{
    const bool done = value == 100 || value < 0;
    const int bar = done ? 100 : value % 101;
    const QString count = (transferState_ == 1 && !done) ? QString::number(lineCount_) : QString();
    // A window may unregister itself while it is told.
    const QVector<mirla::LinkWindow*> windows = mirla::linkWindows();
    using Kind = mirla::LinkWindow::Kind;
    for (Kind kind : {Kind::Phonebook, Kind::Konfig, Kind::KonfigE22}) {
        for (mirla::LinkWindow* w : windows) {
            if (w->linkWindowKind() != kind || !mirla::linkWindows().contains(w))
                continue;
            try {
                w->linkSetStatus();
                w->linkSetProgress(bar, kind == Kind::Phonebook ? count : QString());
            } catch (...) { }
        }
    }
    for (mirla::LinkWindow* w : windows) {
        if (w->linkWindowKind() == Kind::Main && mirla::linkWindows().contains(w)) {
            try {
                w->linkEnableDisableDial();
            } catch (...) { }
        }
    }
}

void Zadad30::enableEditors()
{
    const QVector<mirla::LinkWindow*> windows = mirla::linkWindows();
    for (mirla::LinkWindow* w : windows) {
        const auto kind = w->linkWindowKind();
        if ((kind == mirla::LinkWindow::Kind::Konfig || kind == mirla::LinkWindow::Kind::KonfigE22) &&
            mirla::linkWindows().contains(w)) {
            try {
                w->linkEnable();
            } catch (...) { }
        }
    }
}

// --- Helpers -------------------------------------------------------------------------

std::int64_t readNumber(QStringView text)
{
    constexpr std::int64_t kBound = std::int64_t(1) << 40;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
            ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    std::int64_t whole = 0;
    for (;; ++i) {
        skipBlanks();
        if (i >= n || !text[i].isDigit() || text[i].unicode() > '9')
            break;
        whole = std::min(kBound, whole * 10 + (text[i].unicode() - '0'));
    }
    int first = -1;    // first digit of the fraction
    bool rest = false; // any non-zero digit after it
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        for (;; ++i) {
            skipBlanks();
            if (i >= n || text[i].unicode() < '0' || text[i].unicode() > '9')
                break;
            const int d = text[i].unicode() - '0';
            if (first < 0)
                first = d;
            else if (d != 0)
                rest = true;
        }
    }
    if (first > 5 || (first == 5 && (rest || (whole & 1) != 0)))
        whole = std::min(kBound, whole + 1);
    return negative ? -whole : whole;
}

QString maskPin(const QString& line)
{
    const qsizetype at = line.indexOf(QLatin1String("TABPIN"));
    if (at < 0 || line.size() <= at + 7)
        return line;
    return line.left(at + 7) + QStringLiteral("****");
}

} // namespace mirla::phonelink
