// A file or folder chooser: a browse button, an optional play button for
// sound files and a text box with the path. Paths are shown relative to
// DefaultPath where they lie below it; with ShowRed a path that names no
// readable file is shown in red. Every change of the text, typed or set,
// raises FilePathChanged.
//
// Inner controls: cmdSelectFile (browse), cmdShowPlayRecord (play),
// txtDateiname (the text). Thread: user-interface thread.
#pragma once

#include <QColor>
#include <QVariantMap>
#include <QWidget>

class QLineEdit;
class QToolButton;

class ctlDateiAuswahl : public QWidget {
    Q_OBJECT
public:
    explicit ctlDateiAuswahl(QWidget* parent = nullptr);

    // Read: the text box's text. Write: the text box shows the path relative
    // to DefaultPath (raising FilePathChanged when that text differs).
    QString FilePath() const;
    void SetFilePath(const QString& path);
    // The text box's text as typed; a write puts it there unchanged.
    QString Text() const;
    void SetText(const QString& text);

    // Store, then recolour and raise FilePathChanged as after a text change.
    bool ShowRed() const { return m_showRed; }
    void SetShowRed(bool on);
    QString DefaultPath() const { return m_defaultPath; }
    void SetDefaultPath(const QString& path);

    bool ShowPlayButton() const { return m_showPlayButton; }
    void SetShowPlayButton(bool on); // lays the control out again
    QString DialogHeader() const { return m_dialogHeader; }
    void SetDialogHeader(const QString& title);
    QString DialogFileSelect() const { return m_dialogFileSelect; }
    void SetDialogFileSelect(const QString& filter);
    // Browse for a folder; the text box is locked against typing from the
    // next layout on.
    bool OnlyFolders() const { return m_onlyFolders; }
    void SetOnlyFolders(bool on);

    // Write: enables or disables the text box and both buttons. Read: the
    // value last written (false until then, while the inner controls start
    // enabled).
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);

    void Refresh() { }

    // True once a property was written since the last save.
    bool PropertiesChanged() const { return m_changed; }

    // Properties by name, in the order "Enabled", "ShowRed", "DefaultPath",
    // "FilePath" (absolute), "DialogHeader", "DialogFileSelect",
    // "OnlyFolders", "ShowPlayButton". Saving first makes FilePath the
    // text made absolute against DefaultPath.
    QVariantMap SaveProperties();
    void LoadProperties(const QVariantMap& bag);

    // What the buttons do (tests call these in place of clicks).
    void Browse();
    void PlayRecord();

    QLineEdit* TextBox() const { return m_text; }
    QToolButton* BrowseButton() const { return m_browse; }
    QToolButton* PlayButton() const { return m_play; }
    // The colour the text is drawn in.
    QColor TextColor() const;

signals:
    void FilePathChanged(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnTextChanged(const QString& text);
    void Recolor();
    void Relayout();

    QToolButton* m_browse;
    QToolButton* m_play;
    QLineEdit* m_text;
    QColor m_normalText;
    bool m_enabled = false;
    bool m_showRed = false;
    QString m_defaultPath;
    QString m_filePath;
    QString m_dialogHeader;
    QString m_dialogFileSelect;
    bool m_onlyFolders = false;
    bool m_showPlayButton = false;
    bool m_changed = false;
};
