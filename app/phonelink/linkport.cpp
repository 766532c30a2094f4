#include "linkport.h"

#include <common/codec.h>
#include <common/inifile.h>
#include <common/settings.h>

#include <QFileInfo>
#include <QSerialPort>

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace mirla::phonelink {

LinkPort::LinkPort(QObject* parent) : QObject(parent), port_(new QSerialPort(this))
{
    // A line that hung up keeps the port's read notifier firing with nothing
    // to read: the port closes once the event that reported it is over.
    QObject::connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError)
            QMetaObject::invokeMethod(
                this, [this] { checkHangUp(); }, Qt::QueuedConnection);
    });
}

LinkPort::~LinkPort()
{
    if (port_->isOpen())
        port_->close();
}

QString LinkPort::devicePath(int n)
{
    const QString def = QStringLiteral("/dev/ttyS") + QString::number(n - 1);
    const QString file = ::Settings().SettingsFile;
    if (file.isEmpty())
        return def;
    const QString v =
        mirla::ini::readString(file, QStringLiteral("Setup"), QStringLiteral("ComDevice") + QString::number(n));
    return v.isEmpty() ? def : v;
}

bool LinkPort::PortOpen() const { return port_->isOpen(); }

int LinkPort::PortOpen(bool open)
{
    if (!open) {
        if (port_->isOpen())
            port_->close();
        return 0;
    }
    if (port_->isOpen())
        return kPortInUse;
    hungUp_ = false;
    leftover_.clear();
    const QString path = devicePath(commPort_);
    if (!QFileInfo::exists(path))
        return kNoSuchPort;

    // "baud,parity,data,stop"
    const QStringList parts = settings_.split(QLatin1Char(','));
    bool ok = parts.size() == 4;
    const int baud = ok ? parts[0].trimmed().toInt(&ok) : 0;
    if (!ok || baud <= 0)
        return kOtherError;
    port_->setPortName(path);
    port_->setBaudRate(baud);
    const QChar parity = parts[1].trimmed().toLower().isEmpty() ? QLatin1Char('n') : parts[1].trimmed().toLower()[0];
    port_->setParity(parity == QLatin1Char('e')       ? QSerialPort::EvenParity
                         : parity == QLatin1Char('o') ? QSerialPort::OddParity
                         : parity == QLatin1Char('m') ? QSerialPort::MarkParity
                         : parity == QLatin1Char('s') ? QSerialPort::SpaceParity
                                                      : QSerialPort::NoParity);
    switch (parts[2].trimmed().toInt()) {
    case 5:
        port_->setDataBits(QSerialPort::Data5);
        break;
    case 6:
        port_->setDataBits(QSerialPort::Data6);
        break;
    case 7:
        port_->setDataBits(QSerialPort::Data7);
        break;
    default:
        port_->setDataBits(QSerialPort::Data8);
        break;
    }
    port_->setStopBits(parts[3].trimmed() == QLatin1String("2") ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);

    if (!port_->open(QIODevice::ReadWrite)) {
        const auto error = port_->error();
        port_->clearError();
        if (error == QSerialPort::DeviceNotFoundError)
            return kNoSuchPort;
        // A lock held by another user reads as a permission error; so do
        // missing rights, which the file's own access tells apart.
        if (error == QSerialPort::PermissionError && ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            return kPortInUse;
        return kOtherError;
    }
    // The exclusive-use flag of the terminal does not keep root out, so the
    // port also takes a lock of its own that other users of it see.
    if (::flock(static_cast<int>(port_->handle()), LOCK_EX | LOCK_NB) != 0) {
        port_->close();
        return kPortInUse;
    }
    return 0;
}

void LinkPort::Output(const QString& text)
{
    if (!port_->isOpen())
        return;
    port_->write(mirla::codec::toAnsi(text));
    // Out now: callers may pause without running events.
    for (int i = 0; i < 200 && port_->bytesToWrite() > 0; ++i)
        if (!port_->waitForBytesWritten(10))
            port_->flush();
    port_->clearError();
}

QString LinkPort::Input()
{
    if (!port_->isOpen())
        return mirla::codec::fromAnsi(std::exchange(leftover_, {}));
    port_->waitForReadyRead(0); // takes what the system holds without waiting
    port_->clearError();
    const QByteArray bytes = port_->readAll();
    if (bytes.isEmpty() && checkHangUp())
        return mirla::codec::fromAnsi(std::exchange(leftover_, {}));
    return mirla::codec::fromAnsi(bytes);
}

bool LinkPort::checkHangUp()
{
    if (!port_->isOpen())
        return false;
    pollfd p{static_cast<int>(port_->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        return false;
    leftover_ += port_->readAll();
    port_->close();
    port_->clearError();
    hungUp_ = true;
    return true;
}

} // namespace mirla::phonelink
