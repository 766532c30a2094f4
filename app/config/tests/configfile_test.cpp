/*
 * Tests that a clsConfig written with Save and read back with Load keeps every value, the key
 * order of its MSN, Ziel and Sonst sections, and its two PINs sealed through the pin module. Each
 * test runs in the ProgramFolder fixture's temporary folder, so the configuration files, the key
 * file under reg and debug.txt all start fresh. expectedMsnKeys and expectedSonstKeys build the
 * expected key lists by hand, fileValues lists every stored value with the PINs opened, and fill
 * gives nearly every member a distinct value. Other tests write raw CRLF files to check defaults,
 * cut numbers and texts, missing rows, refused writes, and short or unreadable key files.
 */
#include "fixture.h"

#include "clsconfig.h"
#include "pinprotect.h"

#include <common/inifile.h>
#include <common/testing/asuser.h>

#include <QFileInfo>

#include <sys/stat.h>

namespace mirla::config::test {
namespace {

// The file's key order, written out independently of the code under test.
QStringList expectedMsnKeys()
{
    // The 28 keys of one row in file order; strMSNRufartFile and the five CAPIAB keys have no ex
    // partner.
    const char* perRow[] = {"strMSN",
                            "exMSN",
                            "strMSNText",
                            "exMSNText",
                            "intMSNMelodA",
                            "exMSNMelodA",
                            "intMSNVol",
                            "exMSNVol",
                            "intMSNRufart",
                            "exMSNRufart",
                            "intMSNAnsage",
                            "exMSNAnsage",
                            "intUSERClir",
                            "exUSERClir",
                            "intUSERMSNVol",
                            "exUSERMSNVol",
                            "strUSERParkcode",
                            "exUSERParkcode",
                            "intUSERAnklopfen",
                            "exUSERAnklopfen",
                            "intUSERColp",
                            "exUSERColp",
                            "strMSNRufartFile",
                            "intCAPIABOn",
                            "intCAPIABRufanzahl",
                            "intCAPIABAufnahmezeit",
                            "intCAPIABMithören",
                            "strCAPIABFile"};
    QStringList keys;
    // All keys of a row come before the next row, e.g. strMSN1 … strCAPIABFile1, then strMSN2 and
    // so on, giving 10 × 28 = 280 row keys.
    for (int i = 1; i <= 10; ++i)
        for (const char* k : perRow)
            keys << QString::fromUtf8(k) + QString::number(i);
    // strCAPIPIN is stored once, after row 10, which makes 281 keys in all.
    keys << QStringLiteral("strCAPIPIN");
    return keys;
}

QStringList expectedSonstKeys()
{
    // The 25 Sonst names; each gives a value key followed by its ex key, 50 keys in all.
    const char* names[] = {"UmleitungKeypad",
                           "ECTHangup",
                           "AutoKeypad",
                           "Contrast",
                           "Waehrung",
                           "Sprache",
                           "Amtskennziffer",
                           "UseAmtskennzifferIn",
                           "Parkkennziffer",
                           "Gebühreneinheit",
                           "COLP",
                           "Anklopfen",
                           "SCDIV",
                           "Headset",
                           "ECT",
                           "Mail",
                           "CLIR",
                           "Beep",
                           "PIN",
                           "ABOn",
                           "ABRufanzahl",
                           "ABAufnahmezeit",
                           "Mithören",
                           "Sparfunktion",
                           "ABSup"};
    QStringList keys;
    for (const char* n : names) {
        const QString name = QString::fromUtf8(n);
        // Only these four hold text and take the str prefix, e.g. strWaehrung, exWaehrung; every
        // other name becomes an int key, e.g. intContrast, exContrast.
        const bool text = name == QLatin1String("Waehrung") || name == QLatin1String("Amtskennziffer") ||
            name == QLatin1String("Parkkennziffer") || name == QLatin1String("PIN");
        keys << (text ? QStringLiteral("str") : QStringLiteral("int")) + name << QStringLiteral("ex") + name;
    }
    return keys;
}

// Every stored value of a configuration file, PINs opened.
QStringList fileValues(const QString& file)
{
    QStringList out;
    // Sections are walked in a fixed order and keys in file order, so two lists compare equal only
    // when both order and values match.
    for (const QString& sec : {QStringLiteral("MSN"), QStringLiteral("Ziel"), QStringLiteral("Sonst")})
        for (const QString& key : mirla::ini::keyNames(file, sec)) {
            QString v = mirla::ini::readString(file, sec, key);
            // The two PINs are compared opened rather than as stored text, so two files holding
            // the same PIN match however each was sealed.
            if (key == QLatin1String("strCAPIPIN") || key == QLatin1String("strPIN"))
                v = pin::unprotect(v);
            // Each entry reads like "MSN/strMSN1=301".
            out << sec + QLatin1Char('/') + key + QLatin1Char('=') + v;
        }
    return out;
}

// The fixture that runs each test in its own program folder, plus fill.
class ConfigFileTest : public ProgramFolder {
protected:
    // A configuration with a different value in nearly every member.
    void fill(clsConfig& c)
    {
        // A bare name, resolved in the program folder; the tests then read the file through
        // path().
        c.FileName(QStringLiteral("Konfig1.txt"));
        // Values are derived from the row so that each row differs; e.g. row 5 gets strMSN "305",
        // which the round trip later finds with GetMatchMSNNummer.
        for (int r = 1; r <= 10; ++r) {
            c.strMSN(r, QStringLiteral("30%1").arg(r));
            c.strMSNText(r, QStringLiteral("Näme %1").arg(r));
            c.intMSNMelodA(r, r % 7);
            c.intMSNVol(r, (r + 1) % 7);
            c.intMSNRufart(r, r % 5);
            // Row 4 alone gets 255, a value outside the r % 4 pattern.
            c.intMSNAnsage(r, r == 4 ? 255 : r % 4);
            c.intUSERClir(r, r % 2);
            c.intUSERMSNVol(r, r % 8);
            c.strUSERParkcode(r, QString::number(r));
            c.intUSERAnklopfen(r, (r + 1) % 2);
            c.intUSERColp(r, r % 2);
            c.strMSNRufartFile(r, QStringLiteral("ring%1.wav").arg(r));
            c.intCAPIABOn(r, Integer(r % 2));
            c.intCAPIABRufanzahl(r, Integer(r));
            // Negative values check that the sign survives a load; row 9 reads back as -9.
            c.intCAPIABAufnahmezeit(r, Integer(-r));
            c.intCAPIABMithören(r, Integer(r * 3));
            c.strCAPIABFile(r, QStringLiteral("ab%1.wav").arg(r));
            // Odd rows get kTrue, so row 3 reads back true and row 2 false.
            c.exMSNRufart(r, r % 2 ? kTrue : kFalse);
            c.exUSERColp(r, kFalse);
        }
        // Ziel entries run from 0 to 20, 21 in all, while MSN rows start at 1.
        for (int k = 0; k <= 20; ++k) {
            c.strZielwahl(k, QStringLiteral("#%1*").arg(k));
            // Every k divisible by 3 gets kFalse, so entry 3 is expected false after the load.
            c.exZielwahl(k, k % 3 ? kTrue : kFalse);
        }
        // Texts a plain key line would not carry back.
        c.strZielwahl(1, QStringLiteral("  *31# "));
        c.strZielwahl(2, QStringLiteral("\"quoted\""));
        c.strMSNText(9, QStringLiteral("Fax\t"));
        // strCAPIPIN is stored in the MSN section and strPIN in Sonst.
        c.strCAPIPIN(QStringLiteral("0815"));
        c.strPIN(QStringLiteral("4711"));
        c.intUmleitungKeypad(1);
        c.intECTHangup(1);
        c.intAutoKeypad(1);
        c.intContrast(5);
        // A non-ASCII character, expected back unchanged after the load.
        c.strWaehrung(QStringLiteral("€UR"));
        c.intSprache(2);
        c.strAmtskennziffer(QStringLiteral("0"));
        c.intUseAmtskennzifferIn(1);
        c.strParkkennziffer(QStringLiteral("12"));
        c.intGebühreneinheit(23);
        c.intCOLP(1);
        c.intAnklopfen(1);
        c.intSCDIV(1);
        c.intHeadset(1);
        c.intECT(1);
        c.intMail(1);
        c.intCLIR(1);
        c.intBeep(1);
        c.intABOn(1);
        c.intABRufanzahl(7);
        c.intABAufnahmezeit(180);
        c.intMithören(1);
        c.intSparfunktion(1);
        c.intABSup(1);
        // These ex flags are public fields and are set directly, not through a setter.
        c.exContrast = kFalse;
        c.exMithören = kFalse;
    }
};

// Checks the written layout first, then loads the file and saves it under a second name.
TEST_F(ConfigFileTest, RoundTripKeepsEveryValueInKeyOrder)
{
    clsConfig a;
    fill(a);
    ASSERT_TRUE(a.Save());
    const QString file = path(QStringLiteral("Konfig1.txt"));
    // Sections must appear in exactly this order.
    EXPECT_EQ(mirla::ini::sectionNames(file),
              (QStringList{QStringLiteral("MSN"), QStringLiteral("Ziel"), QStringLiteral("Sonst")}));
    EXPECT_EQ(mirla::ini::keyNames(file, QStringLiteral("MSN")), expectedMsnKeys());
    EXPECT_EQ(mirla::ini::keyNames(file, QStringLiteral("Sonst")), expectedSonstKeys());
    QStringList ziel;
    for (int k = 0; k <= 20; ++k)
        ziel << QStringLiteral("strZielwahl%1").arg(k) << QStringLiteral("exZielwahl%1").arg(k);
    EXPECT_EQ(mirla::ini::keyNames(file, QStringLiteral("Ziel")), ziel);

    clsConfig b;
    b.FileName(QStringLiteral("Konfig1.txt"));
    // Set before the load and still kTrue afterwards, so Load leaves the ch flags alone.
    b.chCLIR = kTrue;
    ASSERT_TRUE(b.Load());
    EXPECT_EQ(b.chCLIR, kTrue); // changed flags live only in memory
    EXPECT_EQ(b.chMSN(1), kFalse);
    EXPECT_EQ(b.strPIN(), QStringLiteral("4711"));
    EXPECT_EQ(b.strCAPIPIN(), QStringLiteral("0815"));
    EXPECT_EQ(b.strWaehrung(), QStringLiteral("€UR"));
    EXPECT_EQ(b.strMSNText(3), QStringLiteral("Näme 3"));
    EXPECT_EQ(b.strZielwahl(1), QStringLiteral("  *31# "));
    EXPECT_EQ(b.strZielwahl(2), QStringLiteral("\"quoted\""));
    EXPECT_EQ(b.strMSNText(9), QStringLiteral("Fax\t"));
    EXPECT_EQ(b.intCAPIABAufnahmezeit(9), -9);
    EXPECT_EQ(b.exMSNRufart(2), kFalse);
    EXPECT_EQ(b.exMSNRufart(3), kTrue);
    EXPECT_EQ(b.exZielwahl(3), kFalse);
    EXPECT_EQ(b.exContrast, kFalse);
    // "305" is row 5's MSN from fill.
    EXPECT_EQ(b.GetMatchMSNNummer(QStringLiteral("305"), false), 5);

    // Saved again, the file holds the same values (the PINs sealed anew).
    const QStringList first = fileValues(file);
    // The second save goes to a new file, so both files can be compared value by value.
    b.FileName(QStringLiteral("Konfig2.txt"));
    ASSERT_TRUE(b.Save());
    EXPECT_EQ(fileValues(path(QStringLiteral("Konfig2.txt"))), first);
}

TEST_F(ConfigFileTest, PinsAreSealedWithAPrivateKey)
{
    clsConfig a;
    fill(a);
    ASSERT_TRUE(a.Save());
    const QString file = path(QStringLiteral("Konfig1.txt"));
    const QByteArray bytes = readFile(QStringLiteral("Konfig1.txt"));
    // Neither PIN's digits may appear anywhere in the file's raw bytes.
    EXPECT_FALSE(bytes.contains("4711"));
    EXPECT_FALSE(bytes.contains("0815"));
    // A sealed PIN is stored with this prefix.
    EXPECT_TRUE(mirla::ini::readString(file, QStringLiteral("Sonst"), QStringLiteral("strPIN"))
                    .startsWith(QStringLiteral("sbx1:")));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(pin::keyFilePath()).constData(), &st), 0);
    // Only the owner may read or write the key file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key file lives in the reg folder inside the program folder.
    EXPECT_EQ(QFileInfo(pin::keyFilePath()).absolutePath(), path(QStringLiteral("reg")));

