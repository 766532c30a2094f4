// Screenshots of the phonebook window, its find dialog and the entry dialog,
// on two books of real tables with a filled list.
#include "common/language.h"
#include "common/inifile.h"
#include "common/pdb.h"
#include "common/settings.h"
#include "frmeintrag.h"
#include "frmfind.h"
#include "frmphone.h"
#include "mainwindow/windowslots.h"
#include "mainshot.h"
#include "phonebooks.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <cstdio>

void phonebookShots(const QString& folder)
{
    using mirla::phonebook::frmEintrag;
    using mirla::phonebook::frmPhone;
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    if (!mirla::pdb::Available()) {
        mainshot::failed("frmPhone (no table store)");
        return;
    }
    mirla::pdb::Init();
    QDir().mkpath(QStringLiteral("Data"));
    Phonebook::DataPath = QDir::currentPath() + QStringLiteral("/Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    struct Book {
        const char* name;
        const char* file;
        const char* key;
        int zadad;
    };
    for (const Book& b : {Book{"Telefon", "Phone.dbf", "PHONE", 1}, Book{"Privat", "Privat.dbf", "", 0},
                          Book{"Arbeit", "Arbeit.dbf", "", 0}, Book{"Quickdial", "Quick.dbf", "QUICK", 0}}) {
        auto book =
            Phonebook::Phonebooks->Add(QString::fromUtf8(b.name), QString::fromUtf8(b.file), QString::fromUtf8(b.key));
        book->IsZadadPhb = static_cast<std::int16_t>(b.zadad);
        book->DBOpen(-1);
    }
    auto privat = Phonebook::Phonebooks->Item(2);
    struct Row {
        const char *name, *address, *postcode, *city, *description, *number, *number2;
    };
    for (const Row& r :
         {Row{"Anna Berg", "Lindenstraße 4", "10115", "Berlin", "Schwester", "0301234567", "01711234"},
          Row{"Praxis Dr. Lindner", "Am Markt 1", "80331", "München", "Sprechzeiten 8-12", "0897654321", ""},
          Row{"Bernd Kraus", "Hafenweg 12", "20457", "Hamburg", "", "0405551234", ""},
          Row{"Carla Neumann", "", "", "", "", "0221998877", "0221998878"}})
        privat->EintragAdd(QString::fromUtf8(r.name), QString::fromUtf8(r.address), QString::fromUtf8(r.postcode),
                           QString::fromUtf8(r.city), QString::fromUtf8(r.description), QString::fromUtf8(r.number),
                           QString::fromUtf8(r.number2), {}, {});

    // Column widths as a user leaves them.
    for (const auto& [key, width] :
         {std::pair{"S_Name", 2100}, std::pair{"S_Nummer", 1500}, std::pair{"S_Nummer2", 1300},
          std::pair{"S_Adress", 1700}, std::pair{"S_PLZ", 900}, std::pair{"S_Ort", 1200}})
        mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("PhoneBook"), QString::fromLatin1(key),
                                QString::number(width));
    mirla::mainwindow::WindowSlot slot;
    mirla::phonebook::InstallPhonebookWindows(slot);
    frmPhone* w = frmPhone::Instance();
    // The window at the size and boundary a first opening gives it.
    w->ShowWindow();
    w->lvListView()->setSelectedIndex(2);
    w->UpdateTitle();
    mainshot::save(w, folder, "frmPhone");
    // Widths an earlier build stored, the user's among them, cut no entry.
    mainshot::expectWhole("frmPhone", w->lvListView(), {0, 1, 2, 3, 4, 5, 6, 7});

    // The widths as another language's run stored them: the program's own,
    // fitted to that language's titles, narrower than these entries need.
    w->Unload();
    for (const char* key : {"S_Name", "S_Nummer", "S_Nummer2", "S_Nummer3", "S_Adress", "S_PLZ", "S_Ort", "S_Beschr"})
        for (const QString& stored : {QString::fromLatin1(key), QString::fromLatin1(key) + QStringLiteral("_Fit")})
            mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("PhoneBook"), stored, 600);
    w->ShowWindow();
    w->lvListView()->setSelectedIndex(2);
    mainshot::save(w, folder, "frmPhone-otherlanguage");
    mainshot::expectWhole("frmPhone-otherlanguage", w->lvListView(), {0, 1, 2, 3, 4, 5, 6, 7});

    w->mnuEditFind_Click();
    if (auto* find = w->findDialog()) {
        find->txtfindtext()->setText(QStringLiteral("Berg"));
        mainshot::save(find, folder, "frmFind");
        find->cmdCancel_Click();
    } else {
        mainshot::failed("frmFind");
    }

    w->mnuEintragBearbeiten_Click();
    if (frmEintrag* d = frmEintrag::Existing(); d && d->isVisible()) {
        mainshot::save(d, folder, "frmEintrag");
        d->cmdCancel_Click();
    } else {
        mainshot::failed("frmEintrag");
    }

    // A fresh program folder's first opening: the user's first book under
    // the name the program gives it.
    w->Unload();
    privat->Name(modLanguage::GetLangString(3660));
    for (const char* key : {"Fenster Width", "Fenster Height", "Fenster Left", "Fenster Top", "Splitter"})
        mirla::ini::deleteKey(Settings().SettingsFile, QStringLiteral("PhoneBook"), QString::fromLatin1(key));
    w->ShowWindow();
    mainshot::save(w, folder, "frmPhone-fresh");
    w->Unload();
    privat->Name(QStringLiteral("Privat"));

    // A book imported from a deep folder, named after the file's whole path,
    // at the size and boundary a first opening gives the window then.
    auto deep = Phonebook::Phonebooks->Add(
        QStringLiteral("Import ") + QDir::currentPath() +
            QStringLiteral("/exports of the old office computer/telephone lists of 2025/list.txt"),
        QStringLiteral("Deep.dbf"), QString());
    deep->DBOpen(-1);
    for (const char* key : {"Fenster Width", "Fenster Height", "Fenster Left", "Fenster Top", "Splitter"})
        mirla::ini::deleteKey(Settings().SettingsFile, QStringLiteral("PhoneBook"), QString::fromLatin1(key));
    mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("ActualBook"),
                         Phonebook::Phonebooks->Count());
    w->ShowWindow();
    mainshot::save(w, folder, "frmPhone-deepbook");

    // A book name far longer than the window, in a window 1270 pixels wide
    // and then made narrower, "Privat" chosen: its title whole beside the
    // tree.
    w->Unload();
    auto longName = Phonebook::Phonebooks->Add(
        QStringLiteral("Telefonliste aus dem alten Büro mit allen Kunden, Lieferanten und Ansprechpartnern ")
            .repeated(2)
            .trimmed(),
        QStringLiteral("Long.dbf"), QString());
    longName->DBOpen(-1);
    for (const char* key : {"Fenster Height", "Fenster Left", "Fenster Top", "Splitter"})
        mirla::ini::deleteKey(Settings().SettingsFile, QStringLiteral("PhoneBook"), QString::fromLatin1(key));
    mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("Fenster Width"), 19050);
    mirla::ini::writeInt(Settings().SettingsFile, QStringLiteral("PhoneBook"), QStringLiteral("ActualBook"), 2);
    w->ShowWindow();
    mainshot::save(w, folder, "frmPhone-longbook");
    w->resize(640, w->height());
    QApplication::processEvents();
    mainshot::save(w, folder, "frmPhone-longbook-narrow");

    w->Unload();
    frmEintrag::Release();
    frmPhone::Release();
    Phonebook::Env().entryDialog = nullptr;
    Phonebook::ServiceImpl().showAndSearchHook = nullptr;
    Phonebook::Phonebooks.reset();
    mirla::pdb::Exit();
}
