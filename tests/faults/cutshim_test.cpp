// The power-cut shim against the rules a disk keeps after a power cut: what
// was synced stays, what was not is gone, names included, and nothing outside
// the watched folder is touched.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, or gives nullopt when it cannot be opened. A missing file
// therefore compares equal to `gone`, while an existing empty file gives "", which the case "made,
// its folder synced, itself not" expects.
std::optional<std::string> contentOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The output of `program` run to its end with `args` in `dir`; its exit code
// in `code` (-1: killed by a signal).
std::string run(const QString& program, const QStringList& args, const QString& dir, int* code,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    // Standard error is merged into the returned text, so a line such as "cutwriter: write failed"
    // appears in the assertion message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(program, args);
    // A run that has not finished within 30 seconds also yields -1 in `code`, the same as a death
    // by signal.
    const bool ended = p.waitForFinished(30000);
    *code = !ended || p.exitStatus() != QProcess::NormalExit ? -1 : p.exitCode();
    // Read after the process ends, so this holds everything it printed.
    return p.readAll().toStdString();
}

// One scenario. `before` is written into the watched folder, `ops` are passed as cutwriter's
// arguments, and `after` is compared against the watched folder once the power is cut.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> before;               // files in the folder before the run
    QStringList ops;                                                       // cutwriter's, run in the folder
    std::vector<std::pair<const char*, std::optional<std::string>>> after; // nullopt: no such file
};

