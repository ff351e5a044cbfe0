// The independent readers of the picture exports: Pillow (size, mode, colours
// at given points, resolution) and libtiff's tiffinfo, run on a written file.
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>

namespace tavix::report::testing {

// Pillow's view of a file: size, mode and the RGB colour at given points.
inline QJsonObject Pillow(const QString& path, const QList<QPoint>& points) {
    QString list;
    for (const QPoint& p : points)
        list += QStringLiteral("(%1,%2),").arg(p.x()).arg(p.y());
    const QString script = QStringLiteral(
        "import json,sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\nim.load()\n"
        "print(json.dumps({'size':list(im.size),'mode':im.mode,'dpi':[float(v) for v in im.info.get('dpi',(0,0))],"
        "'px':[list(im.convert('RGB').getpixel(p)) for p in [%1]]}))\n").arg(list);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

inline QString TiffInfo(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("tiffinfo"), {path});
    EXPECT_TRUE(info.waitForFinished(60000));
    EXPECT_EQ(info.exitCode(), 0) << info.readAllStandardError().toStdString();
    const QString err = QString::fromUtf8(info.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("rror"))) << err.toStdString();
    return QString::fromUtf8(info.readAllStandardOutput());
}

} // namespace tavix::report::testing
