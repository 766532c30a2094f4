/*
 * Builds spoken prompt files by joining WAV snippets from the announcement folder. A Prompt
 * resolves its target, deletes both the target and its ".part" file, and seeds that file with a
 * copy of the first snippet. Its chained calls append words, numbers or digits only while that
 * copy succeeded. Its destructor then renames the file over the target, or deletes it.
 * NumberSnippets turns a number into snippet names, and each builder chains its pieces in a single
 * statement.
 */
#include "modstts.h"

#include "modduosound.h"
#include "wavduoapi.h"

#include "common/appendfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace modSTTS {
namespace {

using mirla::calls::wavduo;

// One prompt under construction: the pieces go into a temporary file that
// replaces the target at the end.
class Prompt {
public:
    Prompt(QString& target, const QString& firstSnippet)
    {
        // The caller's target is overwritten here, so after the builder returns it holds the
        // resolved path.
        target = modDuoSound::GetAnsagePath(target);
        target_ = target;
        temp_ = target + QStringLiteral(".part");
        // Both files are deleted before the copy, so a failed build leaves neither an old prompt
        // nor a stale part file behind.
        QFile::remove(target_);
        QFile::remove(temp_);
        // wavduo_AddToFile would turn a missing target into a copy of the
        // next snippet, so a prompt whose first piece is missing stops here.
        ok_ = mirla::CopyRegularFile(modDuoSound::GetAnsagePath(firstSnippet), temp_);
    }
    ~Prompt()
    {
        if (ok_)
            std::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData());
        else
            QFile::remove(temp_);
    }
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

    Prompt& wave(const QString& snippet)
    {
        if (ok_)
            SttsAppendWave(temp_, snippet);
        return *this;
    }
    Prompt& number(std::int32_t n, bool article)
    {
        if (ok_)
            SttsAppendNumber(temp_, n, article);
        return *this;
    }
    Prompt& digits(QString text)
    {
        if (ok_)
            SttsAppendDigits(temp_, text);
        return *this;
    }
    Prompt& count(std::int32_t n)
    {
        // For example, count 1 appends "1e.wav" then "neueNt.wav"; count 5 appends "5.wav" then
        // "neueNn.wav".
        return number(n, true).wave(n == 1 ? QStringLiteral("neueNt.wav") : QStringLiteral("neueNn.wav"));
    }

private:
    QString target_, temp_;
    bool ok_ = false;
};

QString wav(std::int64_t n) { return QString::number(n) + QStringLiteral(".wav"); }

// Digits with an optional sign, decimal point and exponent.
bool isNumeric(const QString& text)
{
    // Accepts "0711", "+1.5e3" and ".5". It rejects text with a slash, space or inner dash, so
    // such a number is not spoken at all.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re.match(text).hasMatch();
}

} // namespace

QStringList NumberSnippets(std::int32_t number, bool article)
{
    QStringList out;
    // The value is widened before the absolute value is taken, so INT32_MIN does not overflow. The
    // sign is dropped.
    const std::int64_t n = std::llabs(static_cast<std::int64_t>(number));
    // For example, 347 gives hundreds 3, tens 4 and units 7, which yields "3.wav", "hundert.wav",
    // "7.wav", "40.wav".
    const std::int64_t units = n % 10, tens = (n / 10) % 10, hundreds = (n / 100) % 10;
    if (n >= 100)
        out << wav(hundreds) << QStringLiteral("hundert.wav");
    const std::int64_t r = n % 100;
    // A zero remainder speaks "0.wav" only for 0 itself. For instance, 200 ends after "2.wav" and
    // "hundert.wav".
    if (r == 0) {
        if (n < 100)
            out << wav(0);
    } else if (r == 1) {
        // With the article, 1 becomes "1e.wav". So does 101, after "1.wav" and "hundert.wav".
        out << (article ? QStringLiteral("1e.wav") : wav(1));
    } else if (r <= 12) {
        out << wav(r);
    } else {
        // A round ten is the tens snippet alone: 20 is "20.wav", not "0.wav"
        // followed by "20.wav".
        if (units != 0)
            out << wav(units);
        out << wav(tens * 10);
    }
    return out;
}

