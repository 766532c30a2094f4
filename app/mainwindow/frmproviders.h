// The carrier popup: a frameless tool window under the main window's carrier
// label offering "---", the last-used carriers (newest first) and every
// carrier of the book "MACRO". The keyboard and the mouse move a cursor row
// (1..5 the fixed rows, 6 and up the carrier rows); Enter or a click takes
// the row's carrier, Escape or leaving the window hides it.
// Created once and afterwards only shown and hidden; each opening refills it
// (modVorwahlen::FillProviderList).
// Thread: user-interface thread.
#pragma once

#include "vorwahlen.h"

#include <QFrame>
#include <QList>

class QLabel;

namespace mirla::mainwindow {

class frmProviders final : public QFrame, public modVorwahlen::ProviderPopup {
public:
    explicit frmProviders(QWidget* parent = nullptr);

    // modVorwahlen::ProviderPopup
    void setFixedRow(int index, const QString& text) override;
    void setCarrierRow(int index, const QString& text, const QString& tag) override;
    void hideCarrierRowsFrom(int index) override;
    void resizeWindow() override;

    int cursorRow() const { return CursorRow; }
    void setCursorRow(int row);
    // The highest cursor row (the last live carrier row).
    int lastRow() const { return liveCarrierRows_ + 5; }
    void TakeProvider();
    void HighlightRow();
    QLabel* rowLabel(int cursorRow) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* makeRow(const QString& name, int leftTwips, int topTwips);
    int rowOf(QObject* label) const;

    int CursorRow = 0;
    QList<QLabel*> lblstdProvider_;
    QList<QLabel*> lblProvider_; // index 0 = carrier row 1
    int liveCarrierRows_ = 1;
    QFrame* line_ = nullptr;
    QList<QFrame*> separators_;
};

} // namespace mirla::mainwindow
