#include "setupwizard.h"

#include <QMessageBox>

#include "common/qttranslation.h"
#include "setupstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace mirla::setup {

namespace {

const QString kCaption = QStringLiteral("Mirla Setup");

// Dialog units of the page templates ("MS Sans Serif" 8 pt) in pixels.
constexpr double kDluX = 1.5;
constexpr double kDluY = 1.625;
int dluX(int units) { return static_cast<int>(units * kDluX + 0.5); }
int dluY(int units) { return static_cast<int>(units * kDluY + 0.5); }

// The picture at the left of every page.
QPixmap sideBitmap()
{
    QPixmap pixmap(dluX(87), dluY(127));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, pixmap.height());
    gradient.setColorAt(0.0, QColor(0x1f, 0x4e, 0x8c));
    gradient.setColorAt(1.0, QColor(0x0b, 0x1f, 0x3a));
    p.fillRect(pixmap.rect(), gradient);
    // A handset: two ear pieces joined by a curved grip.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    const double cx = pixmap.width() / 2.0;
    const double cy = pixmap.height() * 0.38;
    QPainterPath grip;
    grip.moveTo(cx - 34, cy + 8);
    grip.cubicTo(cx - 20, cy - 22, cx + 20, cy - 22, cx + 34, cy + 8);
    grip.lineTo(cx + 26, cy + 12);
    grip.cubicTo(cx + 14, cy - 10, cx - 14, cy - 10, cx - 26, cy + 12);
    grip.closeSubpath();
    p.drawPath(grip);
    p.drawRoundedRect(QRectF(cx - 42, cy + 4, 22, 14), 5, 5);
    p.drawRoundedRect(QRectF(cx + 20, cy + 4, 22, 14), 5, 5);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(16);
    p.setFont(font);
    p.setPen(QColor(0xf2, 0xf2, 0xf2));
    p.drawText(QRectF(0, cy + 30, pixmap.width(), 40), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Mirla"));
    return pixmap;
}

// The icon of the sheet and its pages.
QIcon sheetIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(20);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("M"));
    return QIcon(pixmap);
}

// Every page: the picture on the left, the page's controls on the right.
QVBoxLayout* pageFrame(QWizardPage* page)
{
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bitmap = new QLabel(page);
    bitmap->setObjectName(QStringLiteral("101"));
    bitmap->setPixmap(sideBitmap());
    bitmap->setFixedSize(dluX(87), dluY(127));
    outer->addWidget(bitmap, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    page->setMinimumSize(dluX(272), dluY(127));
    page->setTitle(QString());
    return column;
}

QLabel* staticText(QWizardPage* page, const char* name, int widthDlu)
{
    auto* label = new QLabel(page);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMinimumWidth(dluX(widthDlu));
    return label;
}

} // namespace

