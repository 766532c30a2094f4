// One named configuration: ten MSN rows, 21 destination keys, the PC
// answering machine's settings per row and 25 scalar telephone settings.
//
// Contract
// - Every telephone setting carries an exists flag (ex + name) and a changed
//   flag (ch + name). Flags are 16-bit integers that hold -1 (true) or 0
//   (false); their accessors store whatever they are given.
// - A property has one name for getter and setter: `strMSN(2)` reads,
//   `strMSN(2, text)` writes. Row members take the row 1..10, key members the
//   key 0..20 first; any other index throws IndexError and nothing is read or
//   changed.
// - The setters of telephone settings bring the value into range, set the
//   changed flag only when the stored value changes and always set the exists
//   flag. The PC's own members (ring sound file, answering machine, remote
//   query PIN) store what they are given.
// - A text that has never been stored since creation is "unassigned": it reads
//   as empty and Save removes its key from the file instead of writing it.
// - Thread: everything runs on the user-interface thread. The call engine
//   reads configuration 1 through its published view (configview.h).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace mirla::config {

// A report-style list as the list fillers see it; the windows wrap their list
// widget in it. Rows count from 1; 0 means "none".
struct ListItem {
    QString text;
    QString smallIcon; // picture key ("S0", "S1") or empty
    int tag = 0;
    QStringList subItems; // sub-item 1, 2, ...
};
class ListView {
public:
    virtual ~ListView() = default;
    virtual void clearItems() = 0;
    virtual void addItem(const ListItem& item) = 0;
    virtual int itemCount() const = 0;
    virtual int selectedRow() const = 0;
    virtual void selectRow(int row) = 0;
};

using Integer = std::int16_t;
constexpr Integer kTrue = -1;
constexpr Integer kFalse = 0;

constexpr int kRows = 10;   // MSN rows 1..10
constexpr int kMaxKey = 20; // destination keys 0..20

// An index outside a row or key property's range.
struct ConfigView;

class IndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A text member together with whether it was ever stored.
struct Text {
    QString value;
    bool assigned = false;
    // A PIN whose stored form could not be opened when the file was read
    // (read as empty): the file keeps that form until a value is stored, so
    // a key file that is unreadable for a while costs no PIN.
    bool keepStored = false;
    void store(const QString& v)
    {
        value = v;
        assigned = true;
        keepStored = false;
    }
};

// The MSN texts of rows 1..10 as they stood at one moment.
using MsnRows = std::array<QString, kRows>;

struct Row {
    Text strMSN;
    Integer exMSN = 0, chMSN = 0;
    Text strMSNText;
    Integer exMSNText = 0, chMSNText = 0;
    Integer intMSNMelodA = 0, exMSNMelodA = 0, chMSNMelodA = 0;
    Integer intMSNVol = 0, exMSNVol = 0, chMSNVol = 0;
    Integer intMSNRufart = 0, exMSNRufart = 0, chMSNRufart = 0;
    Integer intMSNAnsage = 0, exMSNAnsage = 0, chMSNAnsage = 0;
    Text strMSNRufartFile;
    Integer intUSERClir = 0, exUSERClir = 0, chUSERClir = 0;
    Integer intUSERMSNVol = 0, exUSERMSNVol = 0, chUSERMSNVol = 0;
    Text strUSERParkcode;
    Integer exUSERParkcode = 0, chUSERParkcode = 0;
    Integer intUSERAnklopfen = 0, exUSERAnklopfen = 0, chUSERAnklopfen = 0;
    Integer intUSERColp = 0, exUSERColp = 0, chUSERColp = 0;
    Integer intCAPIABOn = 0;
    Integer intCAPIABRufanzahl = 0;
    Integer intCAPIABAufnahmezeit = 0;
    Integer intCAPIABMithören = 0;
    Text strCAPIABFile;
};

struct Key {
    Text strZielwahl;
    Integer exZielwahl = 0, chZielwahl = 0;
};

class clsConfig {
public:
    clsConfig();
    ~clsConfig();
    clsConfig(const clsConfig&) = delete;
    clsConfig& operator=(const clsConfig&) = delete;

