// Screenshots of the phonebook's import and export wizard: its first four
// pages on the way of a TAB import (choice, file and format, column order
// with a file's first line, fields); and the box of an export that waits on
// the program reading its file.
#include "entrylist.h"
#include "expimp.h"
#include "frmexp_imp.h"
#include "mainshot.h"
#include "mboxprompt.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An export into a named pipe whose reader takes nothing: its box, as it
// shows once the wait lasts, then cancelled.
void exportWaitShot(const QString& folder)
{
    MboxPrompt boxes;
    mirla::setPrompt(&boxes);
    const QString pipe = QDir::currentPath() + QStringLiteral("/export.txt");
    const QByteArray name = QFile::encodeName(pipe);
    const int fd = ::mkfifo(name.constData(), 0600) == 0 ? ::open(name.constData(), O_RDONLY | O_NONBLOCK) : -1;
    if (fd < 0) {
        mainshot::failed("exportwait");
        mirla::setPrompt(nullptr);
        return;
    }
    MemoryEntryList list;
    for (int i = 0; i < 3000; ++i) {
        EntryListItem* item = list.addItem();
        item->setText(QStringLiteral("Anna Berg %1").arg(i));
        item->setSubItem(1, QStringLiteral("0301234567"));
    }
    bool shown = false;
    QTimer::singleShot(1500, [&] {
        if (QProgressDialog* box = boxes.ProgressBox()) {
            shown = true;
            mainshot::save(box, folder, "exportwait");
            box->cancel();
        }
    });
    ExpImp::DoExport(pipe, list, true, ExpImp::ExportLayout::preset(ExpImp::Tab, QStringLiteral("\t")), {});
    if (!shown)
        mainshot::failed("exportwait");
    ::close(fd);
    ::unlink(name.constData());
    mirla::setPrompt(nullptr);
}

} // namespace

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
    exportWaitShot(folder);
}
