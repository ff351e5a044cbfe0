// The engine session: setting defaults, progress steps, table passwords
// (exact, wiped when removed), and open databases counted by reference.
#include "isam/base/ETarnEngineError.h"
#include "isam/base/SystemInfo.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/TablePassword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <array>
#include <new>
#include <string>

using namespace tarn;

// A fresh session is read before any setter runs, so these literals pin the values a program gets
// when it configures nothing. Changing a default in the session means changing it here too.
TEST(TarnFoundationDataSession, SettingsStartAtTheirDefaults)
{
    TDataSession session;
    EXPECT_FALSE(session.ServerMode());
    EXPECT_EQ(session.ProgressSteps(), 20);
    EXPECT_FALSE(session.ForceBufferFlush());
    EXPECT_FALSE(session.StrictChangeDetection());
    EXPECT_EQ(session.LockRetryCount(), 15);
    EXPECT_EQ(session.LockWaitTime(), 100);
    EXPECT_EQ(session.LockProtocol(), TLockProtocol::lpPessimistic);
    EXPECT_EQ(session.RecordCacheBytes, 16384);
    EXPECT_EQ(session.RecordCacheLimit, 8192);
    EXPECT_EQ(session.IndexCacheBytes, 16384);
    EXPECT_EQ(session.BlobCacheBytes, 32768);
    EXPECT_EQ(session.BlobCacheLimit, 8192);
    EXPECT_FALSE(session.Remote());
    EXPECT_TRUE(session.NoCompression());
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.RemoteHost, "");
    EXPECT_EQ(session.RemoteAddress, "127.0.0.1");
    EXPECT_EQ(session.RemotePort, 12005);
    EXPECT_EQ(session.PasswordCount(), 0u);
    EXPECT_EQ(session.DirectoryCount(), 0u);
    // Server mode comes from the constructor argument; the temporary session ends with this
    // statement and leaves the one above untouched.
    EXPECT_TRUE(TDataSession(true).ServerMode());
}

TEST(TarnFoundationDataSession, FoldersOfTheSession)
{
    TDataSession session;
    // The assertion must stop the test here, because calling back() on an empty string in the next
    // check is undefined behaviour.
    ASSERT_FALSE(session.StartupDirectory().empty());
    EXPECT_TRUE(session.StartupDirectory().back() == '\\' || session.StartupDirectory().back() == '/');
    // While no private directory has been set by hand, temporary files go to the initial private
    // directory.
    EXPECT_EQ(session.GetTempDirectory(), session.PrivateDirectory());

    // Outer blanks are trimmed and a backslash is appended, even when the path itself uses forward
    // slashes: "  /srv/work  " is stored as "/srv/work\".
    session.SetPrivateDirectory("  /srv/work  ");
    EXPECT_EQ(session.PrivateDirectory(), "/srv/work\\");
    EXPECT_EQ(session.GetTempDirectory(), "/srv/work\\");
    // An empty path gets no separator. Were it stored as a lone backslash, it would no longer read
    // as unset and the fallback checked below would not apply.
    session.SetPrivateDirectory("");
    EXPECT_EQ(session.PrivateDirectory(), "");
    // Temporary tables then go to the process's private folder, never to
    // the folder the program was started in.
    EXPECT_EQ(session.GetTempDirectory(), TempDirectoryName());
    EXPECT_NE(session.GetTempDirectory(), session.StartupDirectory());
}

TEST(TarnFoundationDataSession, ProgressStepPercent)
{
    TDataSession session;
    // The percentage is 100 divided by the steps in whole numbers, so 3 steps give 33 and 500
    // steps give 0. Zero steps cannot be divided by and give 100, the same as one step.
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 100}, {3, 33}, {20, 5}, {1, 100}, {100, 1}, {500, 0}};
    for (const auto& [steps, percent] : cases) {
        session.SetProgressSteps(steps);
        EXPECT_EQ(session.GetProgressStepPercent(), percent) << steps;
    }
}

// Each value set here differs from the default checked in the first test, so a setter that stores
// nothing fails rather than passing by chance.
TEST(TarnFoundationDataSession, SettersStoreTheirValues)
{
    TDataSession session;
    session.SetForceBufferFlush(true);
    session.SetStrictChangeDetection(true);
    session.SetLockRetryCount(3);
    session.SetLockWaitTime(250);
    session.SetLockProtocol(TLockProtocol::lpOptimistic);
    EXPECT_TRUE(session.ForceBufferFlush());
    EXPECT_TRUE(session.StrictChangeDetection());
    EXPECT_EQ(session.LockRetryCount(), 3);
    EXPECT_EQ(session.LockWaitTime(), 250);
    EXPECT_EQ(session.LockProtocol(), TLockProtocol::lpOptimistic);
}

