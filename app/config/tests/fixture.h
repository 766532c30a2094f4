// A private program folder per test: settings file, configuration files,
// debug log and registry (with the PIN key beside it) all inside a temporary
// folder, which is also the current directory.
#pragma once

#include "clsconfig.h"
#include "pinprotect.h"

#include <common/language.h>
#include <common/log.h>
#include <common/prompt.h>
#include <common/settings.h>
#include <common/testing/programfolder.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace mirla::config::test {

// Records every message and answers with a fixed result.
class RecordingPrompt : public mirla::Prompt {
public:
    std::vector<QString> messages;
    std::vector<QString> windows;
    mirla::PromptResult answer = mirla::PromptResult::Ok;

    mirla::PromptResult message(const QString& text, mirla::PromptButtons, mirla::PromptIcon, const QString&,
                                QObject*) override
    {
        messages.push_back(text);
        return answer;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, QObject*) override
    {
        return std::nullopt;
    }
    void progressOpen(const QString&, const QString&, int) override { }
    void progressSet(int, const QString&) override { }
    void progressClose() override { }
    void showMessageWindow(const QString& text, QObject*) override { windows.push_back(text); }
};

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program_.enter());
        folder = program_.folder();
        Settings().PhoneType = 1;
        // The settings file counts as read at start (the normal case).
        Settings().SettingsFileLoaded = true;
        pin::forgetKey();
        mirla::testing::setUpProgramBasics(folder);
        mirla::setPrompt(&prompt);
    }
    void TearDown() override
    {
        mirla::setPrompt(nullptr);
        program_.leave();
    }

    QString path(const QString& name) const { return folder + name; }
    QByteArray readFile(const QString& name) const { return mirla::testing::readFileBytes(path(name)); }
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        ASSERT_TRUE(mirla::testing::writeFileBytes(path(name), bytes));
    }
    QString log() const { return QString::fromLatin1(readFile(QStringLiteral("debug.txt"))); }

    QString folder;
    RecordingPrompt prompt;

private:
    mirla::testing::TempProgramFolder program_;
};

// A list that keeps the rows a filler gives it.
struct FakeList : ListView {
    std::vector<ListItem> items;
    int selected = 0;
    void clearItems() override
    {
        items.clear();
        selected = 0;
    }
    void addItem(const ListItem& i) override { items.push_back(i); }
    int itemCount() const override { return static_cast<int>(items.size()); }
    int selectedRow() const override { return selected; }
    void selectRow(int r) override { selected = r; }
};

} // namespace mirla::config::test
