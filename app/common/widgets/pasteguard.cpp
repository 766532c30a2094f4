#include "pasteguard.h"

#include "common/log.h"
#include "x11selectionreader.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleHints>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <optional>
#include <utility>

namespace mirla {
namespace {

const char* const kOwnDrops = "mirlaTakesItsOwnDrops";
const char* const kWrites = "mirlaProgramWrites";
const QString kText = QStringLiteral("text/plain");

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void log(const QString& text) { Log_Modul::WriteLog(QStringLiteral("debug.txt"), text); }

quint64 writesOf(const QObject* target) { return target->property(kWrites).toULongLong(); }

// One read of another program's data: a reader of its own, the time limit,
// and what takes the answer. It goes with its context, and its reader's X
// connection with it. The answer is used only while the context is as it was
// when the read began: a late paste must not land in what a call, a dial or
// the user wrote meanwhile.
class Read : public QObject {
public:
    Read(QObject* context, std::function<void(const QMimeData&)> done)
        : QObject(context), done_(std::move(done)), reader_(new X11SelectionReader({}, this))
    {
        watch(context);
        reader_->onRead = [this](const QString& text) {
            QMimeData data;
            data.setText(text);
            end(&data);
        };
        reader_->onData = [this](const QByteArray& bytes) {
            QMimeData data;
            data.setData(format_, bytes);
            end(&data);
        };
        reader_->onUnreadable = [this] { end(nullptr); };
        QTimer::singleShot(kClipboardWait, this, [this] {
            log(QStringLiteral("Paste: the owner of the clipboard, the selection or the drop did not answer"));
            end(nullptr);
        });
    }
    bool start(X11SelectionReader::Selection which, const QString& format)
    {
        format_ = format;
        return format == kText ? reader_->request(which) : reader_->requestData(which, format.toLatin1());
    }

private:
    // Any change of a text box's text or of a list's rows, and every write of
    // the program's (MarkWritten), even one that leaves the text as it was.
    void watch(QObject* context)
    {
        writes_ = writesOf(context);
        const auto changed = [this] { changed_ = true; };
        QObject* o = context;
        if (auto* combo = qobject_cast<QComboBox*>(o); combo && combo->lineEdit())
            o = combo->lineEdit();
        if (auto* line = qobject_cast<QLineEdit*>(o)) {
            connect(line, &QLineEdit::textChanged, this, changed);
        } else if (auto* rich = qobject_cast<QTextEdit*>(o)) {
            connect(rich->document(), &QTextDocument::contentsChanged, this, changed);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(o)) {
            connect(plain->document(), &QTextDocument::contentsChanged, this, changed);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(o); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            connect(m, &QAbstractItemModel::dataChanged, this, changed);
            connect(m, &QAbstractItemModel::rowsInserted, this, changed);
            connect(m, &QAbstractItemModel::rowsRemoved, this, changed);
            connect(m, &QAbstractItemModel::rowsMoved, this, changed);
            connect(m, &QAbstractItemModel::layoutChanged, this, changed);
            connect(m, &QAbstractItemModel::modelReset, this, changed);
        }
    }
    void end(const QMimeData* data)
    {
        if (!done_)
            return;
        const std::function<void(const QMimeData&)> done = std::exchange(done_, nullptr);
        reader_->cancel();
        deleteLater();
        if (!data)
            return;
        if (changed_ || writesOf(parent()) != writes_) {
            log(QStringLiteral("Paste: the box changed while the owner of the data answered; it was not used"));
            return;
        }
        done(*data);
    }

    std::function<void(const QMimeData&)> done_;
    X11SelectionReader* reader_;
    QString format_;
    quint64 writes_ = 0;
    bool changed_ = false;
};

bool startRead(X11SelectionReader::Selection which, const QString& format, QObject* context,
               std::function<void(const QMimeData&)> done)
{
    auto* read = new Read(context, std::move(done));
    if (read->start(which, format))
        return true;
    delete read;
    return false;
}

// A text box as the user sees it: the line edit of an editable combo box,
// the text edit whose viewport gets the mouse.
struct Box {
    QLineEdit* line = nullptr;
    QTextEdit* rich = nullptr;
    QPlainTextEdit* plain = nullptr;