    // Another user's key (or a lost key) cannot open them: they read as empty
    // and the log names the key but never the content.
    QFile::remove(pin::keyFilePath());
    // Drops the cached key, so the next load has to look for the removed file.
    pin::forgetKey();
    // Read before the load so the log can be checked for part of the sealed text.
    const QString sealed = mirla::ini::readString(file, QStringLiteral("Sonst"), QStringLiteral("strPIN"));
    clsConfig b;
    b.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(b.Load());
    EXPECT_EQ(b.strPIN(), QString());
    // Losing the key costs only the PINs; the other values still load.
    EXPECT_EQ(b.strMSN(2), QStringLiteral("302"));
    EXPECT_TRUE(log().contains(QStringLiteral("strPIN")));
    // Ten characters right after the 5-character prefix must not reach the log.
    EXPECT_FALSE(log().contains(sealed.mid(5, 10)));
}

TEST_F(ConfigFileTest, BadValuesLoadWithoutRulesOrCrash)
{
    // A hand-written file of bad values: non-numbers, an empty value, a number beyond 16 bits, a
    // malformed sealed PIN, a plain PIN with a letter, and a key whose ü is the single byte 0xFC.
    writeFile(QStringLiteral("Konfig1.txt"),
              "[MSN]\r\nstrMSN1=123\r\nexMSN1=1\r\nintMSNAnsage1=9\r\nintMSNVol1=abc\r\n"
              "intMSNMelodA1=70000\r\nintCAPIABRufanzahl1=\r\nexMSNText1=yes\r\n"
              "strCAPIPIN=sbx1:AAAA%%%\r\n"
              "[Sonst]\r\nstrPIN=12ab\r\nintABRufanzahl=1\r\nintGeb\xfc"
              "hreneinheit=-7x\r\n"
              "[Ziel]\r\nexZielwahl5=-1\r\nstrZielwahl5=\"  *31#  \"\r\n");
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(c.Load());
    // A flag stored as 1 counts as true.
    EXPECT_EQ(c.exMSN(1), kTrue);
    EXPECT_EQ(c.strMSN(1), QStringLiteral("123"));
    // The load keeps values that a setter would reject.
    EXPECT_EQ(c.intMSNAnsage(1), 9);                              // outside the setter's range, kept
    EXPECT_EQ(c.rowData(1).intMSNVol, 0);                         // no digits
    // 70000 - 65536 = 4464: only the low 16 bits are kept.
    EXPECT_EQ(c.rowData(1).intMSNMelodA, Integer(70000 - 65536)); // low 16 bits
    EXPECT_EQ(c.intCAPIABRufanzahl(1), 5);                        // empty value: default
    // A missing key also gives its default, 100 here.
    EXPECT_EQ(c.intCAPIABAufnahmezeit(1), 100);
    // A non-numeric flag such as "yes" reads as false.
    EXPECT_EQ(c.exMSNText(1), kFalse);
    EXPECT_EQ(c.strMSNRufartFile(1), QStringLiteral("ring.wav"));
    // A sealed value whose text cannot be opened reads as empty.
    EXPECT_EQ(c.strCAPIPIN(), QString());
    // "12ab" is not plain digits, so it is not taken as a plain PIN and reads as empty.
    EXPECT_EQ(c.strPIN(), QString());
    EXPECT_EQ(c.intABRufanzahl(), 1);
    // The key with its single-byte ü still maps to this member, and the "x" after the digits is
    // ignored.
    EXPECT_EQ(c.intGebühreneinheit(), -7);
    // A flag of -1 is true.
    EXPECT_EQ(c.exZielwahl(5), kTrue);
    // The surrounding quotes are stripped and the spaces inside them are kept.
    EXPECT_EQ(c.strZielwahl(5), QStringLiteral("  *31#  "));
    EXPECT_TRUE(log().contains(QStringLiteral("strCAPIPIN")));
    // The log names the key but never the bad PIN text.
    EXPECT_FALSE(log().contains(QStringLiteral("12ab")));
    EXPECT_FALSE(log().contains(QStringLiteral("AAAA")));

    // Plain digits, as older files hold them, are the PIN itself.
    writeFile(QStringLiteral("Konfig2.txt"), "[MSN]\r\nexMSN1=-1\r\nstrCAPIPIN=0042\r\n");
    c.FileName(QStringLiteral("Konfig2.txt"));
    ASSERT_TRUE(c.Load());
    EXPECT_EQ(c.strCAPIPIN(), QStringLiteral("0042"));
}

