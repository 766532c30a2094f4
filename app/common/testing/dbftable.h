// A table file as an independent dBASE reader sees it: Debian's
// python3-dbfread (run by /usr/bin/python3, whose packages it belongs to),
// texts decoded as Windows-1252, strictly. Tests use it to check that what
// the table store writes is real dBASE III.
// Thread: the test's thread.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "common/testing/runprogram.h"

#include <QString>
#include <QStringList>

namespace mirla::testing {

struct DbfTable {
    QJsonArray records; // live rows, in file order
    QJsonArray deleted; // rows marked deleted, in file order
    QString error;      // the reader's complaint; empty when it read the file

    QString field(int row, const char* name) const
    {
        return records.at(row).toObject().value(QLatin1String(name)).toVariant().toString();
    }
};

inline DbfTable readDbfTable(const QString& path)
{
    static const char* script = "import sys, json\n"
                                "from dbfread import DBF\n"
                                "t = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict', load=True)\n"
                                "print(json.dumps({'records': [dict(r) for r in t.records],"
                                " 'deleted': [dict(r) for r in t.deleted]}, default=str))\n";
    const ProgramResult run =
        RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    DbfTable table;
    if (!run.ran || run.exitCode != 0) {
        table.error = QString::fromUtf8(run.err);
        if (table.error.isEmpty())
            table.error = QStringLiteral("python3-dbfread did not run");
        return table;
    }
    const QJsonObject o = QJsonDocument::fromJson(run.out).object();
    table.records = o.value(QLatin1String("records")).toArray();
    table.deleted = o.value(QLatin1String("deleted")).toArray();
    return table;
}

} // namespace mirla::testing
