// Spoken prompts of the remote query, joined from recorded WAV snippets in
// the announcement folder: a prompt starts as a copy of its first snippet and
// the further pieces are appended with wavduo_AddToFile. Numbers are spoken
// with the German scheme of the snippets (units before tens), telephone
// numbers digit by digit.
//
// Every builder takes its target by reference and replaces it by the resolved
// absolute path (an absolute target stays, a bare name lands in the
// announcement folder). It builds the prompt in a temporary file beside the
// target and renames it over the target when done, so a reader never sees a
// half-built prompt. When the first snippet cannot be copied the target is
// left deleted: nothing plays. A missing later snippet only shortens the
// prompt. Builders report nothing, log nothing and always return 0.
//
// Thread: user-interface thread.
#pragma once

#include <QString>

#include <cstdint>

namespace modSTTS {

std::int32_t SttsHelpPrompt(QString& target, std::int32_t count);
std::int32_t SttsWelcomePrompt(QString& target, std::int32_t count);
std::int32_t SttsDeleteAllPrompt(QString& target, std::int32_t unused);
std::int32_t SttsDeleteOnePrompt(QString& target, std::int32_t message);
std::int32_t SttsCountPrompt(QString& target, std::int32_t count);
std::int32_t SttsMessageHeaderPrompt(QString& target, std::int32_t message, QString msn, QString caller);
std::int32_t SttsNoCallsPrompt(QString& target);
std::int32_t SttsDeletedOnePrompt(QString& target, std::int32_t message);
// Count 1 speaks the deleted-one prompt; any other count "empty.wav", the
// message number and "anrgelöscht.wav".
std::int32_t SttsDeletedAllPrompt(QString& target, std::int32_t message, std::int32_t count);

// Appends one snippet (a name in the announcement folder) to an already
// resolved target: wavduo_AddToFile's code, -1 when the library is missing.
std::int32_t SttsAppendWave(const QString& target, const QString& snippet);
// Appends the snippets that speak 0..999 (of a larger number the last three
// digits); the article flag speaks 1 as "1e.wav". Returns 0.
std::int32_t SttsAppendNumber(const QString& target, std::int32_t number, bool article);
// Trims the text in place; when it is numeric, appends one snippet per digit.
// Returns 0.
std::int32_t SttsAppendDigits(const QString& target, QString& text);

// The snippet names a number is spoken with (tests).
QStringList NumberSnippets(std::int32_t number, bool article);

} // namespace modSTTS
