// Program registration and the shared-memory queues (the winaux module inside
// the program), the program's clipboard format for numbers, and the text of a
// table-store result code (tabstore.so bound with dlopen).
//
// Thread: user-interface thread, except where a function says otherwise.
#pragma once

#include <QByteArray>
#include "common/libload.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QObject;

namespace winaux {

// The in-program replacement of the outside library. Message windows and
// queues are process-local: a registration stands for a hidden message window
// of the thread that made it and keeps a callback for its two message
// numbers; a named queue is a byte buffer of fixed capacity. Handles are
// small positive numbers.
using Callback = std::function<std::int32_t(std::int32_t msg, std::int32_t wparam, std::int32_t lparam)>;

// Registers cb for msg1 and msg2 on the calling thread, which must run a Qt
// event loop for posted messages to arrive. Returns the handle.
std::int32_t SingleInit(Callback cb, const QString& windowName, std::int32_t msg1, std::int32_t msg2);
// Ends a registration: 1, or 0 for a handle that is not registered. Its
// callback is not called again, also not for messages posted before.
std::int32_t SingleExit(std::int32_t handle);
// Posts a message, as to a window: returns at once, 1 when the handle is
// registered, 0 when not. One of the registration's two messages is queued
// and reaches the callback once, from the registering thread's event loop,
// after what that loop is running now and in the order of the posts; it is
// dropped when the registration has ended by then. Other messages are
// taken and dropped. Any thread.
std::int32_t Post(std::int32_t handle, std::int32_t msg, std::int32_t wparam, std::int32_t lparam);
// Calls the callback at once, on the calling thread, and returns its result
// (0 for a handle not registered or a message not its own). For a caller on
// the registering thread that needs the direct call.
std::int32_t Send(std::int32_t handle, std::int32_t msg, std::int32_t wparam, std::int32_t lparam);

std::int32_t NsmInInit(const QString& name, std::int32_t size);
std::int32_t NsmInQueueGet(std::int32_t queue, char* buffer, std::int32_t size);
std::int32_t NsmInClear(std::int32_t queue);
std::int32_t NsmInExit(std::int32_t queue);
std::int32_t NsmOutSend(const QString& name, const QByteArray& record, std::int32_t count);
// TAPI messages: the provider side calls the returned line callback (any
// thread); the pump takes them with TAPIGetMsg (0 = one message taken, 1 =
// queue empty). TAPIInit returns 0 for a handle that is not registered.
using TapiLineCallback = void (*)(std::uint32_t device, std::uint32_t message, std::uintptr_t instance,
                                  std::uintptr_t param1, std::uintptr_t param2, std::uintptr_t param3);
TapiLineCallback TAPIInit(std::int32_t handle);
std::int32_t TAPIGetMsg(std::uint32_t& device, std::uint32_t& message, std::uintptr_t& instance, std::uintptr_t& param1,
                        std::uintptr_t& param2, std::uintptr_t& param3);

// The progress box, over the prompt interface: Init shows it (with a Cancel
// button that sets *cancelFlag to 1 when one is given), Progress moves it
// (nothing while no box is open), Exit closes it.
void ProgressBoxInit(QObject* owner, std::int32_t* cancelFlag, const QString& caption, const QString& text,
                     std::int32_t style);
void ProgressBoxProgress(std::int32_t value, std::int32_t maximum);
void ProgressBoxExit();

// For producers inside the program (the TAPI provider stand-in) and tests:
// appends bytes to a named queue; false when it is full or missing.
bool NsmPut(const QString& name, const QByteArray& bytes);
// What NsmOutSend placed into a named out-queue (records joined), for tests.
QByteArray NsmOutTaken(const QString& name);
// Forgets every registration and queue (tests).
void Reset();

} // namespace winaux

namespace modWinaux {

constexpr std::int32_t kMsgPoll = 1029;
constexpr std::int32_t kMsgInit = 1025;

bool SingleInit();
std::int32_t Callback(std::int32_t msg, std::int32_t wparam, std::int32_t lparam);
std::int32_t SingleExit();
void QueueInit();
QString QueueRead();
void QueueClear();
void QueueExit();
// Posts the poll message (the main window's 500 ms timer); the TAPI pump runs
// from the event loop after the timer's slot.
void Poll();

std::int32_t Handle();
bool Registered();
std::int32_t InQueue();

// The 53-byte closing record sent to "vesk_shm.tsp" at shutdown.
QByteArray ClosingRecord();

} // namespace modWinaux

namespace modClipboard {

inline constexpr const char* kFormatName = "ZODODIDEDIZEDAZA";
// Registers the format; the id is 0 when that fails ("ClipBoardInit Failed !
// ERROR" logged).
void ClipBoardInit();
std::uint16_t FormatId();
// The MIME type the format travels as in Qt drags.
QString MimeType();
// The formats a dropped number is read from, the one to prefer first: the
// program's own, then plain text.
QStringList DropFormats();
// Encodes a number as the format's content (UTF-16LE, no terminator) and
// decodes it (cut at a NUL, trimmed).
QByteArray Encode(const QString& number);
QString Decode(const QByteArray& data);

} // namespace modClipboard

namespace modTabstore {

// PDB_TranslateError of tabstore.so into a 200-byte buffer, cut at the NUL.
// Without the library (or the export) it throws mirla::LibraryError, which
// the caller's handler swallows or logs.
QString PDBErrorText(std::int32_t code);
// Folder tabstore.so is loaded from (default: the executable's folder).
void SetLibraryFolder(const QString& folder);
void Unbind();
// The program's one tabstore.so; mirla::pdb binds its exports from it.
mirla::BoundLibrary& Library();

} // namespace modTabstore
