/*
 * Tests PrintListToFile's text export against a scripted prompt. The tests cover the exact bytes
 * written in Windows-1252, the selected-rows-only mode and the overwrite question. They also check
 * that every refusal or failed write leaves the earlier file in place and nothing beside it.
 * Failures on a full device and under file size limits run through runAsUser and
 * runWithFileSizeLimit; each run returns whether exactly the two expected messages appeared.
 */
#include "support.h"

#include "printlist.h"

#include "testing/asuser.h"
#include "testing/filesizelimit.h"

#include <QDir>
#include <QFileInfo>

namespace mirla::calllog::test {
namespace {

using Kind = mirla::testing::ScriptedPrompt::Kind;

MemoryCallList sampleList()
{
    MemoryCallList list;
    list.addColumn({QStringLiteral("Datum"), 800});
    list.addColumn({QStringLiteral("MSN"), 900});
    list.addColumn({QStringLiteral("Partner für"), 900});
    // The euro sign maps to byte 0x80 in Windows-1252. The CJK character of the newer row has no
    // byte there and is written as '?'.
    CallListRow older{QStringLiteral("01.12.2026 10:00:00"), 1, {QStringLiteral("M1"), QStringLiteral("\u20ac 5")}};
    CallListRow newer{
        QStringLiteral("02.12.2026"), 2, {QStringLiteral("M2"), QStringLiteral("\u4e2d"), QStringLiteral("more")}};
    list.insertTop(older);
    // insertTop puts newer above older, so the file lists newer first.
    list.insertTop(newer);
    return list;
}

class CallLogExport : public CallLogTest {
protected:
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // TotalDuration stays empty; the export never writes it.
    PrintHeaderTexts header{QStringLiteral("01.12.2026"), QStringLiteral("02.12.2026"), {}};
};

TEST_F(CallLogExport, WritesTheExactLinesInWindows1252)
{
    const QString path = folder + QStringLiteral("out.txt");
    MemoryCallList list = sampleList();
    modPrint::PrintListToFile(list, path, false, header);
    // ü is byte 0xFC in Windows-1252. Each line ends in TAB then CR LF, as the export builds it.
    const QByteArray expected = "Protokoll f\xfcr Mirla\r\n"
                                " \r\n"
                                "Protokoll von:   01.12.2026\r\n"
                                "Protokoll bis:   02.12.2026\r\n"
                                "Datum\tMSN\tPartner f\xfcr\t\r\n"
                                "02.12.2026\tM2\t?\t\r\n"
                                "01.12.2026 10:00:00\tM1\t\x80 5\t\r\n";
    EXPECT_EQ(read(path), expected);
    // A path that does not exist yet asks nothing.
    EXPECT_TRUE(prompt.calls.isEmpty());

    // Only the selected row; the existing file is replaced after Yes.
    list.rows[1].selected = true;
    // The Yes answers the overwrite question. rows[1], marked just before, is the older row, since
    // newer was inserted on top last.
    prompt.answers.push_back(mirla::PromptResult::Yes);
    modPrint::PrintListToFile(list, path, true, header);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text,
              QStringLiteral("Die Datei '") + path +
                  QStringLiteral("' existiert bereits!\r\nWollen Sie die Datei überschreiben ?"));
    EXPECT_EQ(prompt.calls[0].buttons, mirla::PromptButtons::YesNo);
    EXPECT_EQ(prompt.calls[0].icon, mirla::PromptIcon::Question);
    EXPECT_TRUE(read(path).endsWith("Datum\tMSN\tPartner f\xfcr\t\r\n01.12.2026 10:00:00\tM1\t\x80 5\t\r\n"));
}

TEST_F(CallLogExport, AnEmptyListWritesTheHeaderAndTitlesOnly)
{
    const QString path = folder + QStringLiteral("empty.txt");
    MemoryCallList list;
    list.addColumn({QStringLiteral("A"), 1});
    modPrint::PrintListToFile(list, path, false, header);
    EXPECT_EQ(read(path),
              QByteArray("Protokoll f\xfcr Mirla\r\n \r\nProtokoll von:   01.12.2026\r\n"
                         "Protokoll bis:   02.12.2026\r\nA\t\r\n"));
}

TEST_F(CallLogExport, RefusalsAndFailuresLeaveFilesAlone)
{
    const QString path = folder + QStringLiteral("keep.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
    f.close();
    MemoryCallList list = sampleList();
    modPrint::PrintListToFile(list, path, false, header); // the script answers No
    EXPECT_EQ(read(path), QByteArray("precious"));

    // A folder of that name cannot be deleted.
    const QString dir = folder + QStringLiteral("adir");
    // The inner folder lets the test check afterwards that the folder kept its content.
    QDir().mkpath(dir + QStringLiteral("/x"));
    prompt.calls.clear();
    prompt.answers.push_back(mirla::PromptResult::Yes);
    modPrint::PrintListToFile(list, dir, false, header);
    // Two messages: the overwrite question, then the error. The export stops before opening any
    // file.
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[1].text, QStringLiteral("Fehler beim löschen der Datei '") + dir + QStringLiteral("'"));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/x")).isDir());

    // A file that cannot be created.
    prompt.calls.clear();
    const QString missing = folder + QStringLiteral("no/such/folder.txt");
    // No overwrite question, because the path does not exist; the only message is the write error.
    modPrint::PrintListToFile(list, missing, false, header);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text,
              QStringLiteral("Die Datei '") + missing + QStringLiteral("' kann nicht geschrieben werden!"));
    EXPECT_EQ(prompt.calls[0].icon, mirla::PromptIcon::Critical);
    // Nothing is left at the path, not even an empty file.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// An export that does not reach the disk whole (a device that is always
// full, a disk that fills up on the way) is told with the file's name; the
// file the user agreed to replace stays as it was, with nothing beside it.
// The device is written as an ordinary user, who can neither replace nor
// remove it.
TEST_F(CallLogExport, AnExportThatDoesNotReachTheDiskIsToldAndKeepsTheOldFile)
{
    MemoryCallList list = sampleList();
    const CallListRow row = list.rows.back();
    // Each copy of the older row adds 29 bytes, about 58000 in all. That is more than the
    // 40000-byte limit below, so that limit fails mid-write and the 0 limit fails at the first
    // byte.
    for (int i = 0; i < 2000; ++i)
        list.insertTop(row);
    auto told = [&](const QString& path) {
        prompt.answers.push_back(mirla::PromptResult::Yes);
        modPrint::PrintListToFile(list, path, false, header);
        const QStringList texts = prompt.texts(Kind::Message);
        return texts.size() == 2 && texts[0].startsWith(QStringLiteral("Die Datei '") + path + "' existiert") &&
            texts[1] == QStringLiteral("Die Datei '") + path + QStringLiteral("' kann nicht geschrieben werden!");
    };

    // /dev/full exists, so the question comes first. Every write to it fails, which must give the
    // write error.
    EXPECT_EQ(mirla::testing::runAsUser([&] { return told(QStringLiteral("/dev/full")); }), std::optional<bool>(true));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/full")).exists());
    // Still the device, not a regular file put in its place.
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());

    const QString old = folder + QStringLiteral("calls.txt");
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the calls of last year\r\n");
    f.close();
    for (const rlim_t room : {rlim_t{0}, rlim_t{40000}}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(mirla::testing::runWithFileSizeLimit(room, [&] { return told(old); }), std::optional<bool>(true));
        EXPECT_EQ(read(old), QByteArray("the calls of last year\r\n"));
        // Hidden files count too, so no leftover of any kind beside calls.txt passes.
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("calls*")}, QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("calls.txt")});
    }
    // The messages of these runs were checked inside them; this process's prompt recorded none.
    EXPECT_TRUE(prompt.calls.isEmpty());
}

} // namespace
} // namespace mirla::calllog::test
