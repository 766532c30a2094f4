/*
 * Implements clsEintrag, which moves one record of a book's table between the fixed-width ANSI
 * slots of PHB_RECORD and the entry's texts, cutting them to the telephone model's limits when
 * IsZadadEntry is set. GetRecord and GetName read the table's current record through readName,
 * which sets Key, RecordNr and the name; the remaining fields then pass through their setters,
 * which normalise them and raise mChanged when a value differs. PutRecord builds the record with
 * ToRecord, makes the entry's own record current, writes it, follows a replaced table and queues a
 * new publish of the book views. Identity, AddEintrag and AktualizeEntry put the same stored texts
 * onto list rows.
 */
#include "eintrag.h"

#include "bookviews.h"

#include "entrylist.h"
#include "environment.h"
#include "common/pdb.h"
#include "phonebooks.h"

#include "ansi.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/settings.h"

#include <cstring>

namespace {

// Read from the settings on every call, so each setter uses the model set at that moment.
int phoneType() { return Settings().PhoneType; }

// The text ends at the first NUL, or at the slot's width when there is none. With slot "  Bob", a
// NUL, then blanks: len is 5, from moves to 2, and the text is "Bob".
QString fromSlot(const char* slot, std::size_t width)
{
    const void* nul = std::memchr(slot, 0, width);
    std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - slot) : width;
    // The blanks padding the field are cut from the bytes, before a text is
    // made of them: a blank is the one byte of the code page that reads as
    // a blank, so the text is the same as one trimmed after.
    std::size_t from = 0;
    while (len > from && slot[len - 1] == ' ')
        --len;
    while (from < len && slot[from] == ' ')
        ++from;
    return mirla::ansi::fromAnsi(QByteArrayView(slot + from, static_cast<qsizetype>(len - from)));
}

// Text, a NUL, then blanks; a text as long as the slot or longer fills it
// without a NUL.
void toSlot(char* slot, std::size_t width, const QString& text)
{
    const QByteArray bytes = mirla::ansi::toAnsi(text);
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    // A text of exactly width bytes also lands here, because its NUL would need one byte more;
    // longer texts lose everything past width. With width 8, "Anna" gives four bytes, a NUL at 4
    // and three blanks.
    if (n >= width) {
        std::memcpy(slot, bytes.constData(), width);
        return;
    }
    std::memcpy(slot, bytes.constData(), n);
    slot[n] = 0;
    std::memset(slot + n + 1, ' ', width - n - 1);
}

// The number length for each telephone model; -1 (model 3 and any unknown model) means numbers are
// not cut.
int numberLimit(int model)
{
    switch (model) {
    case 0:
    case 1:
        return 20;
    case 2:
    case 4:
        return 32;
    default:
        return -1;
    }
}

const QString kSeparator = QStringLiteral("|");

} // namespace

// mLenExeed is set only when a value is actually cut, and a negative limit lets any value through.
// With limit 20, a 25-character name keeps its first 20.
QString clsEintrag::cutToModel(const QString& value, int limit)
{
    if (limit < 0 || value.size() <= limit)
        return value;
    mLenExeed = -1;
    return value.left(limit);
}

void clsEintrag::setText(QString& stored, const QString& value)
{
    // The comparison comes before the normalisation on purpose: a value
    // that normalises to the stored text still marks the entry changed.
    if (value != stored)
        mChanged = 1;
    // Every text field goes through NumberForPhone, not only the numbers.
    stored = Num_module::NumberForPhone(value);
}

// Unlike setText, this compares the normalised value, so input that formats to the stored number
// leaves mChanged as it was. mLenExeed is the out parameter, so a cut number is flagged too.
void clsEintrag::setNumber(QString& stored, const QString& value)
{
    const QString v = Num_module::NumberForPhone(FormatNumberforZadad(value, mLenExeed));
    if (v != stored)
        mChanged = 1;
    stored = v;
}

// With IsZadadEntry set, "0711 / 123-45" becomes "071112345", and that is cut only if it is longer
// than the model's limit.
QString clsEintrag::FormatNumberforZadad(const QString& strNumber, std::int16_t& mTmpLenExeed) const
{
    if (IsZadadEntry == 0)
        return strNumber;
    QString n = strNumber;
    n.remove(QLatin1Char(' '));
    n.remove(QLatin1Char('/'));
    n.remove(QLatin1Char('-'));
    const int limit = numberLimit(phoneType());
    if (limit >= 0 && n.size() > limit) {
        n.truncate(limit);
        mTmpLenExeed = -1;
    }
    return n;
}

