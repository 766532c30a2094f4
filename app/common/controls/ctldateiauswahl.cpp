/*
 * Builds a path chooser from a line edit and two tool buttons placed by hand in twips. Typing,
 * SetFilePath, LoadProperties and Browse all end in the text box. Its textChanged signal drives
 * OnTextChanged, which recolours the text and passes it on as FilePathChanged. DefaultPath is used
 * in four places: the relative display, the start path of the file dialog, the save step and the
 * sound-path lookup used for colouring. m_changed records any property write and is cleared only
 * by SaveProperties and LoadProperties.
 */
#include "ctldateiauswahl.h"

#include "commondialog.h"
#include "common/twips.h"

#include "common/codec.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/services.h"
#include "platform/regularfile/regularfile.h"

#include <QFile>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QValidator>

#include <fcntl.h>
#include <unistd.h>

using mirla::twips::toPixels;

namespace {
// Both buttons are square at this size, and the control's height is fixed to it, so the text box
// is centred in the same strip.
constexpr int kButtonTwips = 315;
constexpr int kTextHeightTwips = 285;
const char* const kDefaultHeader = "Datei auswählen...";
const char* const kDefaultFilter = "Alle Dateien (*.*)|*.*";

// Whether the path names a file that opens for reading. This runs on every
// keystroke on the user-interface thread, so it never waits: a FIFO, socket
// or device, like a folder, counts as a file that cannot be opened.
bool OpensForReading(const QString& path)
{
    // Only the outcome matters, so a descriptor that did open is closed again at once; a negative
    // one means the path failed.
    const int fd = mirla::files::OpenRegular(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The paths chosen here are stored in Windows-1252 files (the settings, the
// configuration files, the tables), where a character the code page lacks
// would become "?" and the path would name another file after the next
// start. Such a path is refused where it is chosen, with the reason.
QString cannotStore(const QString& path) { return modLanguage::GetLangString(1398) + QLatin1Char('\n') + path; }

// Typing or pasting such a character is refused; the box says why at the
// text box.
class StorableText final : public QValidator {
public:
    explicit StorableText(QLineEdit* box) : QValidator(box), box_(box) { }
    // Returning Invalid makes the line edit drop the keystroke or paste that produced input, so
    // the text keeps its last storable state. The tooltip sits just under the box's bottom-left
    // corner and names the rejected text.
    State validate(QString& input, int&) const override
    {
        if (mirla::codec::fitsAnsi(input))
            return Acceptable;
        QToolTip::showText(box_->mapToGlobal(QPoint(0, box_->height())), cannotStore(input), box_);
        return Invalid;
    }

private:
    QLineEdit* box_;
};
} // namespace

ctlDateiAuswahl::ctlDateiAuswahl(QWidget* parent)
    : QWidget(parent),
      m_browse(new QToolButton(this)),
      m_play(new QToolButton(this)),
      m_text(new QLineEdit(this)),
      m_dialogHeader(QString::fromUtf8(kDefaultHeader)),
      m_dialogFileSelect(QString::fromUtf8(kDefaultFilter))
{
    m_browse->setObjectName(QStringLiteral("cmdSelectFile"));
    m_play->setObjectName(QStringLiteral("cmdShowPlayRecord"));
    m_text->setObjectName(QStringLiteral("txtDateiname"));
    m_browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_browse->setFixedSize(toPixels(kButtonTwips), toPixels(kButtonTwips));
    m_play->setFixedSize(toPixels(kButtonTwips), toPixels(kButtonTwips));
    // The palette's text colour is taken before any recolouring, so Recolor can return to it after
    // showing red.
    m_normalText = m_text->palette().color(QPalette::Text);
    m_text->setValidator(new StorableText(m_text));
    connect(m_text, &QLineEdit::textChanged, this, &ctlDateiAuswahl::OnTextChanged);
    connect(m_browse, &QToolButton::clicked, this, &ctlDateiAuswahl::Browse);
    connect(m_play, &QToolButton::clicked, this, &ctlDateiAuswahl::PlayRecord);
    setFixedHeight(toPixels(kButtonTwips));
    resize(toPixels(4800), toPixels(kButtonTwips));
    Relayout();
}

QString ctlDateiAuswahl::FilePath() const { return m_text->text(); }

// m_filePath keeps the path as given, while the box shows it relative to m_defaultPath. The
// textChanged from setText then recolours and raises FilePathChanged.
void ctlDateiAuswahl::SetFilePath(const QString& path)
{
    m_filePath = path;
    m_changed = true;
    m_text->setText(modPathModify::MakeRelativePath(path, m_defaultPath));
}

QString ctlDateiAuswahl::Text() const { return m_text->text(); }

void ctlDateiAuswahl::SetText(const QString& text) { m_text->setText(text); }

void ctlDateiAuswahl::SetShowRed(bool on)
{
    m_showRed = on;
    m_changed = true;
    OnTextChanged(m_text->text());
}

void ctlDateiAuswahl::SetDefaultPath(const QString& path)
{
    m_defaultPath = path;
    m_changed = true;
    OnTextChanged(m_text->text());
}

void ctlDateiAuswahl::SetShowPlayButton(bool on)
{
    m_showPlayButton = on;
    m_changed = true;
    Relayout();
}

void ctlDateiAuswahl::SetDialogHeader(const QString& title)
{
    m_dialogHeader = title;
    m_changed = true;
}

void ctlDateiAuswahl::SetDialogFileSelect(const QString& filter)
{
    m_dialogFileSelect = filter;
    m_changed = true;
}

void ctlDateiAuswahl::SetOnlyFolders(bool on)
{
    m_onlyFolders = on;
    m_changed = true;
}

// m_enabled only mirrors the last write; the three inner widgets carry the real state.
void ctlDateiAuswahl::SetEnabled(bool on)
{
    m_enabled = on;
    m_changed = true;
    m_text->setEnabled(on);
    m_browse->setEnabled(on);
    m_play->setEnabled(on);
}

QColor ctlDateiAuswahl::TextColor() const { return m_text->palette().color(QPalette::Text); }

void ctlDateiAuswahl::OnTextChanged(const QString& text)
{
    Recolor();
    emit FilePathChanged(text);
}

// With ShowRed off the text is never red. With ShowRed on and no DefaultPath, the text itself is
// tried as a path. With a DefaultPath, the call-handling service resolves the text, and a missing
// service or an empty result counts as unreadable. Example: ShowRed on, DefaultPath set and no
// call-handling service turn any text red.
void ctlDateiAuswahl::Recolor()
{
    bool readable = true;
    if (m_showRed) {
        const QString text = m_text->text();
        QString resolved = text;
        if (!m_defaultPath.isEmpty()) {
            const mirla::ServiceSet& services = mirla::Services();
            resolved = services.callHandling ? services.callHandling->getSoundPath(text) : QString();
        }
        readable = !resolved.isEmpty() && OpensForReading(resolved);
    }
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::Text, readable ? m_normalText : QColor(Qt::red));
    m_text->setPalette(pal);
}

// Dialogs are owned by the control's window, and the file dialog starts at the current text made
// absolute against DefaultPath. A cancelled dialog returns empty and leaves the text alone. A path
// outside the code page is reported in a message box and also leaves the text alone. A folder is
// written after AddBackslash, and a file relative to DefaultPath.
void ctlDateiAuswahl::Browse()
{
    QWidget* owner = m_text->window();
    const auto storable = [owner](const QString& path) {
        if (mirla::codec::fitsAnsi(path))
            return true;
        mirla::prompt().message(cannotStore(path), mirla::PromptButtons::Ok, mirla::PromptIcon::Exclamation, {}, owner);
        return false;
    };
    if (m_onlyFolders) {
        QString folder = modFileBrowse::BrowseForFolder(owner, m_dialogHeader);
        if (!folder.isEmpty() && storable(folder)) {
            basCommon::AddBackslash(folder);
            m_text->setText(folder);
        }
    } else {
        const QString chosen = Zadad30::FileOpenDialog(
            owner, modPathModify::MakeAbsolutePath(m_text->text(), m_defaultPath), m_dialogHeader, m_dialogFileSelect);
        if (!chosen.isEmpty() && storable(chosen))
            m_text->setText(modPathModify::MakeRelativePath(chosen, m_defaultPath));
    }
    // Focus goes back to the text box whether or not a path was chosen.
    m_text->setFocus();
}

void ctlDateiAuswahl::PlayRecord()
{
    // Without a call-handling service the button does nothing; the text box itself is passed, not
    // its text.
    if (mirla::CallHandlingServices* calls = mirla::Services().callHandling)
        calls->showPlayRecord(window(), m_text, QString(), false);
}

void ctlDateiAuswahl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

// The play button, when shown, sits 60 twips from the left, and the browse button 20 twips after
// it, about 395 twips in. The text box starts 20 twips after the browse button and fills the rest
// of the width, never less than zero. Example: 315-twip buttons and 285-twip text put the text
// about 15 twips from the top.
void ctlDateiAuswahl::Relayout()
{
    const int button = toPixels(kButtonTwips);
    int browseLeft = toPixels(60);
    if (m_showPlayButton) {
        m_play->move(toPixels(60), 0);
        m_play->show();
        browseLeft = m_play->geometry().right() + 1 + toPixels(20);
    } else {
        m_play->hide();
    }
    m_browse->move(browseLeft, 0);
    const int textLeft = m_browse->geometry().right() + 1 + toPixels(20);
    const int textHeight = toPixels(kTextHeightTwips);
    m_text->setGeometry(textLeft, (button - textHeight) / 2, qMax(0, width() - textLeft), textHeight);
    m_text->setReadOnly(m_onlyFolders);
}

QVariantMap ctlDateiAuswahl::SaveProperties()
{
    // The text is made absolute and passed through SetFilePath, which shows it again relative to
    // DefaultPath. This may rewrite the visible text and raise FilePathChanged, and the m_changed
    // it sets is cleared below.
    SetFilePath(modPathModify::MakeAbsolutePath(m_text->text(), m_defaultPath));
    QVariantMap bag;
    bag.insert(QStringLiteral("Enabled"), m_enabled);
    bag.insert(QStringLiteral("ShowRed"), m_showRed);
    bag.insert(QStringLiteral("DefaultPath"), m_defaultPath);
    bag.insert(QStringLiteral("FilePath"), m_filePath);
    bag.insert(QStringLiteral("DialogHeader"), m_dialogHeader);
    bag.insert(QStringLiteral("DialogFileSelect"), m_dialogFileSelect);
    bag.insert(QStringLiteral("OnlyFolders"), m_onlyFolders);
    bag.insert(QStringLiteral("ShowPlayButton"), m_showPlayButton);
    m_changed = false;
    return bag;
}

// ShowRed and DefaultPath are assigned before the text is set, so the textChanged from setText
// colours against the loaded values. If the text already matches, no signal arrives and the colour
// stays as it was. OnlyFolders and ShowPlayButton take effect in the final Relayout. m_changed is
// cleared last because SetEnabled sets it.
void ctlDateiAuswahl::LoadProperties(const QVariantMap& bag)
{
    SetEnabled(bag.value(QStringLiteral("Enabled"), false).toBool());
    m_showRed = bag.value(QStringLiteral("ShowRed"), false).toBool();
    m_defaultPath = bag.value(QStringLiteral("DefaultPath"), QString()).toString();
    m_filePath = bag.value(QStringLiteral("FilePath"), QString()).toString();
    m_dialogHeader = bag.value(QStringLiteral("DialogHeader"), QString::fromUtf8(kDefaultHeader)).toString();
    m_dialogFileSelect = bag.value(QStringLiteral("DialogFileSelect"), QString::fromUtf8(kDefaultFilter)).toString();
    m_text->setText(modPathModify::MakeRelativePath(m_filePath, m_defaultPath));
    m_onlyFolders = bag.value(QStringLiteral("OnlyFolders"), false).toBool();
    m_showPlayButton = bag.value(QStringLiteral("ShowPlayButton"), false).toBool();
    Relayout();
    m_changed = false;
}
