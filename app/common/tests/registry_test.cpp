// The typed registry file: types kept, names case-insensitive, atomic writes,
// and damaged files left alone.
#include "registry.h"
#include "testing/asuser.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

using namespace mirla::registry;

namespace {

// Each test gets a fresh temporary folder; the store file lies at QUARN/Mirla.reg inside it and
// does not exist until something writes it.
class RegistryTest : public ::testing::Test {
protected:
    // An assertion in SetUp ends the test before its body if the temporary folder could not be
    // made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path() const { return (dir.path() + "/QUARN/Mirla.reg").toStdString(); }
    QByteArray content() const
    {
        QFile f(QString::fromStdString(path()));
        // Empty when the file cannot be opened, so a missing file and an empty one read alike.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void put(const QByteArray& bytes)
    {
        // QFile does not create parent folders, so QUARN is made first; Truncate replaces whatever
        // an earlier case left.
        QDir().mkpath(dir.path() + "/QUARN");
        QFile f(QString::fromStdString(path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

// Takes the array length so embedded NUL bytes are kept, and N - 1 drops only the literal's
// terminator. For "a\0b", N is 4 and the result holds 3 bytes, where QByteArray(const char*) would
// stop at the first NUL.
template <size_t N> QByteArray bytes(const char (&lit)[N]) { return QByteArray(lit, N - 1); }

// Value is built as {type, text, number}; only the field that matches the type is filled.
Value text(const std::string& s) { return Value{kString, s, 0}; }
Value dword(std::uint32_t n) { return Value{kDword, {}, n}; }

TEST_F(RegistryTest, KeepsTypesAndReadsBackCaseInsensitive)
{
    Store st(path());
    ASSERT_EQ(st.setValue(Root::LocalMachine, std::string(kProductKey), "Language", dword(9)), kSuccess);
    ASSERT_EQ(st.setValue(Root::LocalMachine, std::string(kProductKey), "Vorwahl", text("089")), kSuccess);
    // Backslash, newline and carriage return must come back unchanged, so the store has to escape
    // them in its one-line-per-value format.
    ASSERT_EQ(st.setValue(Root::LocalMachine, std::string(kProductKey), "Odd", text("a\\b\nc\r")), kSuccess);
    // The top 32-bit value checks that numbers come back without sign or width loss.
    ASSERT_EQ(st.setValue(Root::LocalMachine, std::string(kProductKey), "Neg", dword(0xFFFFFFFFu)), kSuccess);
    Value v;
    // Key path and value name are given in a different case from the write and must still match.
    ASSERT_EQ(st.queryValue(Root::LocalMachine, "software\\quarn\\mirla", "LANGUAGE", v), kSuccess);
    EXPECT_EQ(v.type, kDword);
    EXPECT_EQ(v.number, 9u);
    ASSERT_EQ(st.queryValue(Root::LocalMachine, std::string(kProductKey), "vorwahl", v), kSuccess);
    EXPECT_EQ(v.type, kString);
    EXPECT_EQ(v.text, "089");
    ASSERT_EQ(st.queryValue(Root::LocalMachine, std::string(kProductKey), "Odd", v), kSuccess);
    EXPECT_EQ(v.text, "a\\b\nc\r");
    ASSERT_EQ(st.queryValue(Root::LocalMachine, std::string(kProductKey), "Neg", v), kSuccess);
    EXPECT_EQ(v.number, 0xFFFFFFFFu);
    // The other root is a different key.
    EXPECT_EQ(st.queryValue(Root::CurrentUser, std::string(kProductKey), "Language", v), kNotFound);
    // Replacing keeps one line per value.
    ASSERT_EQ(st.setValue(Root::LocalMachine, std::string(kProductKey), "language", dword(7)), kSuccess);
    // "anguage=" skips the first letter so it counts the line whether the store keeps "Language"
    // or "language" as the name.
    EXPECT_EQ(content().count("anguage="), 1);
}

TEST_F(RegistryTest, MissingFileAndKeys)
{
    Store st(path());
    Value v;
    // With no file at all a query gives kNotFound, not an error.
    EXPECT_EQ(st.queryValue(Root::LocalMachine, std::string(kProductKey), "PhoneType", v), kNotFound);
    EXPECT_FALSE(st.keyExists(Root::CurrentUser, std::string(kProductKey)));
    EXPECT_EQ(st.createKey(Root::CurrentUser, std::string(kProductKey)), kSuccess);
    EXPECT_TRUE(st.keyExists(Root::CurrentUser, std::string(kProductKey)));
    // Creating a key that exists succeeds again and adds no second header, as the single section
    // line below shows.
    EXPECT_EQ(st.createKey(Root::CurrentUser, std::string(kProductKey)), kSuccess);
    // The root is written out in full inside the brackets, and lines end with LF only.
    EXPECT_EQ(content(), QByteArray("[HKEY_CURRENT_USER\\Software\\QUARN\\Mirla]\n"));
}

TEST_F(RegistryTest, DamagedOrForeignContent)
{
    // Per case: the file bytes, the expected result and type of reading "Language", and whether a
    // later write may succeed.
    struct Case {
        const char* name;
        QByteArray bytes;
        long query;         // result of reading "Language"
        std::uint32_t type; // its type when read
        bool writable;
    } cases[] = {
        {"binary", bytes("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:9\n\0\x01"), kCorrupt, kNone,
         false},
        {"not utf-8", QByteArray("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nVorwahl=sz:\xff\xfe\n"), kCorrupt,
         kNone, false},
        {"bad number", QByteArray("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:nine\n"), kSuccess,
         kUnknown, true},
        {"too large number", QByteArray("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:99999999999\n"),
         kSuccess, kUnknown, true},
        {"unknown type", QByteArray("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=hex:01,02\n"), kSuccess,
         kUnknown, true},
        {"junk lines",
         QByteArray(
             "garbage line\n[broken\n[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nno equals\nLanguage=dword:12\n"),
         kSuccess, kDword, true},
    };
    // Every case overwrites the file and opens a new Store, so nothing read by one case carries
    // into the next.
    for (const auto& c : cases) {
        put(c.bytes);
        Store st(path());
        Value v;
        EXPECT_EQ(st.queryValue(Root::LocalMachine, std::string(kProductKey), "Language", v), c.query) << c.name;
        // The type is compared only when the read succeeded; after kCorrupt the value is not
        // looked at.
        if (c.query == kSuccess) {
            EXPECT_EQ(v.type, c.type) << c.name;
        }
        // Writing a different value shows whether the store rewrites the file or refuses it as a
        // whole.
        const long w = st.setValue(Root::LocalMachine, std::string(kProductKey), "NBST", dword(1));
        if (c.writable) {
            EXPECT_EQ(w, kSuccess) << c.name;
            // Lines the store does not understand survive a write.
            EXPECT_TRUE(content().startsWith(c.bytes.left(c.bytes.indexOf("Language")))) << c.name;
        } else {
            // A file with NUL bytes or text that is not UTF-8 refuses every write, and its bytes
            // stay exactly as they were.
            EXPECT_EQ(w, kCorrupt) << c.name;
            EXPECT_EQ(content(), c.bytes) << c.name;
        }
    }
}

// A registry file its owner made read-only is not rewritten: every write
// answers "no access" and the file stays as it was.
TEST_F(RegistryTest, ReadOnlyFileIsNotRewritten)
{
    const QByteArray before("[HKEY_LOCAL_MACHINE\\Software\\QUARN\\Mirla]\nLanguage=dword:9\n");
    put(before);
    const std::string folder = (dir.path() + "/QUARN").toStdString();
    // Folder and file are handed to the ordinary user, so only the file's own mode bits stand in
    // the way of a write.
    for (const std::string& p : {dir.path().toStdString(), folder, path()})
        ASSERT_TRUE(mirla::testing::giveToUser(p));
    // The folder stays writable for that user, so the refusal must rest on the file's read-only
    // mode.
    QFile::setPermissions(QString::fromStdString(path()), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The result is empty when the code could not be run as another user; otherwise it holds the
    // lambda's answer.
    const auto refused = mirla::testing::runAsUser([&] {
        Store st(path());
        const std::string key(kProductKey);
        // && stops at the first call that is not refused, so a later operation runs only after
        // every earlier one gave kAccessDenied.
        return st.setValue(Root::LocalMachine, key, "Language", dword(7)) == kAccessDenied &&
            st.setValue(Root::LocalMachine, key, "NBST", dword(1)) == kAccessDenied &&
            st.deleteValue(Root::LocalMachine, key, "Language") == kAccessDenied &&
            st.createKey(Root::CurrentUser, key) == kAccessDenied;
    });
    ASSERT_TRUE(refused.has_value()) << "could not run as an ordinary user";
    EXPECT_TRUE(*refused);
    EXPECT_EQ(content(), before);
}

TEST_F(RegistryTest, RejectsNamesTheFileCannotHold)
{
    Store st(path());
    // "=" separates name from value, a newline ends a line and "]" ends a section header, so names
    // holding them are refused, as is a value whose type has no text form.
    EXPECT_EQ(st.setValue(Root::LocalMachine, "Key", "a=b", dword(1)), kInvalidParameter);
    EXPECT_EQ(st.setValue(Root::LocalMachine, "Key", "a\nb", dword(1)), kInvalidParameter);
    EXPECT_EQ(st.setValue(Root::LocalMachine, "Ke]y", "a", dword(1)), kInvalidParameter);
    EXPECT_EQ(st.setValue(Root::LocalMachine, "Key", "a", Value{kUnknown, {}, 0}), kInvalidParameter);
}

TEST_F(RegistryTest, DefaultPathFollowsEnvironment)
{
    // The getenv result is copied to a string before setenv, which may invalidate the pointer it
    // returned.
    const char* savedReg = std::getenv("MIRLA_REGISTRY");
    const std::string keepReg = savedReg ? savedReg : "";
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string keepXdg = savedXdg ? savedXdg : "";
    ::setenv("MIRLA_REGISTRY", "/x/y.reg", 1);
    // MIRLA_REGISTRY is taken as the full path of the file.
    EXPECT_EQ(defaultPath(), "/x/y.reg");
    ::unsetenv("MIRLA_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // Without MIRLA_REGISTRY the path is XDG_CONFIG_HOME followed by /QUARN/Mirla.reg.
    EXPECT_EQ(defaultPath(), "/cfg/QUARN/Mirla.reg");
    // MIRLA_REGISTRY is already unset, so it only needs setting back when it had a value before.
    if (savedReg)
        ::setenv("MIRLA_REGISTRY", keepReg.c_str(), 1);
    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