// The name limits are 20 for models 0 and 1, 30 for model 2 and 32 for model 4; other models keep
// the full name.
void clsEintrag::Name(const QString& vData)
{
    QString v = vData;
    if (IsZadadEntry != 0) {
        switch (phoneType()) {
        case 0:
        case 1:
            v = cutToModel(v, 20);
            break;
        case 2:
            v = cutToModel(v, 30);
            break;
        case 4:
            v = cutToModel(v, 32);
            break;
        default:
            break;
        }
    }
    setText(mName, v);
}

// The address fields are cut only for model 2; every other model stores them whole.
void clsEintrag::Adresse(const QString& vData)
{
    setText(mAdresse, IsZadadEntry != 0 && phoneType() == 2 ? cutToModel(vData, 32) : vData);
}

void clsEintrag::PLZ(const QString& vData)
{
    setText(mPLZ, IsZadadEntry != 0 && phoneType() == 2 ? cutToModel(vData, 10) : vData);
}

void clsEintrag::Ort(const QString& vData)
{
    setText(mOrt, IsZadadEntry != 0 && phoneType() == 2 ? cutToModel(vData, 32) : vData);
}

// CRLF becomes "|" for every model, but only model 2 rewraps the text and cuts it to 104.
QString clsEintrag::wrapDescription(const QString& value)
{
    QString t = value;
    t.replace(QStringLiteral("\r\n"), kSeparator);
    if (phoneType() != 2)
        return t;
    const QStringList lines = t.split(kSeparator);
    bool tooLong = false;
    for (int i = 0; i < 5 && i < lines.size(); ++i)
        tooLong = tooLong || lines.at(i).size() > 20;
    // If one of the first five lines is longer than 20, all separators become blanks and a "|"
    // goes in every 21 characters. For a 45-character text, inserts at 20 and 41 give 20 + "|" +
    // 20 + "|" + 5, since each insert shifts the later text by one.
    if (tooLong) {
        t.replace(kSeparator, QStringLiteral(" "));
        const qsizetype length = t.size();
        for (qsizetype pos = 20; pos <= length; pos += 21)
            t.insert(pos, kSeparator);
    }
    return cutToModel(t, 104);
}

// An entry that is not a telephone entry keeps its CRLFs.
void clsEintrag::Description(const QString& vData)
{
    setText(mDescription, IsZadadEntry != 0 ? wrapDescription(vData) : vData);
}

void clsEintrag::Number(const QString& vData) { setNumber(mNumber, vData); }
void clsEintrag::Number2(const QString& vData) { setNumber(mNumber2, vData); }
void clsEintrag::Number3(const QString& vData) { setNumber(mNumber3, vData); }

// Any non-zero IsZadadEntry other than 1 returns the number as stored.
QString clsEintrag::NumberDialable() const { return IsZadadEntry == 1 ? Num_module::PbxOutgoing(mNumber, 0) : mNumber; }

void clsEintrag::Ansage(const QString& vData)
{
    // The input is compared with the stored relative path, before the conversion below.
    if (vData != mAnsage)
        mChanged = 1;
    try {
        mAnsage = Phonebook::Env().makeSoundPathRelative(vData);
    } catch (...) {
        // If the conversion throws, the stored path is cleared, so the old path is lost.
        mAnsage.clear();
    }
}

QString clsEintrag::Ansage() const
{
    if (mAnsage.isEmpty())
        return {};
    try {
        return Phonebook::Env().getSoundPath(mAnsage);
    } catch (...) {
        // The stored relative path is returned if it cannot be made absolute.
        return mAnsage;
    }
}

std::int32_t clsEintrag::readName(PHB_RECORD& record)
{
    // The record is zeroed first, so a failed read leaves it defined; Key, RecordNr and the name
    // change only on code 0.
    std::memset(&record, 0, sizeof record);
    const std::int32_t code = mirla::pdb::GetRecordPHB(lDBClassID, &record);
    if (code != 0)
        return code;
    Key = record.INDEX;
    RecordNr = mirla::pdb::GetCurRecNo(lDBClassID);
    // The name goes through its setter, so the model's cut applies and mChanged may be raised;
    // GetRecord overwrites the flag afterwards.
    Name(fromSlot(record.NAME, sizeof record.NAME));
    return 0;
}