    QWidget* widget() const { return line ? static_cast<QWidget*>(line) : rich ? static_cast<QWidget*>(rich) : plain; }
    bool editable() const
    {
        const QWidget* w = widget();
        return w && w->isEnabled() && !(line ? line->isReadOnly() : rich ? rich->isReadOnly() : plain->isReadOnly());
    }
    QTextCursor cursor() const { return rich ? rich->textCursor() : plain->textCursor(); }
    QTextCursor cursorAt(const QPoint& viewportPos) const
    {
        return rich ? rich->cursorForPosition(viewportPos) : plain->cursorForPosition(viewportPos);
    }
    void setCursor(const QTextCursor& c) const
    {
        if (rich)
            rich->setTextCursor(c);
        else
            plain->setTextCursor(c);
    }
};

// The box o stands for: itself, the line edit of an editable combo box, or
// the text edit whose viewport o is (the viewport gets the mouse and drops).
Box boxOf(QObject* o)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(o ? o->parent() : nullptr); area && area->viewport() == o)
        o = area;
    Box b;
    if (auto* combo = qobject_cast<QComboBox*>(o))
        b.line = combo->lineEdit();
    else
        b.line = qobject_cast<QLineEdit*>(o);
    if (!b.line) {
        b.rich = qobject_cast<QTextEdit*>(o);
        b.plain = qobject_cast<QPlainTextEdit*>(o);
    }
    return b;
}

// Inserts text that has arrived where the box's cursor is, or in a text edit
// at the place `at` marks (which moves with edits meanwhile); not into a box
// that has gone or can no longer be edited (the number box, while a call is
// up).
void insertInto(const Box& box, const QPointer<QWidget>& w, const std::optional<QTextCursor>& at, const QString& text)
{
    if (!w || !box.editable() || text.isEmpty())
        return;
    if (box.line) {
        box.line->insert(text);
        return;
    }
    QTextCursor c = at ? *at : box.cursor();
    c.insertText(text);
    box.setCursor(c);
}

void pasteInto(const Box& box, QClipboard::Mode mode, std::optional<QTextCursor> at = std::nullopt)
{
    const QPointer<QWidget> w = box.widget();
    ReadClipboardText(mode, w, [box, w, at](const QString& text) { insertInto(box, w, at, text); });
}

QAction* addItem(QMenu* menu, const char* text, QKeySequence::StandardKey key, const char* icon, bool enabled,
                 std::function<void()> run)
{
    QString label = QCoreApplication::translate("QLineEdit", text);
    if (key != QKeySequence::UnknownKey && QGuiApplication::styleHints()->showShortcutsInContextMenus())
        label += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* a = menu->addAction(label);
    if (QIcon::hasThemeIcon(QLatin1String(icon)))
        a->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    a->setEnabled(enabled);
    QObject::connect(a, &QAction::triggered, menu, std::move(run));
    return a;
}

