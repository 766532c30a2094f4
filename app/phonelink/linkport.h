// The serial port of the telephone link: the operations the link uses
// (choose the port, settings, open and close, write, read) over Qt
// SerialPort.
//
// Port number n is the device named by [Setup] "ComDevice"n of the settings
// file (only read), else "/dev/ttyS"(n-1). Texts cross as Windows-1252
// bytes, losslessly.
//
// Thread: the thread that created it (the user-interface thread).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;

namespace mirla::phonelink {

class LinkPort : public QObject {
    Q_OBJECT
public:
    // Errors of opening, by the numbers the link reports them with.
    static constexpr int kNoSuchPort = 8002;
    static constexpr int kPortInUse = 8005;
    static constexpr int kOtherError = 2000;

    explicit LinkPort(QObject* parent = nullptr);
    ~LinkPort() override;

    int CommPort() const { return commPort_; }
    void CommPort(int n) { commPort_ = n; }
    // "2400,n,8,1"; taken at the next open.
    QString Settings() const { return settings_; }
    void Settings(const QString& s) { settings_ = s; }
    bool PortOpen() const;
    // Opens or closes the port. 0 on success; when opening fails:
    // kNoSuchPort (no such device), kPortInUse (another user holds it, also
    // when running as root), kOtherError for anything else (missing rights
    // included). Closing never fails.
    int PortOpen(bool open);
    // Writes the text at once (it is on its way when this returns; the
    // result of the write is not reported).
    void Output(const QString& text);
    // Everything received since the last call ("" when closed).
    QString Input();
    // The other end went away (the line hung up) while the port was open:
    // the port has closed itself. Cleared by the next open.
    bool HungUp() const { return hungUp_; }

    // The device path of port n as the settings give it.
    static QString devicePath(int n);

private:
    // Closes the port when the line reports a hang-up; true then.
    bool checkHangUp();

    QSerialPort* port_;
    bool hungUp_ = false;
    // What arrived before the hang-up and was not fetched yet.
    QByteArray leftover_;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
};

} // namespace mirla::phonelink
