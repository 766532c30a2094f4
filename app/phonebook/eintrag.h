// One phonebook entry held in memory: a copy of one record of a book's table
// with its nine texts, its key and two flags. The text rules live here: every
// text is normalised when it is set, entries of a book that mirrors the
// telephone's phonebook are cut to the telephone model's limits, and the
// announcement file is kept relative to the sound folder.
//
// Thread: user-interface thread.
#pragma once

#include "tabstore.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class EntryListItem;
class EntryListView;

class clsEintrag {
public:
    // 1 for an entry of a telephone book: any non-zero value switches the
    // model's limits on; NumberDialable tests for exactly 1.
    std::int16_t IsZadadEntry = 0;
    // -1 once a setter cut a value to the model's limit; never reset.
    std::int16_t mLenExeed = 0;
    // Table handle of the entry's book.
    std::int32_t lDBClassID = 0;
    // The record's INDEX; set by GetRecord only.
    double Key = 0;
    // The number of the record it was read from (0: none): another record
    // may hold the same key (written so by another program), and a change
    // goes to this one.
    std::int32_t RecordNr = 0;

    // Loads the table's current record: 0, or the table store's code (the
    // entry is untouched then).
    std::int32_t GetRecord();
    // Loads the current record's name alone, as GetRecord sets it; the same
    // codes.
    std::int32_t GetName();
    // Writes the entry (appends when Key is 0 or unknown) into the record it
    // was read from where that still holds its key, else into the key's;
    // the table store's code. Key is not changed.
    std::int32_t PutRecord();

    // The nine texts in exchange order: Name, Adresse, PLZ, Ort,
    // Description, Number, Number2, Number3, Ansage (absolute).
    QStringList XColGet() const;
    // The key and the nine texts as stored: another entry put under the
    // same key (a book replaced while a list showed it) differs in them.
    QByteArray Identity() const;
    // Sets the nine texts through the setters and writes the entry;
    // PutRecord's code (0: on disk), which every caller must look at.
    [[nodiscard]] std::int32_t XColChange(const QStringList& XCol);

    // Appends the entry as a row; failures end it silently.
    void AddEintrag(EntryListView* XListView, int bShowAllNumbers);
    // Rewrites a row: -1, or 0 when no row is given or writing failed
    // (language text 1191 shown).
    int AktualizeEntry(EntryListItem* Xitem);

    void Number(const QString& vData);
    QString NumberDialable() const;
    QString Number() const { return mNumber; }
    void Number2(const QString& vData);
    QString Number2() const { return mNumber2; }
    void Number3(const QString& vData);
    QString Number3() const { return mNumber3; }
    void Ansage(const QString& vData);
    QString Ansage() const;
    void ISChanged(std::int16_t vData) { mChanged = vData; }
    std::int16_t ISChanged() const { return mChanged; }
    void Description(const QString& vData);
    QString Description() const { return mDescription; }
    void Ort(const QString& vData);
    QString Ort() const { return mOrt; }
    void PLZ(const QString& vData);
    QString PLZ() const { return mPLZ; }
    void Adresse(const QString& vData);
    QString Adresse() const { return mAdresse; }
    void Name(const QString& vData);
    QString Name() const { return mName; }

    // Without IsZadadEntry the number unchanged; else " ", "/" and "-"
    // removed and cut to the model's length (mTmpLenExeed := -1 when cut).
    QString FormatNumberforZadad(const QString& strNumber, std::int16_t& mTmpLenExeed) const;

    // The announcement path as stored (relative to the sound folder).
    QString AnsageStored() const { return mAnsage; }
    // The EMAIL field as last read; written back unchanged so that a rewrite
    // keeps it. New entries have none.
    QString Email() const { return mEmail; }

private:
    // The record as PutRecord writes it (slots in ANSI, cut to their width).
    void ToRecord(PHB_RECORD& record) const;
    // Reads the current record into `record` and sets Key and the name
    // from it; the table store's code (nothing set unless 0).
    std::int32_t readName(PHB_RECORD& record);
    QString cutToModel(const QString& value, int limit);
    QString wrapDescription(const QString& value);
    void setText(QString& stored, const QString& value);
    void setNumber(QString& stored, const QString& value);

    QString mName, mAdresse, mPLZ, mOrt, mDescription, mNumber, mNumber2, mNumber3, mAnsage, mEmail;
    std::int16_t mChanged = 0;
};
