// Screenshots of the main window's lists and the carrier popup, on real books
// and a real call log in the tool's temporary program folder.
#include "calllog/ezgdb.h"
#include "calllog/ezgtable.h"
#include "common/inifile.h"
#include "common/pdb.h"
#include "common/services.h"
#include "common/settings.h"
#include "common/twips.h"
#include "frmproviders.h"
#include "mainform.h"
#include "mainshot.h"
#include "phonebook/phonebooks.h"

#include <QAction>
#include <QDir>
#include <QTabBar>

#include <cstring>

void callingShots(const QString& folder);

namespace {

using mirla::mainwindow::Main;

// Writes one record into the call log at date `start`. The record is zeroed first and each string
// is copied with one byte to spare, so every text field stays NUL-terminated even when cut. A
// state of 134 gets a duration of 0, every other state 42.
void addCall(double start, const char* number, const char* msn, int state, const char* file)
{
    EZG_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.ORGINAT = 1;
    std::strncpy(r.RUFNUMMER, number, sizeof r.RUFNUMMER - 1);
    std::strncpy(r.MSN, msn, sizeof r.MSN - 1);
    std::strncpy(r.FILE, file, sizeof r.FILE - 1);
    r.STATE = state;
    r.DUR = state == 134 ? 0 : 42;
    r.NEW = 1;
    modEZGDB::SEZGDBSave_EZG_Eintrag(start, r);
}

// Adds a phonebook to the global collection, makes it a list-type book, and opens its database.
// The caller keeps the returned pointer until teardown.
std::shared_ptr<clsPhonebook> book(const char* name, const char* file, const char* key)
{
    auto b = Phonebook::Phonebooks->Add(QString::fromUtf8(name), QString::fromUtf8(file), QString::fromUtf8(key));
    b->dwPHBType = PDB_TYPE_PHB_LIST;
    b->DBOpen(-1);
    return b;
}

// Makes the tab whose data equals `key` current, then runs the tab strip's click handler so the
// window switches lists as a click would. If no tab matches, the handler still runs on the tab
// already shown.
void selectTab(Main& m, const char* key)
{
    auto* bar = m.findChild<QTabBar*>(QStringLiteral("tbsTabStripTabs"));
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).toString() == QLatin1String(key))
            bar->setCurrentIndex(i);
    m.tabStripClick();
}

} // namespace

