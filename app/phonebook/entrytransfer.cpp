#include "entrytransfer.h"

#include "entrylist.h"
#include "environment.h"
#include "expimp.h"
#include "phonebook.h"

#include "common/auxiliary.h"
#include "common/language.h"
#include "common/numbers.h"
#include "common/prompt.h"
#include "common/services.h"
#include "common/writenotice.h"

namespace EntryTransfer {
namespace {

QString lang(int id) { return modLanguage::GetLangString(id); }

} // namespace

QString MarkerMimeType() { return QStringLiteral("application/x-lumafonphb"); }

QByteArray MarkerData() { return modClipboard::Encode(QStringLiteral("DRAG")); }

bool IsMarker(const QByteArray& data) { return data == MarkerData(); }

QList<double> MarkedKeys(EntryListView& list)
{
    QList<double> keys;
    for (int i = 1; i <= list.count(); ++i)
        if (EntryListItem* item = list.item(i); item && item->marked())
            keys << item->tag();
    return keys;
}

QString DragText(EntryListView& list, clsPhonebook& book)
{
    QString text;
    const qsizetype marked = MarkedKeys(list).size();
    const QString crlf = QStringLiteral("\r\n");
    const QChar tab(u'\t');
    if (list.selectedIndex() != 0 && marked == 1) {
        if (EntryListItem* current = list.item(list.selectedIndex()))
            if (auto e = book.clsEintragByIndexKey(current->tag()))
                text = e->Name() + crlf + e->Adresse() + crlf + e->PLZ() + QStringLiteral(" ") + e->Ort() + crlf;
        return text;
    }
    for (int i = 1; i <= list.count(); ++i) {
        EntryListItem* item = list.item(i);
        if (!item || !item->marked())
            continue;
        auto e = book.clsEintragByIndexKey(item->tag());
        if (!e)
            continue;
        text += ExpImp::OneLine(e->Name()) + tab + ExpImp::OneLine(e->Adresse()) + tab + ExpImp::OneLine(e->PLZ()) +
            QStringLiteral(" ") + ExpImp::OneLine(e->Ort()) + tab + ExpImp::OneLine(e->Number()) + tab +
            ExpImp::OneLine(e->Number2()) + tab + ExpImp::OneLine(e->Number3()) + tab +
            ExpImp::OneLine(e->Description()) + crlf;
    }
    return text;
}

DragData::DragData(const QString& dialableNumber, std::function<QString()> render) : render_(std::move(render))
{
    setData(modClipboard::MimeType(), modClipboard::Encode(dialableNumber));
    setData(MarkerMimeType(), MarkerData());
}

QStringList DragData::formats() const
{
    return {modClipboard::MimeType(), QStringLiteral("text/plain"), MarkerMimeType()};
}

bool DragData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QVariant DragData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == QLatin1String("text/plain")) {
        const QString text = render_ ? render_() : QString();
        if (type.id() == QMetaType::QByteArray)
            return text.toUtf8();
        return text;
    }
    return QMimeData::retrieveData(mimeType, type);
}

QList<double> TransferEntries(QObject* owner, const std::shared_ptr<clsPhonebook>& source,
                              const std::shared_ptr<clsPhonebook>& target, const QList<double>& keys, Transfer how)
{
    QList<double> written;
    if (!source || !target)
        return written;
    QString caption = lang(3710);
    caption.remove(QChar(u'&'));
    winaux::ProgressBoxInit(owner, &Phonebook::ProgressCancel(), caption + QStringLiteral(" ") + lang(3736), lang(50),
                            161);
    std::int32_t flags = 0;
    source->CopyToBook(target, keys, flags, &written);
    target->Changed(1);
    // Only what reached the target leaves the source: a copy stopped by
    // Cancel keeps the rest where it was.
    if (how != Transfer::Copy && !written.isEmpty()) {
        source->Delete(written, how == Transfer::Move ? 1 : 0);
        source->Changed(1);
    }
    winaux::ProgressBoxExit();
    return written;
}

bool PrefixEntries(QObject* owner, clsPhonebook& book, const QList<double>& keys, bool add)
{
    const auto digits =
        mirla::prompt().input(lang(add ? 3905 : 3906), lang(add ? 3791 : 3792), QStringLiteral("0"), owner);
    if (!digits || digits->isEmpty())
        return false;
    int count = 0;
    QStringList refused;
    {
        // Logged only: the count below names what the book refused.
        const mirla::writenotice::CallerTells tells;
        try {
            count = book.Präfix(*digits, keys, add ? 1 : 0, &refused);
        } catch (...) { }
    }
    const QString crlf = QStringLiteral("\r\n");
    QString text = QString::number(count) + QStringLiteral(" ") + lang(3907);
    if (!refused.isEmpty()) {
        // The names a box can show; the count says how many there are.
        constexpr int kNamesShown = 10;
        text += crlf + QString::number(refused.size()) + QStringLiteral(" ") + lang(3908);
        for (const QString& name : refused.mid(0, kNamesShown))
            text += crlf + name;
        if (refused.size() > kNamesShown)
            text += crlf + QStringLiteral("…");
        text += crlf + crlf + mirla::writenotice::Text(book.TablePath());
    }
    mirla::prompt().message(text, mirla::PromptButtons::Ok,
                            refused.isEmpty() ? mirla::PromptIcon::None : mirla::PromptIcon::Critical, {}, owner);
    return true;
}

void DialCurrent(QObject* owner, EntryListView& list, clsPhonebook* book)
{
    EntryListItem* current = list.selectedIndex() != 0 ? list.item(list.selectedIndex()) : nullptr;
    if (!current) {
        mirla::prompt().message(lang(3904), mirla::PromptButtons::Ok, mirla::PromptIcon::Information, {}, owner);
        return;
    }
    try {
        if (auto e = book ? book->clsEintragByIndexKey(current->tag()) : nullptr)
            if (auto* calls = mirla::Services().callHandling)
                calls->dial(e->NumberDialable());
    } catch (...) { }
}

void TranslateMarked(EntryListView& list)
{
    for (int i = 1; i <= list.count(); ++i)
        if (EntryListItem* item = list.item(i); item && item->marked())
            Num_module::LookupNumber(item->subItem(1), true);
}

} // namespace EntryTransfer