    // Identity.
    QString Name;
    QString FileName() const { return fileName_; }
    void FileName(const QString& v); // blanks around the name are removed

    // Scalar flag fields, in declaration order of the settings.
    Integer exUmleitungKeypad = 0, chUmleitungKeypad = 0;
    Integer exECTHangup = 0, chECTHangup = 0;
    Integer exAutoKeypad = 0, chAutoKeypad = 0;
    Integer exContrast = 0, chContrast = 0;
    Integer exWaehrung = 0, chWaehrung = 0;
    Integer exSprache = 0, chSprache = 0;
    Integer exAmtskennziffer = 0, chAmtskennziffer = 0;
    Integer exUseAmtskennzifferIn = 0, chUseAmtskennzifferIn = 0;
    Integer exParkkennziffer = 0, chParkkennziffer = 0;
    Integer exGebühreneinheit = 0, chGebühreneinheit = 0;
    Integer exCOLP = 0, chCOLP = 0;
    Integer exAnklopfen = 0, chAnklopfen = 0;
    Integer exSCDIV = 0, chSCDIV = 0;
    Integer exHeadset = 0, chHeadset = 0;
    Integer exECT = 0, chECT = 0;
    Integer exMail = 0, chMail = 0;
    Integer exCLIR = 0, chCLIR = 0;
    Integer exBeep = 0, chBeep = 0;
    Integer exPIN = 0, chPIN = 0;
    Integer exABOn = 0, chABOn = 0;
    Integer exABRufanzahl = 0, chABRufanzahl = 0;
    Integer exABAufnahmezeit = 0, chABAufnahmezeit = 0;
    Integer exMithören = 0, chMithören = 0;
    Integer exSparfunktion = 0, chSparfunktion = 0;
    Integer exABSup = 0, chABSup = 0;

    // PC answering machine (no flags, no rules).
    QString strCAPIABFile(int nr) const;
    void strCAPIABFile(int nr, const QString& v);
    Integer intCAPIABMithören(int nr) const;
    void intCAPIABMithören(int nr, Integer v);
    Integer intCAPIABAufnahmezeit(int nr) const;
    void intCAPIABAufnahmezeit(int nr, Integer v);
    Integer intCAPIABRufanzahl(int nr) const;
    void intCAPIABRufanzahl(int nr, Integer v);
    QString strCAPIPIN() const { return strCAPIPIN_.value; }
    void strCAPIPIN(const QString& v) { strCAPIPIN_.store(v); }
    Integer intCAPIABOn(int nr) const;
    void intCAPIABOn(int nr, Integer v);

    // Rows 1..10.
#define MIRLA_ROW_FLAGS(name)                                                                                          \
    Integer ex##name(int nr) const;                                                                                    \
    void ex##name(int nr, Integer v);                                                                                  \
    Integer ch##name(int nr) const;                                                                                    \
    void ch##name(int nr, Integer v);
    QString strMSN(int nr) const;
    void strMSN(int nr, const QString& v);
    MIRLA_ROW_FLAGS(MSN)
    QString strUSERParkcode(int nr) const;
    void strUSERParkcode(int nr, const QString& v);
    MIRLA_ROW_FLAGS(USERParkcode)
    QString strMSNText(int nr) const;
    void strMSNText(int nr, const QString& v);
    MIRLA_ROW_FLAGS(MSNText)
    Integer intMSNMelodA(int nr) const;
    void intMSNMelodA(int nr, int v);
    MIRLA_ROW_FLAGS(MSNMelodA)
    Integer intUSERAnklopfen(int nr) const;
    void intUSERAnklopfen(int nr, int v);
    MIRLA_ROW_FLAGS(USERAnklopfen)
    Integer intUSERMSNVol(int nr) const;
    void intUSERMSNVol(int nr, int v);
    MIRLA_ROW_FLAGS(USERMSNVol)
    Integer intMSNVol(int nr) const;
    void intMSNVol(int nr, int v);
    MIRLA_ROW_FLAGS(MSNVol)
    Integer intUSERColp(int nr) const;
    void intUSERColp(int nr, int v);
    MIRLA_ROW_FLAGS(USERColp)
    Integer intUSERClir(int nr) const;
    void intUSERClir(int nr, int v);
    MIRLA_ROW_FLAGS(USERClir)
    Integer intMSNRufart(int nr) const;
    void intMSNRufart(int nr, int v);
    MIRLA_ROW_FLAGS(MSNRufart)
    QString strMSNRufartFile(int nr) const;
    void strMSNRufartFile(int nr, const QString& v);
    Integer intMSNAnsage(int nr) const;
    void intMSNAnsage(int nr, int v);
    MIRLA_ROW_FLAGS(MSNAnsage)
#undef MIRLA_ROW_FLAGS

