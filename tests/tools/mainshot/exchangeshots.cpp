// Screenshots of the phonebook's import and export wizard: its first four
// pages on the way of a TAB import (choice, file and format, column order
// with a file's first line, fields).
#include "frmexp_imp.h"
#include "mainshot.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

void exchangeShots(const QString& folder)
{
    QFile sample(QDir::currentPath() + QStringLiteral("/import.txt"));
    if (!sample.open(QIODevice::WriteOnly) ||
        sample.write("Anna Berg\t0301234567\t\t\tLindenweg 4\t10115\tBerlin\tSchwester\r\n") <= 0) {
        mainshot::failed("frmExp_Imp");
        return;
    }
    sample.close();
    mirla::phonebook::frmExp_Imp w;
    const char* names[] = {"frmExp_Imp-1", "frmExp_Imp-2", "frmExp_Imp-3", "frmExp_Imp-4"};
    for (int page = 0; page < 4; ++page) {
        if (w.page() != page) {
            mainshot::failed(names[page]);
            return;
        }
        if (page == 1)
            w.findChild<QLineEdit*>(QStringLiteral("txtPath"))->setText(sample.fileName());
        mainshot::save(&w, folder, names[page]);
        w.cmdWeiter_Click();
    }
}
