// The cursor core: the password loop, getters on a closed cursor, flags that
// refuse an open cursor, keeping in step with another cursor's changes, and
// emptying a table.
#include "TablesTestSupport.h"

namespace tarn::test {
namespace {

// Each test builds its own tables folder and database, drives cursors against the real table
// files, and compares engine failures as codes, where 0 stands for a call that went through. The
// struct here is the state behind a password handler: the cursor hands the owner pointer back with
// each question, and the answer goes into the session, not into the cursor. Returning true makes
// the cursor try the table again with what the session now knows, and false ends the loop with the
// open refused.
struct TPasswordAnswers {
    int Calls = 0;
    std::string Give; // added to the session when asked; empty: decline
    TDataSession* Session = nullptr;

    static bool Ask(void* owner, TDataCursor&)
    {
        // The handler is a plain function with an untyped owner, so the pointer given to
        // SetPasswordHandler must be a TPasswordAnswers that outlives the cursor's use of it.
        auto* self = static_cast<TPasswordAnswers*>(owner);
        ++self->Calls;
        if (self->Give.empty())
            return false;
        self->Session->AddPassword(self->Give);
        return true;
    }
};

// The capital K matters: one case of the password loop offers "kiwi" and must be refused.
TTableDefinition EncryptedDefinition()
{
    TTableDefinition definition = MakeDefinition(SimpleFields());
    definition.Encrypted = true;
    definition.Password = "Kiwi";
    definition.Description = "fruit";
    return definition;
}

TEST(TarnTablesCursor, ThePasswordLoop)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("Locked", EncryptedDefinition());

    struct TCase {
        const char* Case;
        const char* Known;   // in the session before the open
        const char* Give;    // what the handler adds
        bool Handler;
        int Calls;
        uint16_t Code;
    };
    // The handler is asked only when no password of the session fits. For "Apple": the first call
    // adds it and returns true, the retry fails, the second call declines, hence 2 calls and code
    // 10498.
    const TCase cases[] = {{"known password: no question", "Kiwi", "", true, 0, 0},
                           {"declining handler", "", "", true, 1, 10498},
                           {"no handler", "", "", false, 0, 10498},
                           {"wrong letter case", "kiwi", "", true, 1, 10498},
                           {"handler adds a wrong one, then gives up", "", "Apple", true, 2, 10498},
                           {"handler adds the password", "", "Kiwi", true, 1, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Case);
        // Passwords belong to the session, which all cases share; the "Kiwi" left by the first
        // case would otherwise open the table in those after it.
        db.Session.RemoveAllPasswords();
        if (*c.Known)
            db.Session.AddPassword(c.Known);
        TPasswordAnswers answers{.Give = c.Give, .Session = &db.Session};
        TDataCursor cursor(db.Directory);
        cursor.SetTableName("Locked");
        if (c.Handler)
            cursor.SetPasswordHandler({&answers, &TPasswordAnswers::Ask});
        // Ask would add "Apple" again and return true at every call, never declining, so this case
        // replaces the handler set just above with one that stops at its second call.
        if (std::string(c.Give) == "Apple") {
            // Gives "Apple" once, then declines.
            cursor.SetPasswordHandler({&answers, [](void* owner, TDataCursor&) {
                                           auto* self = static_cast<TPasswordAnswers*>(owner);
                                           if (++self->Calls > 1)
                                               return false;
                                           self->Session->AddPassword("Apple");
                                           return true;
                                       }});
        }
        EXPECT_EQ(EngineErrorOf([&] { cursor.OpenCursor(); }), c.Code);
        EXPECT_EQ(answers.Calls, c.Calls);
        EXPECT_EQ(cursor.Opened, c.Code == 0);
        cursor.CloseCursor();
        // Holds after a refused open as well as after a good one: neither may leave the table
        // behind in the directory.
        EXPECT_EQ(db.Directory.TableCount(), 0u);
    }