    // Destination keys 0..20.
    QString strZielwahl(int key) const;
    void strZielwahl(int key, const QString& v);
    Integer exZielwahl(int key) const;
    void exZielwahl(int key, Integer v);
    Integer chZielwahl(int key) const;
    void chZielwahl(int key, Integer v);

    // Scalar values.
    Integer intUmleitungKeypad() const { return intUmleitungKeypad_; }
    void intUmleitungKeypad(int v);
    Integer intSprache() const { return intSprache_; }
    void intSprache(int v);
    QString strAmtskennziffer() const { return strAmtskennziffer_.value; }
    void strAmtskennziffer(const QString& v);
    Integer intUseAmtskennzifferIn() const { return intUseAmtskennzifferIn_; }
    void intUseAmtskennzifferIn(int v);
    QString strWaehrung() const { return strWaehrung_.value; }
    void strWaehrung(const QString& v);
    QString strParkkennziffer() const { return strParkkennziffer_.value; }
    void strParkkennziffer(const QString& v);
    Integer intGebühreneinheit() const { return intGebühreneinheit_; }
    void intGebühreneinheit(int v);
    Integer intCOLP() const { return intCOLP_; }
    void intCOLP(int v);
    Integer intAnklopfen() const { return intAnklopfen_; }
    void intAnklopfen(int v);
    Integer intSCDIV() const { return intSCDIV_; }
    void intSCDIV(int v);
    Integer intHeadset() const { return intHeadset_; }
    void intHeadset(int v);
    Integer intAutoKeypad() const { return intAutoKeypad_; }
    void intAutoKeypad(int v);
    Integer intECT() const { return intECT_; }
    void intECT(int v);
    Integer intMail() const { return intMail_; }
    void intMail(int v);
    Integer intCLIR() const { return intCLIR_; }
    void intCLIR(int v);
    Integer intECTHangup() const { return intECTHangup_; }
    void intECTHangup(int v);
    Integer intContrast() const { return intContrast_; }
    void intContrast(int v);
    Integer intBeep() const { return intBeep_; }
    void intBeep(int v);
    QString strPIN() const { return strPIN_.value; }
    void strPIN(const QString& v);
    Integer intABOn() const { return intABOn_; }
    void intABOn(int v);
    Integer intABRufanzahl() const { return intABRufanzahl_; }
    void intABRufanzahl(int v);
    Integer intABAufnahmezeit() const { return intABAufnahmezeit_; }
    void intABAufnahmezeit(int v);
    Integer intMithören() const { return intMithören_; }
    void intMithören(int v);
    Integer intSparfunktion() const { return intSparfunktion_; }
    void intSparfunktion(int v);
    Integer intABSup() const { return intABSup_; }
    void intABSup(int v);

    // List fillers for the configuration editor: remove every item, then add
    // one per listed row or key. Nothing happens for a null list.
    void Ziel_DisplayInList(ListView* lvList) const;
    void MSN_DisplayInList(ListView* lvList) const;
    void ABCAPI_DisplayInList(ListView* lvList) const;

