// Recording fakes of the subsystem interfaces (services.h) for tests, and a
// guard that installs them and restores the previous set.
// Thread: the test's thread.
#pragma once

#include "common/services.h"

#include <QHash>
#include <QStringList>

namespace mirla::testing {

class FakeMainWindow : public MainWindowServices {
public:
    QList<double> progress;
    QString tabKey;
    int tabClicks = 0, callListRefreshes = 0, statusRefreshes = 0;
    QString numberText;
    void setStartProgress(double percent) override { progress << percent; }
    QString selectedTabKey() const override { return tabKey; }
    void tabStripClick() override { ++tabClicks; }
    void refreshCallList() override { ++callListRefreshes; }
    void setStatus() override { ++statusRefreshes; }
    void useDialMsn(int) override { }
    void showNormal() override { }
    void showMinimized() override { }
    QString caption() const override { return QStringLiteral("Mirla"); }
    void setNumberText(const QString& n) override { numberText = n; }
    QObject* window() override { return nullptr; }
    QString applyProvider(const QString& number) override { return number; }
    QString stripProvider(const QString& number, QString& description) override
    {
        description.clear();
        return number;
    }
    QString formatNumber(const QString& number, const QString&, QString&, QString&) override { return number; }
};

class FakePhonebooks : public PhonebookServices {
public:
    QHash<QString, QString> names;           // number -> name
    QHash<QString, QList<PhoneEntry>> books; // key -> entries added ("1", "NEW", "MIRROR")
    bool refuseFirstBook = false;
    QStringList queued; // numbers handed to the directory-CD lookup
    QStringList shown;  // numbers shown in the phonebook window
    std::int32_t version = 0;

    QString translateNumber(const QString& number, bool, bool addToList, QString& tooltip,
                            QString& announcement) override
    {
        announcement.clear();
        const QString n = number.trimmed();
        if (names.contains(n)) {
            tooltip = names.value(n);
            return names.value(n);
        }
        tooltip = n;
        if (addToList)
            books[QStringLiteral("NEW")].append(PhoneEntry{n, {}, {}, {}, {}, n, {}, {}, {}});
        return n;
    }
    bool numberExists(const QString& number, bool) override { return names.contains(number.trimmed()); }
    QString getAnsage(const QString&, bool) override { return {}; }
    int addToFirstBook(const PhoneEntry& e) override
    {
        if (refuseFirstBook)
            return 0;
        books[QStringLiteral("1")].append(e);
        return -1;
    }
    int addToBook(const QString& key, const PhoneEntry& e) override
    {
        books[key].append(e);
        return -1;
    }
    int addToPhoneMirror(const PhoneEntry& e) override
    {
        books[QStringLiteral("MIRROR")].append(e);
        return -1;
    }
    void showAndSearch(const QString& number) override { shown << number; }
    int dinfoAddNumber(const QString& number) override
    {
        queued << number;
        return 0;
    }
    std::int32_t dinfoVersion() const override { return version; }
};

class FakePhoneLink : public PhoneLinkServices {
public:
    std::int16_t state = 0;
    QStringList messages;
    int processed = 0;
    std::int16_t transferState() const override { return state; }
    void setLinkObjects(QObject*, QObject*) override { }
    void showMessage(const QString& text, QObject*) override { messages << text; }
    bool konfigSet(std::int16_t&, std::int16_t&) override { return false; }
    void dispatchLine(const QString&) override { }
    bool okReceived() const override { return false; }
    void setProgress(std::int16_t) override { }
    std::int16_t lineCount() const override { return 0; }
    double lastBookLineTime() const override { return 0; }
    void phonebookLoad() override { }
    bool connected() const override { return false; }
    bool tapiAvailable() const override { return false; }
    int tapiHangup() override { return 0; }
    int tapiAnswer() override { return 0; }
    void tapiProcessMessages() override { ++processed; }
};

class FakeCallHandling : public CallHandlingServices {
public:
    QString soundFolder;
    QStringList dialled;
    int playWindows = 0;
    QString defaultSoundPath() const override { return soundFolder; }
    QString getSoundPath(const QString& name) override
    {
        return name.startsWith(QLatin1Char('/')) ? name : soundFolder + name;
    }
    void showPlayRecord(QObject*, QObject*, const QString&, bool) override { ++playWindows; }
    void dial(const QString& number) override { dialled << number; }

    int hangUps = 0;
    std::int16_t state = 0;
    void hangUp() override { ++hangUps; }
    std::int16_t callState() const override { return state; }
};

class FakeDesktop : public DesktopServices {
public:
    QStringList opened;
    bool openFile(const QString& path) override
    {
        opened << path;
        return true;
    }
};

// Installs a service set for a test's lifetime.
class ScopedServices {
public:
    explicit ScopedServices(const ServiceSet& set) : saved_(Services()) { Services() = set; }
    ~ScopedServices() { Services() = saved_; }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    ServiceSet saved_;
};

} // namespace mirla::testing