    // A closed table's header asks the same way; delete and rename need it.
    db.Session.RemoveAllPasswords();
    // This cursor has no handler, so the session's passwords alone decide. The refused delete must
    // leave the file in place, and the same cursor works once "Kiwi" is added.
    TDataCursor closed(db.Directory);
    closed.SetTableName("Locked");
    EXPECT_EQ(EngineErrorOf([&] { closed.GetLanguageId(); }), 10498);
    EXPECT_EQ(EngineErrorOf([&] { closed.DeleteTable(); }), 10498);
    EXPECT_TRUE(folder.Has("Locked.DAT"));
    db.Session.AddPassword("Kiwi");
    EXPECT_TRUE(closed.IsEncrypted());
    closed.RenameTable("Open");
    EXPECT_TRUE(folder.Has("Open.DAT"));
}

TEST(TarnTablesCursor, GettersWorkOnAClosedCursor)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"M", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}});
    definition.UserMajorVersion = 4;
    definition.UserMinorVersion = 2;
    definition.BlobBlockSize = 1024;
    definition.LanguageId = 0x0407;
    definition.SortId = 1;
    db.Create("T", definition);
    {
        auto cursor = db.Open("T");
        // The last argument is the automatic id counter, 41, which the definition did not set; the
        // closed cursor below must find it too.
        cursor->SetTableInfo("", "set", 4, 2, 41);
        EXPECT_EQ(cursor->GetLastAutoIncValue(), 41);
        // Of each 1024-byte block 18 bytes are not available to blob data, leaving 1006.
        EXPECT_EQ(cursor->GetBlobDataSize(), 1024 - 18);
    }
    TDataCursor closed(db.Directory);
    closed.SetTableName("T");
    EXPECT_EQ(closed.GetLastAutoIncValue(), 41);
    EXPECT_EQ(closed.GetLanguageId(), 0x0407);
    EXPECT_EQ(closed.GetSortId(), 1);
    EXPECT_EQ(closed.GetUserMajorVersion(), 4);
    EXPECT_EQ(closed.GetUserMinorVersion(), 2);
    EXPECT_EQ(closed.GetBlobBlockSize(), 1024);
    EXPECT_FALSE(closed.IsEncrypted());

    // While another cursor holds the table exclusively, its header still answers.
    auto exclusive = db.Open("T", true);
    EXPECT_EQ(closed.GetLastAutoIncValue(), 41);
}

TEST(TarnTablesCursor, FlagsRefuseAnOpenCursor)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    auto cursor = db.Open("T");
    // Every call must be refused without closing or changing the cursor, since the later ones in
    // the list need it still open.
    const std::vector<std::function<void()>> setters = {
        [&] { cursor->SetExclusive(true); },     [&] { cursor->SetExclusiveClone(true); },
        [&] { cursor->SetReadOnly(true); },      [&] { cursor->SetInMemory(true); },
        [&] { cursor->SetTableName("Other"); },  [&] { cursor->SetQuerySource(true); },
        [&] { cursor->SetTemporary(true); },     [&] { cursor->DeleteTable(); },
        [&] { cursor->RenameTable("X"); },       [&] { cursor->BackupTableFiles(); }};
    for (size_t i = 0; i < setters.size(); ++i)
        EXPECT_EQ(EngineErrorOf(setters[i]), 10031) << "setter " << i;
    EXPECT_EQ(EngineErrorOf([&] { cursor->SetQuerySource(false); }), 0) << "an unchanged value is no change";
    // Emptying is refused with a code of its own: this cursor is open but not exclusive, while the
    // exclusive one in the last test may do it.
    EXPECT_EQ(EngineErrorOf([&] { cursor->EmptyTable(); }), 10253);
    cursor->CloseCursor();
    // Folder and extension are cut off, leaving the bare table name.
    cursor->SetTableName("/some/where/Other.DAT");
    EXPECT_EQ(cursor->TableName, "Other");
    cursor->CloseCursor(); // closing a closed cursor does nothing
}

TEST(TarnTablesCursor, ACursorSeesAnotherCursorsChangeOnce)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    db.Create("T", MakeDefinition(SimpleFields()));
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "loose");
        db.Session.SetStrictChangeDetection(strict);
        auto reader = db.Open("T");
        auto writer = db.Open("T");
        EXPECT_FALSE(reader->TableChanged());
        // The second pass writes the same values as the first, and the reader must still take it
        // for a change.
        writer->SetTableInfo("", "news", 1, 0, 0);
        // True means that a change was found and caught up with; EndRead must then give back the
        // read lock.
        EXPECT_TRUE(reader->BeginRead());
        reader->EndRead();
        EXPECT_FALSE(reader->Table->ReadLockHeld());
        EXPECT_FALSE(reader->TableChanged()) << "seen once, the counters are saved";
    }
}

TEST(TarnTablesCursor, EmptyingKeepsAValidTable)
{
    TTablesFolder folder;
    TDatabase db(folder.Path());
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"M", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}});
    db.Create("T", definition);
    auto cursor = db.Open("T", true);
    TDataFile& data = cursor->Table->DataFile();
    // The records are made directly in the data file, past the cursor's own append. Each is marked
    // dirty before its release so that WriteBuffers has it to write, and the pointer is not used
    // afterwards.
    for (int i = 0; i < 3; ++i) {
        TRecord* record = data.GetFreeRecord(cursor.get());
        ASSERT_NE(record, nullptr);
        record->Clear(false);
        record->SetStatus(RecordLive);
        record->MarkDirty();
        data.ReleaseRecord(record);
    }
    cursor->Table->WriteBuffers(false, true, false, false, false);
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), 3);
    cursor->EmptyTable();
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), 0);
    EXPECT_TRUE(cursor->Bof);
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0) << "cut and header agree while still open";
    cursor.reset();
    // Checked again after the close, which must not write anything that upsets the emptied table.
    EXPECT_EQ(InspectTable(folder, "T").ExitCode, 0);
}

} // namespace
} // namespace tarn::test
