// The phonebook-to-telephone wizard of a Zadad 40, saving changes only: a
// renamed, a new, a changed and a deleted entry, so every list has rows.
#include "transfershots.h"

#include "mainshot.h"

#include "common/inifile.h"
#include "common/pdb.h"
#include "common/settings.h"
#include "frmbericht.h"
#include "phonebooks.h"
#include "phonelink/zadad30.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <memory>

void transferShots(const QString& folder)
{
    const std::int16_t savedType = Settings().PhoneType;
    Settings().PhoneType = 2;
    mirla::pdb::SetLibraryFolder(QStringLiteral(MIRLA_BIN_DIR));
    if (!mirla::pdb::Available()) {
        mainshot::failed("frmBericht (no tabstore.so)");
        Settings().PhoneType = savedType;
        return;
    }
    mirla::pdb::Init();
    QDir().mkpath(QStringLiteral("Data"));
    Phonebook::DataPath = QDir::currentPath() + QStringLiteral("/Data/");
    Phonebook::Phonebooks = std::make_shared<colPhonebook>();
    auto book1 = Phonebook::Phonebooks->Add(QStringLiteral("Telephone"), QStringLiteral("PhbZadad.dbf"), QString());
    book1->IsZadadPhb = 1;
    book1->DBOpen(-1);
    Phonebook::PhoneMirror = std::make_shared<clsPhonebook>();
    Phonebook::PhoneMirror->FileName(QStringLiteral("PhbInZadad.dbf"));
    Phonebook::PhoneMirror->IsZadadPhb = 1;
    Phonebook::PhoneMirror->DBOpen(-1);
    auto& mirror = *Phonebook::PhoneMirror;
    mirror.EintragAdd(QStringLiteral("Anna Berg"), QStringLiteral("Lindenweg 4"), QStringLiteral("10115"),
                      QStringLiteral("Berlin"), {}, QStringLiteral("0301234567"), {}, {}, {});
    mirror.EintragAdd(QStringLiteral("Praxis Lindner"), {}, QStringLiteral("80331"), QStringLiteral("München"),
                      QStringLiteral("Sprechstunde"), QStringLiteral("0897654321"), {}, {}, {});
    mirror.EintragAdd(QStringLiteral("Taxi"), {}, {}, {}, {}, QStringLiteral("0302020"), {}, {}, {});
    book1->EintragAdd(QStringLiteral("Anna Berg-Schulz"), QStringLiteral("Lindenweg 4"), QStringLiteral("10115"),
                      QStringLiteral("Berlin"), {}, QStringLiteral("0301234567"), {}, {}, {});
    book1->EintragAdd(QStringLiteral("Praxis Lindner"), {}, QStringLiteral("80331"), QStringLiteral("München"),
                      QStringLiteral("Sprechstunde Mo-Fr"), QStringLiteral("0897654300"), {}, {}, {});
    book1->EintragAdd(QStringLiteral("Werkstatt Ott"), QStringLiteral("Hafenstr. 1"), QStringLiteral("20457"),
                      QStringLiteral("Hamburg"), {}, QStringLiteral("040555123"), {}, {}, {});
    mirla::ini::writeString(Settings().SettingsFile, QStringLiteral("Setup"), QStringLiteral("SaveAll"),
                            QStringLiteral("0"));
    {
        mirla::phonelink::Zadad30 link;
        mirla::phonelink::frmBericht form(link);
        form.Form_Load();
        auto* next = form.findChild<QPushButton*>(QStringLiteral("cmdWeiter"));
        mainshot::save(&form, folder, "frmBericht-1");
        next->click();
        mainshot::save(&form, folder, "frmBericht-2");
        next->click();
        mainshot::save(&form, folder, "frmBericht-3");
        next->click();
        mainshot::save(&form, folder, "frmBericht-4");
        next->click();
        form.findChild<QProgressBar*>(QStringLiteral("ProgressBar2"))->setValue(60);
        mainshot::save(&form, folder, "frmBericht-5");
    }
    book1.reset();
    Phonebook::Phonebooks.reset();
    Phonebook::PhoneMirror.reset();
    mirla::pdb::Exit();
    Settings().PhoneType = savedType;
}