TEST_F(ConfigFileTest, MissingFileOrRowOneGivesAFreshConfiguration)
{
    // exMSN1=0 means row 1 is missing, so the whole configuration gets defaults, overwriting row
    // 2's 222.
    writeFile(QStringLiteral("Konfig1.txt"), "[MSN]\r\nstrMSN2=222\r\nexMSN2=-1\r\nexMSN1=0\r\n");
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(c.Load());
    EXPECT_EQ(c.strMSN(1), QStringLiteral("*"));
    EXPECT_EQ(c.strMSN(2), QString()); // overwritten by the defaults
    // The default volume of a fresh row.
    EXPECT_EQ(c.intMSNVol(2), 6);

    clsConfig d;
    d.FileName(QStringLiteral("nothere.txt"));
    ASSERT_TRUE(d.Load());
    EXPECT_EQ(d.strMSN(1), QStringLiteral("*"));
    // Loading a missing file creates no file.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nothere.txt"))));
}

// What a load made of the file (the defaults of a configuration without row
// 1, a flag read as -1, a number cut to 16 bits, a text cut to 254
// characters) is what the configuration runs on: the next save writes it,
// also when nothing else changed, so the next load gives the same.
TEST_F(ConfigFileTest, WhatALoadChangedIsWrittenByTheNextSave)
{
    // 300 characters, of which a load keeps 254.
    const QByteArray longText(300, 'x');
    struct Case {
        const char* what;
        QByteArray file;
        const char* section;
        const char* key;
        QString written;
    };
    // Each case gives the file's content, the key checked after the save and the text it must then
    // hold.
    const Case cases[] = {
        {"no row 1: the defaults", "[MSN]\r\nexMSN1=0\r\n", "MSN", "strMSN1", QStringLiteral("*")},
        {"no row 1: its exists flag", "[MSN]\r\nexMSN1=0\r\n", "MSN", "exMSN1", QStringLiteral("-1")},
        {"a flag of 1", "[MSN]\r\nexMSN1=1\r\nexMSNText1=1\r\n", "MSN", "exMSNText1", QStringLiteral("-1")},
        {"a number beyond 16 bits", "[MSN]\r\nexMSN1=-1\r\nintMSNMelodA1=70000\r\n", "MSN", "intMSNMelodA1",
         QStringLiteral("4464")},
        {"a text beyond 254 characters", "[MSN]\r\nexMSN1=-1\r\n[Ziel]\r\nstrZielwahl3=" + longText + "\r\n", "Ziel",
         "strZielwahl3", QString(254, QLatin1Char('x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(QStringLiteral("Konfig1.txt"), c.file);
        clsConfig loaded;
        loaded.FileName(QStringLiteral("Konfig1.txt"));
        ASSERT_TRUE(loaded.Load());
        // A load that had to change something reports the configuration as not saved as it is.
        EXPECT_FALSE(loaded.SavedAsIs());
        ASSERT_TRUE(loaded.Save());
        EXPECT_EQ(mirla::ini::readString(path(QStringLiteral("Konfig1.txt")), QString::fromLatin1(c.section),
                                         QString::fromLatin1(c.key), QStringLiteral("<none>")),
                  c.written);
        clsConfig again;
        again.FileName(QStringLiteral("Konfig1.txt"));
        ASSERT_TRUE(again.Load());
        // The second load finds nothing left to change, and both configurations print the same.
        EXPECT_TRUE(again.SavedAsIs());
        EXPECT_EQ(again.Printed(), loaded.Printed());
    }
}

// The first start's configuration file (every flag 0, no texts): rows the
// user gives it after a load (which applied the defaults) stay over any
// number of loads and saves.
TEST_F(ConfigFileTest, RowsGivenToAFirstStartConfigurationStay)
{
    {
        // Saved without a load, this gives a first-start file: every flag 0 and no texts.
        clsConfig first;
        first.FileName(QStringLiteral("Konfig1.txt"));
        ASSERT_TRUE(first.Save());
    }
    clsConfig edited;
    edited.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(edited.Load());
    // Row 1 was missing from the file, so the load applied the defaults.
    ASSERT_EQ(edited.strMSN(1), QStringLiteral("*"));
    const QString msns[] = {QStringLiteral("5551234"), QStringLiteral("5551235"), QStringLiteral("5551236")};
    for (int row = 1; row <= 3; ++row)
        edited.strMSN(row, msns[row - 1]);
    ASSERT_TRUE(edited.Save());
    // Three load-and-save cycles; a row falling back to defaults in any of them would fail the
    // checks.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        clsConfig c;
        c.FileName(QStringLiteral("Konfig1.txt"));
        ASSERT_TRUE(c.Load());
        for (int row = 1; row <= 3; ++row) {
            EXPECT_EQ(c.strMSN(row), msns[row - 1]);
            EXPECT_EQ(c.exMSN(row), kTrue);
        }
        // Row 1's MSN is found with the second argument true as well.
        EXPECT_EQ(c.GetMatchMSNNummer(QStringLiteral("5551234"), true), 1);
        ASSERT_TRUE(c.Save());
    }
}

// PINs typed plain into the file (both of them) are sealed by the next save,
// though nothing changed; a sealed one is left as it is.
TEST_F(ConfigFileTest, APlainPinIsSealedByTheNextSave)
{
    writeFile(QStringLiteral("Konfig1.txt"),
              "[MSN]\r\nstrMSN1=5551\r\nexMSN1=-1\r\nstrCAPIPIN=0042\r\n[Sonst]\r\nstrPIN=4711\r\nexPIN=-1\r\n");
    const QString file = path(QStringLiteral("Konfig1.txt"));
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(c.Load());
    // The plain PINs still need sealing, so the loaded configuration differs from the file.
    EXPECT_FALSE(c.SavedAsIs());
    ASSERT_TRUE(c.Save());
    const QByteArray bytes = readFile(QStringLiteral("Konfig1.txt"));
    EXPECT_FALSE(bytes.contains("0042")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("4711")) << bytes.constData();
    const QString sealed = mirla::ini::readString(file, QStringLiteral("MSN"), QStringLiteral("strCAPIPIN"));
    // The sealed text is kept to show that the next save leaves it as it is.
    EXPECT_TRUE(sealed.startsWith(QStringLiteral("sbx1:"))) << sealed.toStdString();

    clsConfig d;
    d.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(d.Load());
    EXPECT_EQ(d.strCAPIPIN(), QStringLiteral("0042"));
    EXPECT_EQ(d.strPIN(), QStringLiteral("4711"));
    // With both PINs sealed, nothing is left to change.
    EXPECT_TRUE(d.SavedAsIs());
    ASSERT_TRUE(d.Save());
    // A PIN that is already sealed is written back with the same text.
    EXPECT_EQ(mirla::ini::readString(file, QStringLiteral("MSN"), QStringLiteral("strCAPIPIN")), sealed);
}

TEST_F(ConfigFileTest, EmptyFileNameDoesNothing)
{
    clsConfig c;
    c.strMSN(1, QStringLiteral("1"));
    // Without a file name both Save and Load return false, and the value in memory stays.
    EXPECT_FALSE(c.Save());
    EXPECT_FALSE(c.Load());
    EXPECT_EQ(c.strMSN(1), QStringLiteral("1"));
    // No file at all appears in the program folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
}

TEST_F(ConfigFileTest, UnassignedTextsLeaveNoKeys)
{
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(c.Save());
    const QString file = path(QStringLiteral("Konfig1.txt"));
    for (const QString& key : mirla::ini::keyNames(file, QStringLiteral("MSN")))
        EXPECT_FALSE(key.startsWith(QStringLiteral("str"))) << key.toStdString();
    EXPECT_FALSE(mirla::ini::hasKey(file, QStringLiteral("Sonst"), QStringLiteral("strPIN")));
    // An unloaded configuration writes its flags as 0, so this file has no row 1.
    EXPECT_EQ(mirla::ini::readString(file, QStringLiteral("MSN"), QStringLiteral("exMSN1")), QStringLiteral("0"));

    // Loaded (row 1 missing, so fresh) and saved again: the sound file key returns.
    clsConfig d;
    d.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(d.Load());
    // The load applied the defaults because row 1 was missing, which brings back the sound file.
    EXPECT_EQ(d.strMSNRufartFile(7), QStringLiteral("ring.wav"));
}

TEST_F(ConfigFileTest, SavingAgainLeavesNoStaleValues)
{
    clsConfig c;
    fill(c);
    ASSERT_TRUE(c.Save());
    clsConfig d;
    d.FileName(QStringLiteral("Konfig1.txt"));
    // Only the CAPI defaults are set; the save must remove the keys left by fill's save.
    d.SetDefaultCAPI();
    ASSERT_TRUE(d.Save());
    clsConfig e;
    e.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(e.Load());
    EXPECT_EQ(e.strMSN(5), QString());
    EXPECT_EQ(e.strMSNText(5), QString());
    EXPECT_EQ(e.strCAPIABFile(5), QString()); // never assigned in d: its key was removed
}

TEST_F(ConfigFileTest, SaveReportsAFileThatCannotBeWritten)
{
    // A folder with the file's name makes the write fail.
    QDir(folder).mkdir(QStringLiteral("Konfig9.txt")); // a folder in the file's place
    clsConfig c;
    c.FileName(QStringLiteral("Konfig9.txt"));
    c.strMSN(1, QStringLiteral("1"));
    EXPECT_FALSE(c.Save());

    // A damaged file is neither read nor rewritten; the configuration runs
    // on the defaults a missing file gives.
    writeFile(QStringLiteral("Konfig3.txt"), QByteArray("[MSN]\r\nstrMSN1=5\0\r\n", 19));
    clsConfig d;
    d.FileName(QStringLiteral("Konfig3.txt"));
    d.strMSN(2, QStringLiteral("keep"));
    // Load reports the damage and leaves the defaults, dropping the "keep" set before it.
    EXPECT_FALSE(d.Load());
    EXPECT_EQ(d.strMSN(1), QStringLiteral("*"));
    EXPECT_EQ(d.strMSN(2), QString());
    // Save refuses as well, so the damaged file is not overwritten.
    EXPECT_FALSE(d.Save());
}

// A key file that cannot hold a key (empty or short, as a full disk or a
// crash leaves it) blocks no save: empty PINs need no key, and for a PIN the
// file is replaced by a fresh key, since it never sealed one.
TEST_F(ConfigFileTest, KeyFileTooShortForAKeyBlocksNoSave)
{
    const QString file = path(QStringLiteral("Konfig1.txt"));
    // An empty key file and one only 10 bytes long.
    for (const QByteArray& keyBytes : {QByteArray(), QByteArray("0123456789")}) {
        QFile::remove(file);
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("reg"))));
        // The key file is written before any save, so the save meets the short file.
        ASSERT_TRUE(mirla::testing::writeFileBytes(pin::keyFilePath(), keyBytes));
        pin::forgetKey();
        clsConfig c;
        c.FileName(QStringLiteral("Konfig1.txt"));
        c.SetDefaultCAPI();
        // Both PINs stay empty: strCAPIPIN is cleared, strPIN is never assigned.
        c.strCAPIPIN(QString());
        c.strMSNText(1, QStringLiteral("Buero"));
        ASSERT_TRUE(c.Save()) << keyBytes.size();
        EXPECT_EQ(mirla::ini::readString(file, QStringLiteral("MSN"), QStringLiteral("strCAPIPIN"), "-"), QString());
        EXPECT_EQ(mirla::ini::readString(file, QStringLiteral("Sonst"), QStringLiteral("strPIN"), "-"), QString());
        // The key file is untouched, since nothing needed sealing.
        EXPECT_EQ(mirla::testing::readFileBytes(pin::keyFilePath()), keyBytes); // no key was needed

        // Now two PINs must be sealed, so the short key file has to be replaced.
        c.strCAPIPIN(QStringLiteral("4711"));
        c.strPIN(QStringLiteral("0815"));
        ASSERT_TRUE(c.Save()) << keyBytes.size();
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(pin::keyFilePath()).constData(), &st), 0);
        // The replacement holds a 32-byte key, readable only by the owner.
        EXPECT_EQ(st.st_size, 32);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Forces the load to read the new key from disk instead of the cache.
        pin::forgetKey();
        clsConfig d;
        d.FileName(QStringLiteral("Konfig1.txt"));
        ASSERT_TRUE(d.Load());
        EXPECT_EQ(d.strCAPIPIN(), QStringLiteral("4711"));
        EXPECT_EQ(d.strPIN(), QStringLiteral("0815"));
        EXPECT_EQ(d.strMSNText(1), QStringLiteral("Buero"));
    }
    EXPECT_FALSE(log().contains(QStringLiteral("4711")));
    EXPECT_FALSE(log().contains(QStringLiteral("0815")));
}