// The box's own context menu, as Qt builds it, but Paste is always offered
// to an editable box: whether the clipboard holds text would be a read
// that waits for its owner.
void showMenu(const Box& box, const QPoint& globalPos)
{
    auto* menu = new QMenu(box.widget());
    menu->setObjectName(QStringLiteral("pasteGuardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<QWidget> w = box.widget();
    // Every item acts on the box as it is when the item is chosen.
    auto on = [w](std::function<void()> f) {
        return [w, f = std::move(f)] {
            if (w)
                f();
        };
    };
    if (QLineEdit* l = box.line) {
        const bool selected = l->hasSelectedText();
        const bool shown = l->echoMode() == QLineEdit::Normal;
        addItem(menu, "&Undo", QKeySequence::Undo, "edit-undo", l->isUndoAvailable(), on([l] { l->undo(); }));
        addItem(menu, "&Redo", QKeySequence::Redo, "edit-redo", l->isRedoAvailable(), on([l] { l->redo(); }));
        menu->addSeparator();
        addItem(menu, "Cu&t", QKeySequence::Cut, "edit-cut", selected && shown, on([l] { l->cut(); }));
        addItem(menu, "&Copy", QKeySequence::Copy, "edit-copy", selected && shown, on([l] { l->copy(); }));
        addItem(menu, "&Paste", QKeySequence::Paste, "edit-paste", true,
                on([box] { pasteInto(box, QClipboard::Clipboard); }));
        addItem(menu, "Delete", QKeySequence::UnknownKey, "edit-delete", selected, on([l] { l->del(); }));
        menu->addSeparator();
        addItem(menu, "Select All", QKeySequence::SelectAll, "edit-select-all",
                !l->text().isEmpty() && l->selectedText() != l->text(), on([l] { l->selectAll(); }));
    } else {
        QTextDocument* doc = box.cursor().document();
        const bool selected = box.cursor().hasSelection();
        addItem(menu, "&Undo", QKeySequence::Undo, "edit-undo", doc->isUndoAvailable(), on([doc] { doc->undo(); }));
        addItem(menu, "&Redo", QKeySequence::Redo, "edit-redo", doc->isRedoAvailable(), on([doc] { doc->redo(); }));
        menu->addSeparator();
        addItem(menu, "Cu&t", QKeySequence::Cut, "edit-cut", selected,
                on([box] { box.rich ? box.rich->cut() : box.plain->cut(); }));
        addItem(menu, "&Copy", QKeySequence::Copy, "edit-copy", selected,
                on([box] { box.rich ? box.rich->copy() : box.plain->copy(); }));
        addItem(menu, "&Paste", QKeySequence::Paste, "edit-paste", true,
                on([box] { pasteInto(box, QClipboard::Clipboard); }));
        addItem(menu, "Delete", QKeySequence::UnknownKey, "edit-delete", selected, on([box] {
                    QTextCursor c = box.cursor();
                    c.removeSelectedText();
                    box.setCursor(c);
                }));
        menu->addSeparator();
        addItem(menu, "Select All", QKeySequence::SelectAll, "edit-select-all", !doc->isEmpty(),
                on([box] { box.rich ? box.rich->selectAll() : box.plain->selectAll(); }));
    }
    menu->popup(globalPos);
}

// A drop of another program's text: taken where it was let go, when the
// owner answers.
void takeDrop(const Box& box, QObject* receiver, QDropEvent* e)
{
    QWidget* w = box.widget();
    const QPoint pos = e->position().toPoint();
    std::optional<QTextCursor> at;
    if (box.line)
        box.line->setCursorPosition(box.line->cursorPositionAt(pos));
    else
        at = box.cursorAt(pos);
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // The box's drag cursor goes as when the drag leaves it.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(receiver, &leave);
    const QPointer<QWidget> guard = w;
    ReadDrop(*e, {kText}, w, [box, guard, at](const QMimeData& data) { insertInto(box, guard, at, data.text()); });
}

class PasteGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress: {
            const Box box = boxOf(o);
            if (!box.editable() || !static_cast<QKeyEvent*>(e)->matches(QKeySequence::Paste))
                return false;
            pasteInto(box, QClipboard::Clipboard);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            const Box box = boxOf(o);
            if (m->button() != Qt::MiddleButton || !box.editable())
                return false;
            // As Qt does it: the line edit took the place at the press.
            if (box.line) {
                box.line->deselect();
                pasteInto(box, QClipboard::Selection);
            } else {
                const QTextCursor at = box.cursorAt(m->position().toPoint());
                box.setCursor(at);
                pasteInto(box, QClipboard::Selection, at);
            }
            return true;
        }
        case QEvent::ContextMenu: {
            const Box box = boxOf(o);
            if (!box.editable() || box.widget()->contextMenuPolicy() != Qt::DefaultContextMenu)
                return false;
            showMenu(box, static_cast<QContextMenuEvent*>(e)->globalPos());
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            const Box box = boxOf(o);
            // A drag of this program hands its data over at once.
            if (d->source() || !box.editable() || box.widget()->property(kOwnDrops).toBool() ||
                !box.widget()->acceptDrops())
                return false;
            if (!d->mimeData() || !d->mimeData()->hasText())
                return false;
            takeDrop(box, o, d);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

void ReadClipboardText(QClipboard::Mode mode, QObject* context, std::function<void(const QString&)> done)
{
    if (!onX11()) {
        if (QClipboard* c = QGuiApplication::clipboard())
            done(c->text(mode));
        return;
    }
    startRead(mode == QClipboard::Selection ? X11SelectionReader::Selection::Primary
                                            : X11SelectionReader::Selection::Clipboard,
              kText, context, [done = std::move(done)](const QMimeData& data) { done(data.text()); });
}

bool ReadDrop(const QDropEvent& drop, const QStringList& formats, QObject* context,
              std::function<void(const QMimeData&)> done)
{
    const QMimeData* data = drop.mimeData();
    if (!data)
        return false;
    // What a drop offers is known without asking its owner.
    QString format;
    for (const QString& f : formats) {
        if (f == kText ? data->hasText() : data->hasFormat(f)) {
            format = f;
            break;
        }
    }
    if (format.isEmpty())
        return false;
    if (drop.source() || !onX11()) {
        done(*data);
        return true;
    }
    return startRead(X11SelectionReader::Selection::Drop, format, context, std::move(done));
}

void InstallPasteGuard()
{
    if (!onX11() || !qApp)
        return;
    static QPointer<PasteGuard> guard;
    if (!guard) {
        guard = new PasteGuard(qApp);
        qApp->installEventFilter(guard);
    }
}

void TakesItsOwnDrops(QWidget* box) { box->setProperty(kOwnDrops, true); }

void MarkWritten(QWidget* box) { box->setProperty(kWrites, writesOf(box) + 1); }

} // namespace mirla