TEST(CutShim, APowerCutKeepsWhatWasSyncedAndNothingElse)
{
    // An empty optional, meaning the file must not exist after the cut.
    const std::optional<std::string> gone;
    // Worked example, "appended after its sync": "old" plus "A" is fsynced, giving "oldA"; the
    // later "B" is never synced, so the cut drops it and "oldA" remains.
    const Case cases[] = {
        {"written, never synced", {{"f", "old"}}, {"write", "f", "new"}, {{"f", "old"}}},
        {"written and synced", {{"f", "old"}}, {"write", "f", "new", "fsync", "f"}, {{"f", "new"}}},
        {"written and its data synced", {{"f", "old"}}, {"write", "f", "new", "fdatasync", "f"}, {{"f", "new"}}},
        {"appended after its sync",
         {{"f", "old"}},
         {"append", "f", "A", "fsync", "f", "append", "f", "B"},
         {{"f", "oldA"}}},
        {"appended, never synced", {{"f", "old"}}, {"append", "f", "A", "append", "f", "B"}, {{"f", "old"}}},
        {"made by appending, never synced", {}, {"append", "g", "A"}, {{"g", gone}}},
        {"made and synced, its folder not", {}, {"write", "g", "new", "fsync", "g"}, {{"g", gone}}},
        {"made, synced, its folder synced", {}, {"write", "g", "new", "fsync", "g", "fsync", "."}, {{"g", "new"}}},
        {"made, its folder synced, itself not", {}, {"write", "g", "new", "fsync", "."}, {{"g", ""}}},
        {"synced, renamed over another, the folder not",
         {{"f", "old"}},
         {"write", "t", "new", "fsync", "t", "rename", "t", "f"},
         {{"f", "old"}, {"t", gone}}},
        {"synced, renamed over another, the folder synced",
         {{"f", "old"}},
         {"write", "t", "new", "fsync", "t", "rename", "t", "f", "fsync", "."},
         {{"f", "new"}, {"t", gone}}},
        {"renamed over, then rewritten", // the old content is kept under its old name
         {{"f", "old"}, {"t", "other"}},
         {"rename", "f", "t", "fsync", ".", "write", "t", "newer"},
         {{"f", gone}, {"t", "old"}}},
        {"removed, the folder not synced", {{"f", "old"}}, {"unlink", "f"}, {{"f", "old"}}},
        {"removed, the folder synced", {{"f", "old"}}, {"unlink", "f", "fsync", "."}, {{"f", gone}}},
        {"written through a shared mapping", {{"f", "old"}}, {"map", "f", "NEW"}, {{"f", "old"}}},
        {"written through a shared mapping and synced",
         {{"f", "old"}},
         {"map", "f", "NEW", "fsync", "f"},
         {{"f", "NEW"}}},
        {"written by stdio", {{"f", "old"}}, {"stdio", "f", "new"}, {{"f", "old"}}},
        {"a new folder's synced file, the parent not synced",
         {},
         {"mkdir", "d", "write", "d/x", "new", "fsync", "d/x", "fsync", "d"},
         {{"d/x", gone}}},
        {"a new folder's synced file, the parent synced",
         {},
         {"mkdir", "d", "write", "d/x", "new", "fsync", "d/x", "fsync", "d", "fsync", "."},
         {{"d/x", "new"}}},
        // The program's folders: each one made is named on the disk before
        // anything is put in it, without the caller syncing its parents.
        {"folders made as the program makes them, a file synced in the last",
         {},
         {"makefolders", "d/e", "write", "d/e/x", "new", "fsync", "d/e/x", "fsync", "d/e"},
         {{"d/e/x", "new"}}},
        {"named without a name first, synced, the folder not", {}, {"unnamed", ".", "u", "new"}, {{"u", gone}}},
        {"named without a name first, synced, the folder synced",
         {},
         {"unnamed", ".", "u", "new", "fsync", "."},
         {{"u", "new"}}},
        {"everything synced at once",
         {{"f", "old"}},
         {"write", "f", "new", "write", "g", "new", "sync"},
         {{"f", "new"}, {"g", "new"}}},
        {"outside the watched folder", {}, {"write", "../outside", "new"}, {{"../outside", "new"}}},
    };
    // Each case gets its own temporary folder, so no case sees another's files or shadow.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const fs::path base = tmp.path().toStdString();
        // The watched folder and the shadow are siblings under `base`. So "../outside" from `root`
        // lands in `base`, outside the watched folder, and must keep its "new" content through the
        // cut.
        const fs::path root = base / "root";
        const fs::path shadow = base / "shadow";
        fs::create_directories(root);
        // After cutpower, the shadow may hold only an entry named "lock"; the loop at the end of
        // the case checks that.
        fs::create_directories(shadow);
        for (const auto& [name, text] : c.before)
            std::ofstream(root / name, std::ios::binary) << text;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only cutwriter gets the shim preloaded, and the shim finds the watched folder and the
        // shadow through the two variables set next. cutpower runs with the plain system
        // environment.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULTS_DIR "/cutshim.so"));
        env.insert(QStringLiteral("MIRLA_CUT_ROOT"), QString::fromStdString(root.string()));
        env.insert(QStringLiteral("MIRLA_CUT_SHADOW"), QString::fromStdString(shadow.string()));
        int code = 0;
        const std::string said =
            run(QStringLiteral(FAULTS_DIR "/cutwriter"), c.ops, QString::fromStdString(root.string()), &code, env);
        // cutwriter kills itself with SIGKILL after its last operation, so -1 here means every
        // operation succeeded. Exit code 1 means an operation failed; its name is in `said`.
        ASSERT_EQ(code, -1) << said; // it got as far as its own kill
        // cutpower is given the watched folder and the shadow, and is run from `base` so its
        // working folder is outside the watched one. It must exit with 0.
        const std::string cut = run(QStringLiteral(FAULTS_DIR "/cutpower"),
                                    {QString::fromStdString(root.string()), QString::fromStdString(shadow.string())},
                                    QString::fromStdString(base.string()), &code);
        ASSERT_EQ(code, 0) << cut;
        // Every listed path is compared. An expected nullopt passes only when the file cannot be
        // opened, so a leftover empty file would fail.
        for (const auto& [name, expected] : c.after)
            EXPECT_EQ(contentOf(root / name), expected) << name;
        // The shadow is empty for the next run.
        for (const fs::directory_entry& e : fs::directory_iterator(shadow))
            EXPECT_EQ(e.path().filename(), "lock");
    }
}

} // namespace
