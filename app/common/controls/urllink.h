// An underlined label in the highlight colour that opens its address with
// the desktop when clicked with the left mouse button (web pages, "mailto:"
// addresses, documents). Inner control: lblURL.
//
// Thread: user-interface thread.
#pragma once

#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;

class URLLink : public QWidget {
    Q_OBJECT
public:
    explicit URLLink(QWidget* parent = nullptr);

    // The caption; the label moves to the left edge and takes the text's size.
    QString Text() const;
    void SetText(const QString& text);
    // What a click opens (default: the maker's web site).
    QString URL() const { return m_url; }
    void SetURL(const QString& url);
    // Show URL as the label's tool tip (default true).
    bool ShowToolTip() const { return m_showToolTip; }
    void SetShowToolTip(bool show);

    // Properties "Text", "URL", "ShowToolTip". A bag with a value of the wrong
    // kind loads the defaults instead.
    QVariantMap SaveProperties() const;
    void LoadProperties(const QVariantMap& bag);

    // What the default opener hands to the desktop for a text: a text naming
    // an existing file or folder (absolute, or relative to the current
    // folder) as that file; any other text as an address ("mailto:...",
    // "www.example.org" as a web page).
    static QUrl DesktopUrl(const QString& text);

    // Opens what a click asks for. The default hands DesktopUrl(url) to the
    // desktop; its success is not examined. An opener may throw
    // std::exception (std::system_error to give an error number), which the
    // link reports in a message box. Tests
    // replace it; nullptr restores the default.
    using Opener = std::function<bool(const QString& url)>;
    static void SetOpener(Opener opener);

    // What a left click does: GoToURL, then the opener (unless cancelled).
    void Activate();

    QLabel* Label() const { return m_label; }

signals:
    // Before the address is opened. A handler may set cancel to stop, or
    // replace url to open another address. Connect directly.
    void GoToURL(bool& cancel, QString& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyToolTip();

    QLabel* m_label;
    QString m_url;
    bool m_showToolTip = true;
};