    // File (program folder + FileName). Save: false for an empty FileName or
    // when a key could not be written (the keys written so far stay). Load:
    // false for an empty FileName (record unchanged) or an unreadable file
    // (the record then holds what a missing file gives: the defaults it runs
    // on); values are stored without the setters' rules; a missing file or a
    // file without row 1's exists flag gives a fresh configuration.
    bool Load();
    bool Save() const;
    // Whether the configuration holds what its file held at the last Load
    // (before the load applied defaults or corrected a value) or got at the
    // last successful Save (after a failed Load or one of a file cut short:
    // what it runs on since). A configuration never loaded or saved does not.
    bool SavedAsIs() const;
    // What it holds now counts as what its file has (a window's own
    // adjustment that is no change of the user's).
    void MarkSavedAsIs() const;
    // Everything its file would hold, as text: two configurations with the
    // same print load alike.
    QByteArray Printed() const;
    // The last Load found the file damaged or unreadable (it runs on the
    // defaults); cleared by a successful Load or Save. Such a file is never
    // written over (Save fails on it), and the saves of the set do not try
    // while the configuration is SavedAsIs.
    bool FileUnread() const { return unread_; }

    void SetDefault();
    void SetDefaultCAPI();

    // True when any changed flag of rows 1..5, keys 1..20 or the scalars is
    // set; the setter writes every changed flag of rows 1..5, keys 0..20 and
    // the scalars.
    bool Changed() const;
    void Changed(bool trueFalse);
    // True when any exists flag of rows 1..5, keys 1..20 or the scalars is
    // set; the setter does nothing.
    bool Exists() const;
    void Exists(bool) { }

    // The row 1..10 that serves the called number, 0 when none.
    Integer GetMatchMSNNummer(const QString& strNummer, bool WildCardAllowed) const;
    QString trlMSNNummerToName(const QString& strNummer, bool AllowWildCard) const;

    // The view configuration `first` publishes once src was copied onto it
    // as the time control's switch copies it (colConfig::CopyAllFromKonfToKonf);
    // null when the switch refuses src (its file could not be read).
    static std::shared_ptr<const ConfigView> viewAfterCopy(const clsConfig& first, const clsConfig& src);

    // Expires when this configuration is destroyed (for instance removed from
    // Configs); a window that keeps the configuration beyond one call holds
    // it and never uses the configuration once it has expired.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    // Whether a text member was ever stored (for tests and the file).
    const Row& rowData(int nr) const;
    const Key& keyData(int key) const;

private:
    friend struct ConfigFile;

    Row& row(int nr);
    Key& key(int k);
    Integer perRowOrFirst(int nr, Integer Row::*value) const;
    void clearScalars(Integer exRest);
    bool anyFlag(bool changedFlags) const;

    QString fileName_;
    mutable QByteArray stored_; // what SavedAsIs compares with (ConfigFile)
    mutable QByteArray base_;   // what the file held as read or written: a save writes what differs
    mutable bool unread_ = false;
    std::array<Row, kRows> rows_{};
    std::array<Key, kMaxKey + 1> keys_{};
    Text strCAPIPIN_;

    Integer intUmleitungKeypad_ = 0, intECTHangup_ = 0, intAutoKeypad_ = 0, intContrast_ = 0;
    Text strWaehrung_;
    Integer intSprache_ = 0;
    Text strAmtskennziffer_;
    Integer intUseAmtskennzifferIn_ = 0;
    Text strParkkennziffer_;
    Integer intGebühreneinheit_ = 0, intCOLP_ = 0, intAnklopfen_ = 0, intSCDIV_ = 0, intHeadset_ = 0, intECT_ = 0,
            intMail_ = 0, intCLIR_ = 0, intBeep_ = 0;
    Text strPIN_;
    Integer intABOn_ = 0, intABRufanzahl_ = 0, intABAufnahmezeit_ = 0, intMithören_ = 0, intSparfunktion_ = 0,
            intABSup_ = 0;

    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// The matching rule on a set of rows (1..10, 0 for none).
Integer matchMsn(const MsnRows& rows, const QString& number, bool wildCardAllowed);
// The matching of a called number against configuration 1 as the calls read
// it (Config1, configview.h): never blocks on the user-interface thread; 0
// when there is no configuration 1 or no row serves the number. Any thread.
Integer matchCalledNumberOnConfig1(const QString& number, bool wildCardAllowed);

} // namespace mirla::config

using mirla::config::clsConfig;