// A key file the user cannot read (a restore left it with another owner) is
// never replaced, as it may hold the key of the stored PINs: those stay in the
// file as they are, a new PIN cannot be sealed and keeps the stored value, and
// everything else is saved. The log names the key but no PIN.
TEST_F(ConfigFileTest, UnreadableKeyFileKeepsTheStoredPins)
{
    // Saved first while the key is readable, so both PINs are stored sealed.
    const QString file = path(QStringLiteral("Konfig1.txt"));
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    c.SetDefaultCAPI();
    c.strCAPIPIN(QStringLiteral("4711"));
    c.strPIN(QStringLiteral("0815"));
    ASSERT_TRUE(c.Save());
    auto stored = [&](const char* sec, const char* key) {
        return mirla::ini::readString(file, QString::fromLatin1(sec), QString::fromLatin1(key));
    };
    const QString capiBefore = stored("MSN", "strCAPIPIN");
    const QString pinBefore = stored("Sonst", "strPIN");
    ASSERT_TRUE(capiBefore.startsWith(QStringLiteral("sbx1:")));

    // Everything but the key file belongs to the user; the key is unreadable.
    writeFile(QStringLiteral("debug.txt"), {});
    // Everything in the program folder except the key file is handed to the ordinary user.
    for (const QString& p : {folder, path(QStringLiteral("reg")), file, path(QStringLiteral("debug.txt"))})
        ASSERT_TRUE(mirla::testing::giveToUser(QFile::encodeName(p).toStdString()));
    // No permission bits at all, so the key file cannot be read.
    ASSERT_TRUE(QFile::setPermissions(pin::keyFilePath(), {}));

    // runAsUser gives an empty optional when it cannot run as the ordinary user, otherwise the
    // lambda's result.
    const auto ok = mirla::testing::runAsUser([&] {
        pin::forgetKey();
        clsConfig d;
        d.FileName(QStringLiteral("Konfig1.txt"));
        // Load succeeds, but both sealed PINs read as empty.
        if (!d.Load() || !d.strPIN().isEmpty() || !d.strCAPIPIN().isEmpty())
            return false; // sealed, and the key is out of reach
        d.strMSNText(1, QStringLiteral("Buero"));
        if (!d.Save())
            return false;
        // This PIN cannot be sealed without the key; the save must still write Lager and keep the
        // stored PIN text.
        d.strCAPIPIN(QStringLiteral("9999"));
        d.strMSNText(2, QStringLiteral("Lager"));
        return d.Save();
    });
    ASSERT_TRUE(ok.has_value()) << "could not run as an ordinary user";
    EXPECT_TRUE(*ok);
    EXPECT_EQ(stored("MSN", "strCAPIPIN"), capiBefore);
    EXPECT_EQ(stored("Sonst", "strPIN"), pinBefore);
    EXPECT_EQ(stored("MSN", "strMSNText1"), QStringLiteral("Buero"));
    EXPECT_EQ(stored("MSN", "strMSNText2"), QStringLiteral("Lager"));
    // The log names the key and the file that kept it.
    EXPECT_TRUE(log().contains(QStringLiteral("strCAPIPIN in Konfig1.txt not saved")));
    for (const char* secret : {"9999", "4711", "0815"})
        EXPECT_FALSE(log().contains(QLatin1String(secret))) << secret;

    // With the key readable again the PINs are there as they were.
    ASSERT_TRUE(QFile::setPermissions(pin::keyFilePath(), QFile::ReadOwner | QFile::WriteOwner));
    pin::forgetKey();
    clsConfig e;
    e.FileName(QStringLiteral("Konfig1.txt"));
    ASSERT_TRUE(e.Load());
    EXPECT_EQ(e.strCAPIPIN(), QStringLiteral("4711"));
    EXPECT_EQ(e.strPIN(), QStringLiteral("0815"));
}

// A configuration file its owner made read-only is not rewritten.
TEST_F(ConfigFileTest, ReadOnlyFileIsNotRewritten)
{
    clsConfig c;
    c.FileName(QStringLiteral("Konfig1.txt"));
    c.SetDefaultCAPI();
    ASSERT_TRUE(c.Save());
    const QString file = path(QStringLiteral("Konfig1.txt"));
    const QByteArray before = readFile(QStringLiteral("Konfig1.txt"));
    for (const QString& p : {folder, file})
        ASSERT_TRUE(mirla::testing::giveToUser(QFile::encodeName(p).toStdString()));
    // The file becomes read-only for everyone, its owner included.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    c.strMSN(2, QStringLiteral("222"));
    // Save runs as the ordinary user, who owns the file now; it returns false and the bytes stay
    // as they were.
    const auto saved = mirla::testing::runAsUser([&] { return c.Save(); });
    ASSERT_TRUE(saved.has_value()) << "could not run as an ordinary user";
    EXPECT_FALSE(*saved);
    EXPECT_EQ(readFile(QStringLiteral("Konfig1.txt")), before);
}

} // namespace
} // namespace mirla::config::test
