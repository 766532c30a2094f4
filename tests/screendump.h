// The screen of a test's own X server, for tests that look at the pixels a
// window shows: the screen as Xvfb keeps it in its folder ("Xvfb_screen0").
// Thread: the test's thread.
#pragma once

#include "app/common/testing/xvfbserver.h"

#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QString>

namespace mirla::testing {

// The screen as Xvfb keeps it in its folder: an X window dump of 32-bit
// pixels.
class ScreenDump {
public:
    explicit ScreenDump(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return;
        data_ = f.readAll();
        if (data_.size() < 100)
            return;
        const quint32 headerSize = field(0), bitsPerPixel = field(11), colours = field(19);
        width_ = static_cast<int>(field(4));
        height_ = static_cast<int>(field(5));
        lineBytes_ = static_cast<int>(field(12));
        msbFirst_ = field(7) == 1;
        offset_ = static_cast<qsizetype>(headerSize) + static_cast<qsizetype>(colours) * 12;
        if (bitsPerPixel != 32 || offset_ + static_cast<qsizetype>(lineBytes_) * height_ > data_.size())
            width_ = height_ = 0;
    }
    bool valid() const { return width_ > 0 && height_ > 0; }
    // 0xRRGGBB of the pixel; 0 outside the screen.
    quint32 pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(data_.constData() + offset_ + y * lineBytes_ + x * 4);
        return msbFirst_ ? (quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3])
                         : (quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]);
    }

private:
    quint32 field(int i) const
    {
        const auto* p = reinterpret_cast<const uchar*>(data_.constData() + 4 * i);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    }
    QByteArray data_;
    int width_ = 0, height_ = 0, lineBytes_ = 0;
    qsizetype offset_ = 0;
    bool msbFirst_ = false;
};

} // namespace mirla::testing
