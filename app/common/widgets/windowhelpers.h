// Window routines of the common services. Windows are found by title among
// this program's own top-level windows and, on an X11 session, among every
// managed window (x11windows.h).
// Thread: user-interface thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QComboBox;

namespace basCommon {

// Sets the window's icon to the program's icon.
void SetFormIcon(QWidget* form);
// axis -1: against the screen height, else the width (twips); a negative
// value or one beyond the screen gives 0. Coordinates stay 32-bit, so a
// position on a wide screen (beyond 32767 twips) is kept, not wrapped.
std::int32_t ClampToScreen(std::int32_t value, int axis);
// A window restored from stored sizes (or widened for what it shows) never
// opens larger than the free area of its screen (without panels and docks):
// it is made no wider and no taller than that area, the window manager's
// frame included where it is known, and a window that would then reach
// beyond the area is moved into it. Call it after the window got its stored
// size and place.
void KeepOnScreen(QWidget* window);
// Selects the first entry whose item data equals value, else entry 0; an
// empty box is left alone.
void SelectComboByItemData(QComboBox* box, std::int32_t value);
// 1 when a top-level window with exactly this title exists, else 0.
int WindowExists(const QString& title);
// Asks the top-level window with this title to close: "OK gesendet", or
// "Fenster nicht gefunden".
QString CloseWindowByTitle(const QString& title);

} // namespace basCommon

namespace Zadad30 {

// mode -1 topmost, 0 not topmost, other: raised among the ordinary windows;
// the window is shown, not moved, sized or activated.
void SetTopmost(QWidget* form, int mode);

} // namespace Zadad30

namespace winaux {

// Minimum window sizes: after Init, SetValues keeps the window from being
// sized below width x height pixels (holdWidth 1 also keeps it from growing
// wider); Exit and ExitAll stop keeping them. Calls for a window that was not
// initialised do nothing.
void LimitSize_Init(QWidget* window);
void LimitSize_SetValues(QWidget* window, int minWidth, int minHeight, int holdWidth);
void LimitSize_Exit(QWidget* window);
void LimitSize_ExitAll();

} // namespace winaux

namespace mirla {

// For as long as a command of `window` writes a file whose reader it may
// wait on (an export, a printout to a file) while every other window stays
// usable: the window is disabled, so it starts no second write into the
// same file meanwhile, and a window that deletes itself on close is kept
// until the command has returned into it, and deleted then when the user
// closed it meanwhile. The focus comes back to where it was.
class WindowHeldWhileWriting {
public:
    explicit WindowHeldWhileWriting(QWidget* window);
    ~WindowHeldWhileWriting();
    WindowHeldWhileWriting(const WindowHeldWhileWriting&) = delete;
    WindowHeldWhileWriting& operator=(const WindowHeldWhileWriting&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
    bool deletesOnClose_ = false;
    bool wasEnabled_ = true;
};

} // namespace mirla