std::int32_t SttsAppendWave(const QString& target, const QString& snippet)
{
    try {
        // The target goes through GetSoundPath, which leaves an already resolved absolute path as
        // it is.
        return wavduo().wavduo_AddToFile(QFile::encodeName(modDuoSound::GetSoundPath(target)).constData(),
                                         QFile::encodeName(modDuoSound::GetAnsagePath(snippet)).constData());
    } catch (...) {
        return -1;
    }
}

std::int32_t SttsAppendNumber(const QString& target, std::int32_t number, bool article)
{
    // Each append's code is ignored, so a missing snippet only drops that word.
    for (const QString& s : NumberSnippets(number, article))
        SttsAppendWave(target, s);
    return 0;
}

std::int32_t SttsAppendDigits(const QString& target, QString& text)
{
    text = text.trimmed();
    if (!isNumeric(text))
        return 0;
    // Only digits name snippets: a sign, point or exponent has none, and no
    // file name is ever formed from other characters of the caller's text.
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            SttsAppendWave(target, QString(c) + QStringLiteral(".wav"));
    }
    return 0;
}

std::int32_t SttsHelpPrompt(QString& target, std::int32_t count)
{
    // The unnamed Prompt lives until the end of the full expression. The rename therefore happens
    // only after every piece has been appended.
    Prompt(target, QStringLiteral("help.wav")).wave(QStringLiteral("Siehaben.wav")).count(count);
    return 0;
}

std::int32_t SttsWelcomePrompt(QString& target, std::int32_t count)
{
    Prompt(target, QStringLiteral("willkommen.wav"))
        .wave(QStringLiteral("Siehaben.wav"))
        .count(count)
        .wave(QStringLiteral("04help.wav"));
    return 0;
}

std::int32_t SttsDeleteAllPrompt(QString& target, std::int32_t)
{
    // This prompt is only its first snippet; the named object renames it when the function
    // returns.
    Prompt p(target, QStringLiteral("allelöschen.wav"));
    return 0;
}

std::int32_t SttsDeleteOnePrompt(QString& target, std::int32_t message)
{
    Prompt(target, QStringLiteral("oklöschen1.wav")).number(message, false).wave(QStringLiteral("oklöschen2.wav"));
    return 0;
}

std::int32_t SttsCountPrompt(QString& target, std::int32_t count)
{
    // A count of zero is spoken with the no-calls prompt instead of "Siehaben.wav".
    if (count == 0)
        return SttsNoCallsPrompt(target);
    Prompt(target, QStringLiteral("Siehaben.wav")).count(count);
    return 0;
}

// msn and caller are taken by value, so trimming them inside digits leaves the caller's strings
// unchanged.
std::int32_t SttsMessageHeaderPrompt(QString& target, std::int32_t message, QString msn, QString caller)
{
    Prompt(target, QStringLiteral("nachrichtnr.wav"))
        .number(message, false)
        .wave(QStringLiteral("fMSN.wav"))
        .digits(msn)
        .wave(QStringLiteral("von.wav"))
        .digits(caller);
    return 0;
}

std::int32_t SttsNoCallsPrompt(QString& target)
{
    Prompt p(target, QStringLiteral("noanrufe.wav"));
    return 0;
}

std::int32_t SttsDeletedOnePrompt(QString& target, std::int32_t message)
{
    Prompt(target, QStringLiteral("AnrufNummer.wav")).number(message, false).wave(QStringLiteral("deleted.wav"));
    return 0;
}

std::int32_t SttsDeletedAllPrompt(QString& target, std::int32_t message, std::int32_t count)
{
    if (count == 1)
        return SttsDeletedOnePrompt(target, message);
    Prompt(target, QStringLiteral("empty.wav")).number(message, false).wave(QStringLiteral("anrgelöscht.wav"));
    return 0;
}

} // namespace modSTTS