std::int32_t clsEintrag::GetName()
{
    PHB_RECORD record;
    return readName(record);
}

// IsZadadEntry must be set before this call, because the setters below cut by it.
std::int32_t clsEintrag::GetRecord()
{
    PHB_RECORD record;
    const std::int32_t code = readName(record);
    if (code != 0)
        return code;
    Adresse(fromSlot(record.ADRESSE, sizeof record.ADRESSE));
    PLZ(fromSlot(record.PLZ, sizeof record.PLZ));
    Ort(fromSlot(record.ORT, sizeof record.ORT));
    Description(fromSlot(record.DESC, sizeof record.DESC));
    Number(fromSlot(record.NUMMER1, sizeof record.NUMMER1));
    Number2(fromSlot(record.NUMMER2, sizeof record.NUMMER2));
    Number3(fromSlot(record.NUMMER3, sizeof record.NUMMER3));
    // The announcement and email are taken as read, without setters: the announcement stays
    // relative and is never cut.
    mAnsage = fromSlot(record.ANSAGE, sizeof record.ANSAGE);
    mEmail = fromSlot(record.EMAIL, sizeof record.EMAIL);
    // This is done last on purpose, because it replaces whatever the setters set: "T" gives 1 and
    // anything else gives 0.
    mChanged = fromSlot(record.CHANGED, sizeof record.CHANGED) == QLatin1String("T") ? 1 : 0;
    return 0;
}

void clsEintrag::ToRecord(PHB_RECORD& record) const
{
    std::memset(&record, 0, sizeof record);
    record.INDEX = Key;
    toSlot(record.NAME, sizeof record.NAME, mName);
    toSlot(record.ADRESSE, sizeof record.ADRESSE, mAdresse);
    toSlot(record.PLZ, sizeof record.PLZ, mPLZ);
    toSlot(record.ORT, sizeof record.ORT, mOrt);
    toSlot(record.DESC, sizeof record.DESC, mDescription);
    toSlot(record.NUMMER1, sizeof record.NUMMER1, mNumber);
    toSlot(record.NUMMER2, sizeof record.NUMMER2, mNumber2);
    toSlot(record.NUMMER3, sizeof record.NUMMER3, mNumber3);
    const bool normal = Phonebook::Phonebooks && Phonebook::Phonebooks->IsNormalHardDiskBook(lDBClassID);
    // Only a normal hard-disk book stores an announcement; any other book gets an empty ANSAGE
    // slot.
    toSlot(record.ANSAGE, sizeof record.ANSAGE, normal ? mAnsage : QString());
    toSlot(record.EMAIL, sizeof record.EMAIL, mEmail);
    toSlot(record.CHANGED, sizeof record.CHANGED, mChanged != 0 ? QStringLiteral("T") : QStringLiteral("N"));
}

std::int32_t clsEintrag::PutRecord()
{
    PHB_RECORD record;
    ToRecord(record);
    // The store rewrites the current record where it holds the key: the
    // entry's own record, not the key's first one, is made current first. A
    // table that changed meanwhile answers the write below.
    if (Key != 0 && RecordNr > 0)
        (void)mirla::pdb::GetRecord(lDBClassID, RecordNr);
    const std::int32_t code = mirla::pdb::PutRecordPHB(lDBClassID, &record);
    // The table file was put back or replaced while the book was open, or
    // emptied or written over in place: the book opens the file now in
    // place, and the next write reaches it.
    constexpr std::int32_t kWriteError = 105;
    constexpr std::int32_t kTableChanged = -5;
    if ((code == kWriteError || code == kTableChanged) && Phonebook::Phonebooks)
        Phonebook::Phonebooks->FollowReplaced(lDBClassID, code == kTableChanged);
    // An entry written: the calls' views follow it.
    Phonebook::BooksChanged();
    // BooksChanged runs whatever the code, so a failed write also queues a publish.
    return code;
}

QStringList clsEintrag::XColGet() const
{
    // The announcement is returned absolute through its getter; the other eight texts are returned
    // as stored.
    return {mName, mAdresse, mPLZ, mOrt, mDescription, mNumber, mNumber2, mNumber3, Ansage()};
}