TEST(TarnFoundationDataSession, PasswordsAreKeptOnceAndComparedExactly)
{
    TDataSession session;
    // Three additions leave one entry: the repeated password is not stored twice, and the empty
    // one is not stored at all.
    session.AddPassword("Secret1");
    session.AddPassword("Secret1");
    session.AddPassword("");
    EXPECT_EQ(session.PasswordCount(), 1u);
    EXPECT_TRUE(session.HasPassword("Secret1"));
    // Both letter case and length count in the comparison, so neither a lowercase spelling nor a
    // leading part of a stored password matches.
    EXPECT_FALSE(session.HasPassword("secret1"));
    EXPECT_FALSE(session.HasPassword("Secret"));
    EXPECT_FALSE(session.HasPassword(""));

    session.RemovePassword("SECRET1"); // another letter case removes nothing
    EXPECT_TRUE(session.HasPassword("Secret1"));
    session.AddPassword("other");
    // Removing a password that was not added leaves the list alone; "Secret1" and "other" make up
    // the count of 2 checked next.
    session.RemovePassword("absent");
    EXPECT_EQ(session.PasswordCount(), 2u);
    session.RemovePassword("Secret1");
    EXPECT_FALSE(session.HasPassword("Secret1"));
    EXPECT_TRUE(session.HasPassword("other"));
    session.RemoveAllPasswords();
    EXPECT_EQ(session.PasswordCount(), 0u);

    // Passwords are short strings: the 255 characters that fit count.
    session.AddPassword(std::string(300, 'p'));
    EXPECT_TRUE(session.HasPassword(std::string(255, 'p')));
}

TEST(TarnFoundationDataSession, PasswordBlocksAreWipedWhenFreed)
{
    // The object is built inside a local buffer so that its bytes can still be read after its
    // destructor has run. The alignment is what placement new requires, and the buffer starts at
    // zero so that bytes the object does not write cannot upset the final check.
    alignas(TTablePassword) std::array<unsigned char, sizeof(TTablePassword)> storage{};
    auto* password = new (storage.data()) TTablePassword("hunter2-hunter2");
    // The text must first be found in the block in readable form, or the zero check below would
    // prove nothing. Subtracting 1 from the end drops the literal's terminating zero, so just the
    // seven characters of "hunter2" are searched for.
    EXPECT_NE(std::search(storage.begin(), storage.end(), std::begin("hunter2"), std::end("hunter2") - 1),
              storage.end());
    // An object made by placement new is ended by calling its destructor; delete would try to free
    // memory that belongs to the local array.
    password->~TTablePassword();
    // The whole block has to be zero, not just the characters, so a member added to the class must
    // be wiped as well.
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](unsigned char b) { return b == 0; }));
}

TEST(TarnFoundationDataSession, MemoryDatabaseIsSharedAndFreedWithItsLastReference)
{
    TDataSession session;
    // The name "Memory" with an empty path selects the in-memory database. Letter case in that
    // name is ignored, so the second call returns the same object and adds a reference.
    TDataDirectory& first = session.OpenDirectory("Memory", "");
    TDataDirectory& second = session.OpenDirectory("MEMORY", "");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.ReferenceCount(), 2);
    EXPECT_EQ(first.Path(), "");
    EXPECT_TRUE(first.IsMemory());
    EXPECT_EQ(session.DirectoryCount(), 1u);

    // The first close takes the count from 2 to 1; the entry stays in the list, which is why its
    // members can still be read.
    session.CloseDirectory(&first);
    EXPECT_EQ(session.DirectoryCount(), 1u);
    EXPECT_EQ(first.ReferenceCount(), 1);
    // With the last reference gone the directory leaves the list. From here on the test uses just
    // the address of first and reads none of its members.
    session.CloseDirectory(&first);
    EXPECT_EQ(session.DirectoryCount(), 0u);
    session.CloseDirectory(&first); // no longer in the list: nothing happens
    session.CloseDirectory(nullptr);
    EXPECT_EQ(session.DirectoryCount(), 0u);
}

