// The announcements and carriers the call engine reads: published from the
// books, they answer as the lookups on the books do, and follow each change.
#include "bookviews.h"
#include "support.h"

#include "common/tablefollow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

using pbtest::PhonebookFixture;
using pbtest::readAll;
using pbtest::writeAll;

class Published : public PhonebookFixture {
protected:
    void SetUp() override
    {
        PhonebookFixture::SetUp();
        // A running program's event loop, which publishes after a change.
        static int argc = 1;
        static char name[] = "bookviews_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        Phonebook::Env().getSoundPath = [](const QString& p) { return QStringLiteral("/sounds/") + p; };
        // The books as a start loads them: every list book a number list.
        user = openBook(QStringLiteral("User.dbf"), PDB_TYPE_PHB_LIST);
        user2 = openBook(QStringLiteral("User2.dbf"), PDB_TYPE_PHB_LIST);
        quick = openBook(QStringLiteral("PhbQuick.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("QUICK"));
        fresh = openBook(QStringLiteral("PhbNew.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("NEW"));
        macro = openBook(QStringLiteral("Macros.dbf"), PDB_TYPE_PHB_LIST, 0, QStringLiteral("MACRO"));
    }
    void TearDown() override
    {
        app.reset();
        PhonebookFixture::TearDown();
        // No map answers for the tests after this one.
        mirla::bookviews::AnnouncementMap none;
        none.complete = false;
        mirla::bookviews::PublishAnnouncements(none);
    }

    static int add(const std::shared_ptr<clsPhonebook>& book, const char* name, const char* number,
                   const char* announcement = "", const char* number2 = "")
    {
        return book->EintragAdd(QString::fromUtf8(name), {}, {}, {}, {}, QString::fromUtf8(number),
                                QString::fromUtf8(number2), {}, QString::fromUtf8(announcement));
    }

    // The books' own answer and the published one agree for every number.
    void expectAgree(const QStringList& numbers, const char* when)
    {
        for (const QString& n : numbers) {
            const QString live = Phonebook::Phonebooks->GetAnsage(n, -1);
            const std::optional<QString> published = mirla::bookviews::AnnouncementFor(n);
            ASSERT_TRUE(published.has_value()) << when;
            EXPECT_EQ(*published, live) << when << ": " << n.toStdString();
        }
    }

    static void runEvents() { QCoreApplication::processEvents(); }

    std::unique_ptr<QCoreApplication> app;
    std::shared_ptr<clsPhonebook> user, user2, quick, fresh, macro;
};

TEST_F(Published, AnnouncementsAnswerAsTheBooksDoAndFollowEachChange)
{
    ASSERT_EQ(add(user, "Anna", "0301234", "anna.wav"), -1);
    // Known first without an announcement: a later book's one never plays.
    ASSERT_EQ(add(user, "Bert", "0302222"), -1);
    ASSERT_EQ(add(user2, "Bert elsewhere", "0302222", "bert.wav"), -1);
    ASSERT_EQ(add(user2, "Carl", "030 / 44-44", "carl.wav", "0175 555"), -1);
    ASSERT_EQ(add(user2, "Anna again", "0301234", "other.wav"), -1);
    ASSERT_EQ(add(quick, "Quick", "0309999", "quick.wav"), -1);
    ASSERT_EQ(add(fresh, "New", "0308888", "new.wav"), -1);
    ASSERT_EQ(add(macro, "Carrier", "0307777", "macro.wav"), -1);
    runEvents();

    struct Case {
        const char* number;
        const char* announcement;
    };
    const Case cases[] = {
        {"0301234", "/sounds/anna.wav"},
        {" 0301234 ", "/sounds/anna.wav"},
        {"030-1234", "/sounds/anna.wav"}, // the books compare digits
        {"0302222", ""},
        {"0304444", "/sounds/carl.wav"},
        {"0175555", "/sounds/carl.wav"}, // a second number
        {"0309999", ""},                 // the quick-dial, new-callers and carrier books
        {"0308888", ""},                 // are not asked
        {"0307777", ""},
        {"", ""},
        {"   ", ""},
        {"unknown", ""},
        {"01234567890123456789012345678901234567", ""}, // longer than a number is compared
    };
    QStringList numbers;
    for (const Case& c : cases) {
        numbers << QString::fromUtf8(c.number);
        const std::optional<QString> published = mirla::bookviews::AnnouncementFor(QString::fromUtf8(c.number));
        ASSERT_TRUE(published.has_value());
        EXPECT_EQ(*published, QString::fromUtf8(c.announcement)) << c.number;
    }
    expectAgree(numbers, "loaded");

    // An announcement edited, an entry deleted, a number changed.
    auto bert = user->clsEintragByNumber(QStringLiteral("0302222"));
    ASSERT_TRUE(bert);
    bert->Ansage(QStringLiteral("bert-own.wav"));
    ASSERT_EQ(bert->PutRecord(), 0);
    ASSERT_EQ(user->EintragRemoveByName(QStringLiteral("Anna")), 0);
    auto carl = user2->clsEintragByNumber(QStringLiteral("0175555"));
    ASSERT_TRUE(carl);
    carl->Number2(QStringLiteral("0175666"));
    ASSERT_EQ(carl->PutRecord(), 0);
    runEvents();
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0302222")), QStringLiteral("/sounds/bert-own.wav"));
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0301234")), QStringLiteral("/sounds/other.wav"));
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0175555")), QString());
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0175666")), QStringLiteral("/sounds/carl.wav"));
    expectAgree(numbers + QStringList{QStringLiteral("0175666")}, "edited");

    // A book taken out of the list.
    Phonebook::Phonebooks->Remove(2);
    runEvents();
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0301234")), QString());
    expectAgree(numbers, "book removed");
}

// Another program changes a book's table under the running program (a copy
// written over it in place, an entry added, a copy put in its place by mv):
// the published map answers nothing until the look at the books' tables
// published it again, so the engine asks the books rather than play the
// announcement the book no longer gives; then it answers as the book does.
TEST_F(Published, AMapWhoseBookChangedOutsideAnswersOnlyOncePublishedAgain)
{
    // The book's file in three states, as another program may put them back.
    const QString table = data(QStringLiteral("User.dbf"));
    ASSERT_EQ(add(user, "Anna", "0301234", "anna.wav"), -1);
    const QByteArray first = readAll(table);
    auto anna = user->clsEintragByNumber(QStringLiteral("0301234"));
    ASSERT_TRUE(anna);
    anna->Ansage(QStringLiteral("other.wav"));
    ASSERT_EQ(anna->PutRecord(), 0);
    const QByteArray other = readAll(table);
    ASSERT_EQ(add(user, "Bert", "0305555", "bert.wav"), -1);
    const QByteArray more = readAll(table);
    runEvents();
    const auto cp = [&](const QByteArray& bytes) {
        return [table, bytes] {
            QFile f(table);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(bytes), bytes.size());
        };
    };
    const auto mv = [&](const QByteArray& bytes) {
        return [this, table, bytes] {
            const QString put = data(QStringLiteral("restore.dbf"));
            writeAll(put, bytes);
            ASSERT_EQ(std::rename(QFile::encodeName(put).constData(), QFile::encodeName(table).constData()), 0);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* number;
        const char* announcement;
    };
    const Case cases[] = {
        {"written over in place by an older copy", cp(first), "0301234", "/sounds/anna.wav"},
        {"written over in place with another announcement", cp(other), "0301234", "/sounds/other.wav"},
        {"an entry added", cp(more), "0305555", "/sounds/bert.wav"},
        {"replaced by mv", mv(first), "0301234", "/sounds/anna.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_FALSE(mirla::bookviews::AnnouncementFor(QString::fromLatin1(c.number)).has_value());
        EXPECT_TRUE(mirla::tables::LookNow());
        EXPECT_EQ(mirla::bookviews::AnnouncementFor(QString::fromLatin1(c.number)),
                  QString::fromLatin1(c.announcement));
        expectAgree({QStringLiteral("0301234"), QStringLiteral("0305555")}, c.name);
        EXPECT_FALSE(mirla::tables::LookNow()) << "nothing changed since";
    }
}

// Another program writes a table over in pieces, each look of the timer
// finding it moved since the last: nothing is derived from the copy on its
// way; once it stands, it is derived from once, as the copy stands at its
// end.
TEST_F(Published, TheTimedLookDerivesOnlyFromTablesThatStoodStill)
{
    const QString table = data(QStringLiteral("Written.dbf"));
    QByteArray bytes = "0";
    writeAll(table, bytes);
    int derived = 0;
    QByteArray derivedFrom;
    const int id = mirla::tables::Follow([table] { return QStringList{table}; },
                                         [&] {
                                             ++derived;
                                             derivedFrom = readAll(table);
                                         });
    // A piece before every turn of the event loop, for two seconds: the
    // timer's looks come round several times.
    QElapsedTimer writing;
    writing.start();
    while (writing.elapsed() < 2000) {
        bytes += 'x';
        writeAll(table, bytes);
        runEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(derived, 0) << "derived from a copy on its way";
    QElapsedTimer still;
    still.start();
    while (derived == 0 && still.elapsed() < 20000) {
        runEvents();
        QThread::msleep(20);
    }
    EXPECT_EQ(derived, 1);
    EXPECT_EQ(derivedFrom, bytes);
    mirla::tables::Stop(id);
}

// The books as a start lists them: the telephone's book first, a plain
// table whose numbers are looked up by their text (first numbers before
// second ones before third ones), then number lists, and a plain book
// imported in this run. The published map answers for every number as the
// lookup does; only a book of another kind leaves it incomplete.
TEST_F(Published, PlainBooksAnswerByTheTextOfTheirNumbersInTheLookupsOrder)
{
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    // Not opened yet (the telephone's phonebook not read this run): it
    // knows no one.
    auto phone = Phonebook::Phonebooks->Add(QStringLiteral("Telephone"), QStringLiteral("PhbZadad.dbf"), QString());
    phone->IsZadadPhb = 1;
    user = openBook(QStringLiteral("User.dbf"), PDB_TYPE_PHB_LIST);
    ASSERT_EQ(add(user, "Anna", "0301234", "anna.wav"), -1);
    ASSERT_EQ(add(user, "Dora", "0309999", "dora.wav"), -1);
    auto imported = openBook(QStringLiteral("Imported.dbf"), PDB_TYPE_PHB);
    ASSERT_EQ(add(imported, "Dora imported", "0309999", "imported.wav"), -1);
    ASSERT_EQ(add(imported, "Vanity", "0800FLOWERS", "vanity.wav"), -1);
    ASSERT_EQ(add(imported, "Long", "012345678901234567890123456789012345", "long.wav"), -1);
    runEvents();
    const QStringList numbers{QStringLiteral("0301234"), QStringLiteral("0309999"), QStringLiteral("0800flowers"),
                              QStringLiteral("0800FLOWERS"), QStringLiteral("0800")};
    expectAgree(numbers, "telephone's book not open");
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0301234")), QStringLiteral("/sounds/anna.wav"));

    // The telephone's phonebook read: its entries come first.
    ASSERT_EQ(phone->DBOpen(-1), 0);
    ASSERT_EQ(add(phone, "Anna on the telephone", "0301234"), -1);
    ASSERT_EQ(add(phone, "Bert", "0405555", "bert.wav"), -1);
    ASSERT_EQ(add(phone, "Carl", "0401111", "carl-second.wav", "0402222"), -1);
    ASSERT_EQ(add(phone, "Carl first", "0402222", "carl-first.wav"), -1);
    runEvents();
    struct Case {
        const char* number;
        const char* announcement;
    };
    const Case cases[] = {
        {"0301234", ""}, // known to the telephone's book without one
        {" 0405555 ", "/sounds/bert.wav"},
        {"040-5555", ""},                      // the text, not the digits
        {"040555", ""},                        // the whole number
        {"0402222", "/sounds/carl-first.wav"}, // first numbers before second ones
        {"0401111", "/sounds/carl-second.wav"},
        {"0309999", "/sounds/dora.wav"},                             // the number list before the imported book
        {"0800flowers", "/sounds/vanity.wav"},                       // case does not count
        {"01234567890123456789012345678901234", "/sounds/long.wav"}, // the first 34 characters
        {"0123456789012345678901234567890123", "/sounds/long.wav"},
        {"", ""},
        {"   ", ""},
    };
    QStringList all = numbers;
    for (const Case& c : cases) {
        all << QString::fromUtf8(c.number);
        EXPECT_EQ(mirla::bookviews::AnnouncementFor(QString::fromUtf8(c.number)), QString::fromUtf8(c.announcement))
            << c.number;
    }
    expectAgree(all, "telephone's book read");

    // An entry of the telephone's book changed.
    auto bert = phone->clsEintragByNumber(QStringLiteral("0405555"));
    ASSERT_TRUE(bert);
    bert->Number(QStringLiteral("0405556"));
    ASSERT_EQ(bert->PutRecord(), 0);
    runEvents();
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0405555")), QString());
    EXPECT_EQ(mirla::bookviews::AnnouncementFor(QStringLiteral("0405556")), QStringLiteral("/sounds/bert.wav"));
    expectAgree(all << QStringLiteral("0405556"), "edited");

    // A book with number indexes of its own cannot be answered for: no
    // answer is published, and the calls ask the books.
    openBook(QStringLiteral("Indexed.dbf"), PDB_TYPE_PHB_NDX);
    runEvents();
    EXPECT_FALSE(mirla::bookviews::AnnouncementFor(QStringLiteral("0301234")).has_value());
    Phonebook::Phonebooks->Remove(Phonebook::Phonebooks->Count());
    runEvents();
    expectAgree(all, "indexed book removed");
}

// A publish that runs while a book is walked (an event loop in the middle
// of a long run of writes) leaves the walk where it was.
TEST_F(Published, APublishDuringAWalkLeavesItsPlace)
{
    for (const char* n : {"0301", "0302", "0303", "0304"})
        ASSERT_EQ(add(user, n, n, "a.wav"), -1);
    QStringList walked;
    // Bounded: a walk sent back to its start would never end.
    for (auto e = user->clsEintragGetFirst(); e && walked.size() < 10; e = user->clsEintragGetNext()) {
        walked << e->Number();
        Phonebook::PublishBookViews();
    }
    EXPECT_EQ(walked, QStringList({"0301", "0302", "0303", "0304"}));
}

} // namespace