QByteArray clsEintrag::Identity() const
{
    // The fields as the file stores them (ANSI, cut to their width, the
    // announcement only where the book keeps one), less the blanks that pad
    // them: an entry just written and the same entry read back give one
    // identity.
    PHB_RECORD record;
    ToRecord(record);
    // The key is printed with 17 significant digits, so two different double keys give different
    // text.
    QByteArray id = QByteArray::number(Key, 'g', 17);
    const auto add = [&id](const char* slot, std::size_t width) {
        std::size_t n = 0;
        while (n < width && slot[n] != '\0')
            ++n;
        // Only the trailing blanks are cut, never the leading ones; fields are joined by 0x1F, and
        // the CHANGED slot is left out, so the flag does not change the identity.
        while (n > 0 && slot[n - 1] == ' ')
            --n;
        id += '\x1f';
        id += QByteArray(slot, static_cast<qsizetype>(n));
    };
    add(record.NAME, sizeof record.NAME);
    add(record.ADRESSE, sizeof record.ADRESSE);
    add(record.PLZ, sizeof record.PLZ);
    add(record.ORT, sizeof record.ORT);
    add(record.DESC, sizeof record.DESC);
    add(record.NUMMER1, sizeof record.NUMMER1);
    add(record.NUMMER2, sizeof record.NUMMER2);
    add(record.NUMMER3, sizeof record.NUMMER3);
    add(record.ANSAGE, sizeof record.ANSAGE);
    add(record.EMAIL, sizeof record.EMAIL);
    return id;
}

std::int32_t clsEintrag::XColChange(const QStringList& XCol)
{
    // Missing positions count as empty texts, so a short list clears the later fields.
    auto at = [&](int i) { return i < XCol.size() ? XCol.at(i) : QString(); };
    Name(at(0));
    Adresse(at(1));
    PLZ(at(2));
    Ort(at(3));
    Description(at(4));
    Number(at(5));
    Number2(at(6));
    Number3(at(7));
    Ansage(at(8));
    return PutRecord();
}

void clsEintrag::AddEintrag(EntryListView* XListView, int bShowAllNumbers)
{
    if (!XListView)
        return;
    try {
        EntryListItem* item = XListView->addItem();
        item->setText(mName);
        item->setTag(Key);
        item->setRecord(RecordNr);
        item->setEntry(Identity());
        if (XListView->hasSmallIcons())
            item->setIcon(mAnsage.isEmpty() ? QStringLiteral("NOS") : QStringLiteral("S"));
        item->setSubItem(1, mNumber);
        const int model = phoneType();
        // A telephone entry on any model but 2 shows only its name and number.
        if (IsZadadEntry != 0 && model != 2)
            return;
        int n = 2;
        // With -1, columns 2 and 3 hold the extra numbers (empty for telephone entries) and the
        // address moves on to column 4; otherwise it starts at 2.
        if (bShowAllNumbers == -1) {
            item->setSubItem(n++, IsZadadEntry != 0 ? QString() : mNumber2);
            item->setSubItem(n++, IsZadadEntry != 0 ? QString() : mNumber3);
        }
        item->setSubItem(n++, mAdresse);
        item->setSubItem(n++, mPLZ);
        item->setSubItem(n++, mOrt);
        item->setSubItem(n, mDescription);
    } catch (...) { }
}

int clsEintrag::AktualizeEntry(EntryListItem* Xitem)
{
    if (!Xitem)
        return 0;
    try {
        Xitem->setText(mName);
        Xitem->setEntry(Identity());
        Xitem->setSubItem(1, mNumber);
        // Columns 2 to 7 are always written here, whatever layout AddEintrag used.
        if (IsZadadEntry == 0 || phoneType() == 2) {
            const bool phone = IsZadadEntry != 0;
            Xitem->setSubItem(2, phone ? QString() : mNumber2);
            Xitem->setSubItem(3, phone ? QString() : mNumber3);
            Xitem->setSubItem(4, mAdresse);
            Xitem->setSubItem(5, mPLZ);
            Xitem->setSubItem(6, mOrt);
            Xitem->setSubItem(7, mDescription);
        }
        // The icon is refreshed only on rows that already have one.
        if (!Xitem->icon().isEmpty())
            Xitem->setIcon(mAnsage.isEmpty() ? QStringLiteral("NOS") : QStringLiteral("S"));
        return -1;
    } catch (...) {
        mirla::prompt().message(modLanguage::GetLangString(1191), mirla::PromptButtons::Ok);
        return 0;
    }
}