void callingShots(const QString& folder)
{
    // Each later step uses the database library, so any exception from setting it up reports only
    // the first shot as failed and skips the rest.
    try {
        mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
        mirla::pdb::Init();
    } catch (...) {
        mainshot::failed("main-quick");
        return;
    }
    // The program folder is the current directory. Its Data subfolder is created if needed and
    // becomes the phonebooks' data path before the collection is made.
    const QString program = QDir::currentPath() + QLatin1Char('/');
    QDir(program).mkdir(QStringLiteral("Data"));
    Phonebook::DataPath = program + QStringLiteral("Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    mirla::Services().phonebooks = &Phonebook::ServiceImpl();
    Settings().Vorwahl = QStringLiteral("030");
    Settings().MSNAnzahl = 3;
    Settings().DialMSN = 1;

    auto quick = book("Quickdial", "Quick.dbf", "QUICK");
    static const char* const people[][6] = {
        {"Anna Berg", "0301234567", "Lindenstr. 4", "10115", "Berlin", "Sister"},
        {"Praxis Dr. Lindner", "0897654321", "Marienplatz 1", "80331", "München", "Dentist"},
        {"Pizzeria Roma", "030555777", "Kantstr. 12", "10623", "Berlin", "Friday"},
    };
    // The number (column 1) goes in sixth, after name, street, postcode, city and note.
    for (const auto& p : people)
        quick->EintragAdd(QString::fromUtf8(p[0]), QString::fromUtf8(p[2]), QString::fromUtf8(p[3]),
                          QString::fromUtf8(p[4]), QString::fromUtf8(p[5]), QString::fromUtf8(p[1]), {}, {}, {});
    auto macro = book("Macros", "Macros.dbf", "MACRO");
    static const char* const carriers[][2] = {{"Teleglobe", "01010"}, {"o.tel.o", "01011"}, {"MobilCom", "01019"},
                                              {"Telekom", "01033"},   {"Arcor", "01070"},   {"Debitel", "01018"}};
    for (const auto& c : carriers)
        macro->EintragAdd(QString::fromUtf8(c[0]), {}, {}, {}, {}, QString::fromUtf8(c[1]), {}, {}, {});

    // The log must be open before records are saved. It stays open through both windows and is
    // closed at teardown.
    modEZGDB::SEZGDB_Open();
    const double today = modEZGDB::Today();
    // Today minus 2 plus 0.40, minus 1 plus 0.55, and plus 0.01 put the three calls on three
    // separate days, oldest first. The last one has no number.
    addCall(today - 2 + 0.40, "0301234567", "5551", 16, "Msg1.wav");
    addCall(today - 1 + 0.55, "0897654321", "5551", 134, "");
    addCall(today + 0.01, "", "5552", 134, "");

    // Column widths as a user leaves them (the default of 700 twips cuts
    // most texts).
    static const std::pair<const char*, int> widths[] = {
        {"SQUICK1", 2100}, {"SQUICK2", 1500}, {"SQUICK3", 1700}, {"SQUICK4", 900}, {"SQUICK5", 1100},
        {"SQUICK6", 1500}, {"SLOG1", 3000},   {"SLOG2", 700},    {"SLOG3", 1900},  {"SLOG4", 1500}};
    // These widths go into the settings file's Main section, which LoadColumnWidths reads. The
    // section is deleted again before the second window.
    for (const auto& [key, value] : widths)
        mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Main"), QLatin1String(key),
                                QString::number(value));
    // The extended window as start-up lays it out.
    const auto prepare = [](Main& m) {
        // Every window built here sets itself as the service's main window. Each block clears that
        // pointer before its window is destroyed.
        mirla::Services().mainWindow = &m;
        m.setWindowTitle(QStringLiteral("Mirla"));
        m.ShowQuick = 1;
        mirla::mainwindow::ShowProviderSelect = 0;
        // The stored height a fresh program folder gives; the view sets the width.
        m.resize(m.width(), mirla::twips::toPixels(4500));
        m.LoadToolbarImages();
        m.InitCallList();
        m.LoadColumnWidths(QStringLiteral("LOG"));
        m.Me_Set_Language();
        m.My_width();
        m.Me_Set_Status();
        m.Init();
    };
    {
        Main m;
        prepare(m);
        modVorwahlen::ProviderLoad();
        modVorwahlen::SelectProvider(QStringLiteral("01033  Telekom"));
        selectTab(m, "QUICK");
        mainshot::save(&m, folder, "main-quick");
        selectTab(m, "LOG");
        mainshot::save(&m, folder, "main-log");

        // Two carriers are marked as used before the popup opens.
        modVorwahlen::ProviderUsed(QStringLiteral("01010  Teleglobe"));
        modVorwahlen::ProviderUsed(QStringLiteral("01033  Telekom"));
        m.mnuZadadSelProvider_Click();
        if (auto* popup = m.providerPopup()) {
            popup->setCursorRow(9);
            mainshot::save(popup, folder, "carrier-popup");
            popup->hide();
        } else {
            mainshot::failed("carrier-popup");
        }
        // Resets the active carrier and the selection flag so the second window starts without
        // this window's carrier choice.
        modVorwahlen::ProviderActive() = 0;
        mirla::mainwindow::ShowProviderSelect = 0;
        mirla::Services().mainWindow = nullptr;
    }
    // The lists at the widths a first start gives their columns.
    mirla::ini::deleteSection(Settings().SettingsFile, QStringLiteral("Main"));
    {
        Main m;
        prepare(m);
        selectTab(m, "QUICK");
        mainshot::save(&m, folder, "main-quick-first");
        selectTab(m, "LOG");
        mainshot::save(&m, folder, "main-log-first");
        mirla::Services().mainWindow = nullptr;
    }
    // Teardown runs in the reverse order of setup. The call log closes, the two books are released
    // before their collection, the service pointer is cleared, and the database library ends last.
    modEZGDB::SEZGDB_Exit();
    quick.reset();
    macro.reset();
    Phonebook::Phonebooks.reset();
    mirla::Services().phonebooks = nullptr;
    mirla::pdb::Exit();
}