void DesktopHelpViewer::show(const QString& file, int /*context*/)
{
    // The desktop's viewer knows no context numbers; it opens the file.
    if (SetupHelper::FileExists(file))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

SetupSession startSession(const QString& commandLine, const QString& currentFolder, const registry::Store& store,
                          int systemLanguage)
{
    SetupSession session;
    session.workingPath = workingPath(commandLine, currentFolder);
    ReadSettings(store, session.settings);
    session.displayLanguage = displayLanguageAtStart(store, systemLanguage);
    return session;
}

// ---- AreaCodeEdit ----------------------------------------------------------

AreaCodeEdit::AreaCodeEdit(int limit, QWidget* parent) : QLineEdit(parent), limit_(limit)
{
    setMaxLength(limit_);
    // The limit follows the text down as the user shortens a long stored value.
    connect(this, &QLineEdit::textEdited, this, [this] { adjustLimit(); });
}

void AreaCodeEdit::setStoredText(const QString& text)
{
    // Widen first: QLineEdit cuts a text to its maximum length.
    setMaxLength(std::max<int>(limit_, static_cast<int>(text.size())));
    setText(text);
}

void AreaCodeEdit::adjustLimit() { setMaxLength(std::max<int>(limit_, static_cast<int>(text().size()))); }

// ---- LanguagePage ----------------------------------------------------------

LanguagePage::LanguagePage(SetupWizard* wizard) : wizard_(wizard)
{
    setObjectName(QStringLiteral("106"));
    QVBoxLayout* column = pageFrame(this);

    QLabel* greeting = staticText(this, "1005", 168);
    greeting->setText(SetupHelper::GetLangString(kLangGerman, kTextWelcome));
    column->addWidget(greeting, 1);

    auto* group = new QGroupBox(this);
    auto* groupLayout = new QVBoxLayout(group);
    list_ = new QComboBox(group);
    list_->setObjectName(QStringLiteral("1009"));
    list_->setMinimumWidth(dluX(140));
    groupLayout->addWidget(list_, 0, Qt::AlignHCenter);
    column->addWidget(group);

    const SetupSession& session = wizard_->session();
    const QList<LanguageEntry> entries = installedLanguages(wizard_->environment().libraryFolder);
    for (const LanguageEntry& entry : entries)
        list_->addItem(entry.text, entry.index);
    list_->setCurrentIndex(preselectedEntry(entries, session.displayLanguage));

    // Connected after the preselection: only a change of the user's counts.
    connect(list_, &QComboBox::currentIndexChanged, this, [this] { takeSelection(); });
}

bool LanguagePage::takeSelection()
{
    bool ok = false;
    const int index = list_->currentIndex() < 0 ? -1 : list_->currentData().toInt(&ok);
    if (!ok) {
        // Nothing to choose from: end without writing anything.
        QMetaObject::invokeMethod(wizard_, &QWizard::reject, Qt::QueuedConnection);
        return false;
    }
    SetupSession& session = wizard_->session();
    session.displayLanguage = languageIdOfIndex(index, wizard_->environment().systemLanguage);
    session.settings.storedLanguage = session.displayLanguage;
    wizard_->useDisplayLanguage();
    return true;
}

bool LanguagePage::validatePage() { return takeSelection(); }

// ---- AreaCodePage ----------------------------------------------------------

AreaCodePage::AreaCodePage(SetupWizard* wizard) : wizard_(wizard)
{
    setObjectName(QStringLiteral("108"));
    QVBoxLayout* column = pageFrame(this);

    hint_ = staticText(this, "1021", 168);
    column->addWidget(hint_);
    edit_ = new AreaCodeEdit(kAreaCodeInputLimit, this);
    edit_->setObjectName(QStringLiteral("1020"));
    edit_->setMinimumWidth(dluX(168));
    column->addWidget(edit_);
    column->addSpacing(dluY(10));
    pbxHint_ = staticText(this, "1024", 168);
    column->addWidget(pbxHint_);
    pbx_ = new QCheckBox(this);
    pbx_->setObjectName(QStringLiteral("1022"));
    column->addWidget(pbx_);
    column->addStretch(1);

    // Next on this page writes the settings; after that there is nothing left
    // to undo, so the finish page offers no way back.
    setCommitPage(true);
}

void AreaCodePage::initializePage()
{
    const SetupSession& session = wizard_->session();
    const int lang = session.displayLanguage;
    hint_->setText(SetupHelper::GetLangString(lang, kTextAreaCodeHint));
    pbxHint_->setText(SetupHelper::GetLangString(lang, kTextPbxHint));
    pbx_->setText(SetupHelper::GetLangString(lang, kTextPbxOption));
    edit_->setStoredText(session.settings.areaCode);
    pbx_->setChecked(session.settings.pbx != 0);
}

bool AreaCodePage::validatePage()
{
    SetupSettings& settings = wizard_->session().settings;
    settings.areaCode = edit_->text();
    settings.pbx = pbx_->isChecked() ? 1 : 0;
    const registry::Store* store = wizard_->environment().store;
    if (store && !WriteSettings(*store, settings)) {
        // Saying "installed successfully" now would be a lie: the program
        // would start without the area code and language the user chose.
        // Stay on the page so the user can fix the cause and try again.
        const QString path = QString::fromStdString(store->path());
        std::fprintf(stderr, "mirlainst: cannot write the settings to %s\n", store->path().c_str());
        const QString text = SetupHelper::GetLangString(wizard_->session().displayLanguage, kTextSettingsNotSaved) +
            QLatin1Char('\n') + QDir::toNativeSeparators(path);
        const auto& env = wizard_->environment();
        if (env.reportError) {
            env.reportError(wizard_, text);
        } else {
            // The path is the user's: shown as it is, never read as markup.
            QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Ok, wizard_);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
        return false;
    }
    return true;
}

// ---- FinishPage ------------------------------------------------------------

FinishPage::FinishPage(SetupWizard* wizard) : wizard_(wizard)
{
    setObjectName(QStringLiteral("111"));
    QVBoxLayout* column = pageFrame(this);
    column->addSpacing(dluY(7));
    text_ = staticText(this, "1002", 168);
    column->addWidget(text_);
    column->addStretch(1);
    setFinalPage(true);
}

void FinishPage::initializePage()
{
    text_->setText(SetupHelper::GetLangString(wizard_->session().displayLanguage, kTextInstalled));
    wizard_->setButtonTexts();
}

// ---- SetupWizard -----------------------------------------------------------

SetupWizard::SetupWizard(const WizardEnvironment& env, SetupSession session, QWidget* parent)
    : QWizard(parent), env_(env), session_(std::move(session))
{
    setObjectName(QStringLiteral("SetupWizard"));
    setWindowTitle(kCaption);
    setWindowIcon(sheetIcon());
    setWizardStyle(QWizard::ClassicStyle);
    setOptions(QWizard::HaveHelpButton | QWizard::NoBackButtonOnStartPage);
    useDisplayLanguage();

    setPage(LanguagePageId, new LanguagePage(this));
    setPage(AreaCodePageId, new AreaCodePage(this));
    setPage(FinishPageId, new FinishPage(this));
    setStartId(LanguagePageId);

    connect(this, &QWizard::helpRequested, this, [this] { showHelp(); });
}

void SetupWizard::useDisplayLanguage()
{
    // A language without texts of its own shows English pages: its buttons too.
    const int lang = session_.displayLanguage;
    UseQtTranslation(SetupHelper::HasOwnTexts(lang) ? SetupHelper::GetLangCode(lang) : QString());
    setButtonTexts();
}

void SetupWizard::setButtonTexts()
{
    // Qt's own words for the buttons, in the language in use.
    static const std::pair<QWizard::WizardButton, const char*> kButtons[] = {
        {QWizard::BackButton, "< &Back"},   {QWizard::NextButton, "&Next >"}, {QWizard::CancelButton, "Cancel"},
        {QWizard::FinishButton, "&Finish"}, {QWizard::HelpButton, "&Help"},
    };
    for (const auto& [which, text] : kButtons)
        setButtonText(which, QCoreApplication::translate("QWizard", text));
    // The area-code page's Next commits the settings but reads as Next.
    setButtonText(QWizard::CommitButton, buttonText(QWizard::NextButton));
    // Once the settings are stored, cancelling would undo nothing: it only closes.
    if (currentId() == FinishPageId)
        setButtonText(QWizard::CancelButton, QCoreApplication::translate("QPlatformTheme", "Close"));
}

void SetupWizard::changeEvent(QEvent* event)
{
    QWizard::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        setButtonTexts();
}

int SetupWizard::helpContext(int pageId) { return pageId == FinishPageId ? 102 : 0; }

void SetupWizard::showHelp()
{
    if (!env_.help)
        return;
    SetupHelper::ShowHelp(*env_.help, env_.helpFolder, session_.displayLanguage, helpContext(currentId()));
}

void SetupWizard::showEvent(QShowEvent* event)
{
    QWizard::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    SetupHelper::CenterWindow(this);
}

void SetupHelper::CenterWindow(QWidget* window)
{
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->geometry();
        const QSize size = window->frameGeometry().size();
        window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
}

} // namespace mirla::setup