TEST(TarnFoundationDataSession, OneDirectoryPerFolderWhateverItsSpelling)
{
    TDataSession session;
    // A folder that does not exist is known by its text: blanks, the
    // separator kind and a trailing separator do not count, letter case does.
    TDataDirectory& sales = session.OpenDirectory("Sales", "/data/Sales");
    // The path keeps its forward slashes and gains one trailing backslash. The database name of a
    // folder is this path, not the name "Sales" passed when opening it.
    EXPECT_EQ(sales.Path(), "/data/Sales\\");
    EXPECT_EQ(sales.GetDatabaseName(), "/data/Sales\\");
    // Each of the four spellings adds a reference to the first opening, which gives 5. The name
    // "Other" has no influence: the folder alone decides which object is returned.
    for (const char* spelling : {"/data/Sales\\", "/data/Sales ", " /data/Sales/", "\\data\\Sales"})
        EXPECT_EQ(&session.OpenDirectory("Other", spelling), &sales) << spelling;
    EXPECT_EQ(sales.ReferenceCount(), 5);
    EXPECT_NE(&session.OpenDirectory("Sales", "/data/Sales2"), &sales);
    EXPECT_NE(&session.OpenDirectory("Sales", "/data/sales"), &sales);

    // Without a path a database lives in the start-up folder; "Memory" with
    // a path is a folder like any other.
    TDataDirectory& here = session.OpenDirectory("Here", "");
    EXPECT_EQ(here.Path(), session.StartupDirectory());
    // A path of blanks is trimmed to an empty one, so it means the start-up folder again.
    EXPECT_EQ(&session.OpenDirectory("Again", "  "), &here);
    TDataDirectory& memoryFolder = session.OpenDirectory("Memory", "/data/mem");
    EXPECT_EQ(memoryFolder.Path(), "/data/mem\\");
    EXPECT_NE(&memoryFolder, &session.OpenDirectory("Memory", ""));
    // The six are /data/Sales, /data/Sales2, /data/sales, the start-up folder, /data/mem and the
    // in-memory database.
    EXPECT_EQ(session.DirectoryCount(), 6u);

    // All directories go at once whatever their counts; the sales folder still had five
    // references.
    session.FreeDirectories();
    EXPECT_EQ(session.DirectoryCount(), 0u);
}

TEST(TarnFoundationDataSession, ExistingFoldersAreKnownByTheirIdentityOnDisk)
{
    // mkdtemp replaces the six X characters in place, so root holds the real folder name after the
    // call. The name is unique, which keeps parallel runs apart.
    std::string root = (std::filesystem::temp_directory_path() / "tarn-session-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    // Creating both "Db" and "DB" needs a file system that tells letter case apart; elsewhere they
    // would be one folder and the checks below would fail.
    std::filesystem::create_directory(root + "/Db");
    std::filesystem::create_directory(root + "/DB");
    std::filesystem::create_directory_symlink(root + "/Db", root + "/link");
    {
        // The inner scope ends the session, and with it the open directories, before the folders
        // are deleted from disk.
        TDataSession session;
        TDataDirectory& mixed = session.OpenDirectory("A", root + "/Db");
        TDataDirectory& upper = session.OpenDirectory("B", root + "/DB");
        EXPECT_NE(&mixed, &upper) << "two folders that differ in letter case are two databases";
        EXPECT_EQ(&session.OpenDirectory("C", root + "/Db/"), &mixed);
        EXPECT_EQ(&session.OpenDirectory("D", root + "/link"), &mixed) << "the same folder by another path";
        EXPECT_EQ(&session.OpenDirectory("E", root + "//DB"), &upper);
    }
    // remove_all deletes the symbolic link itself and does not follow it.
    std::filesystem::remove_all(root);
}

TEST(TarnFoundationDataSession, RemoteWorkFailsUntilAServerIsConnected)
{
    TDataSession session;
    // This password has to be added while the session is still local, because adding one in remote
    // mode without a server throws, as checked further down.
    session.AddPassword("kept");
    session.SetRemote(true);
    session.RemoteHost = "db.example";
    EXPECT_EQ(session.GetServerText(), "db.example");
    try {
        session.OpenDirectory("Sales", "");
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "opened without a server";
    } catch (const ETarnEngineError& error) {
        EXPECT_EQ(error.ErrorCode, 11280);
        EXPECT_EQ(error.Message(),
                  "Tarn Engine Error # 11280 A connection to the database server at 'db.example' cannot be established");
    }
    // The failed opening must leave no half-made entry in the list.
    EXPECT_EQ(session.DirectoryCount(), 0u);
    EXPECT_THROW(session.AddPassword("new"), ETarnEngineError);

    // The placeholder database of remote results needs no server.
    TDataDirectory& placeholder = session.OpenDirectory("Results", "", true);
    EXPECT_EQ(&session.OpenDirectory(" results ", "", true), &placeholder);
    EXPECT_EQ(placeholder.Path(), "");
    EXPECT_EQ(placeholder.GetDatabaseName(), "Results");

    // Without a host name the server text falls back to the address, here still the default
    // 127.0.0.1.
    session.RemoteHost.clear();
    EXPECT_EQ(session.GetServerText(), "127.0.0.1");
    session.SetRemote(false);
    // The local password list survives the change to remote mode and back.
    EXPECT_TRUE(session.HasPassword("kept"));
}
