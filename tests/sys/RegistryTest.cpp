// The registry store in its INI file, and the program folder that holds it.
#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/Registry.h"
#include "platform/sys/TempFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <cstdlib>
#include <sys/stat.h>

using namespace tavix::sys;

namespace {

// Checks a tree of keys and typed values kept in one INI file, both through Registry calls and by
// opening the file with IniFile. Each stored key is a section named by its root and path, and each
// value a line whose text starts with a type tag. The fixture directs the program folder to a
// temporary one, where Registry and StorePath then meet on the same file. That setting outlives a
// single object, so it is cleared after each test. The last two tests check how the folder itself
// is chosen.
class RegistryTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so folder_ already has a path although it is
    // declared further down.
    RegistryTest() { SetProgramFolder(folder_.Path()); }
    // The body runs before folder_ is destroyed, so the setting never names a folder that is gone.
    ~RegistryTest() override { SetProgramFolder(""); }

    std::string StorePath() const { return folder_.Path() + "/" + RegistryFileName; }
    TempFolder folder_;
};

// Turns an exception into a text that can be compared in one line; when nothing is raised, the
// placeholder fails the comparison. Other exception types pass through and fail the test.
std::string RaisedMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ERegistryException& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

} // namespace

TEST_F(RegistryTest, ValuesLiveInSectionsNamedByTheFullKeyPath)
{
    {
        // The inner scope ends this object before the file is examined, so whatever is checked
        // below must have reached the disk.
        Registry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Tavix\\Settings", true));
        EXPECT_EQ(registry.CurrentPath(), "SOFTWARE\\Tavix\\Settings");
        // The leading blanks survive because the tag sz: stands before them; directly after '='
        // the INI reader would strip them.
        registry.WriteString("Path", "  C:\\Tavix = home ;x");
        registry.WriteInteger("Count", 42);
        registry.WriteInteger("Negative", -2);
        registry.WriteString("", "default value");
    }
    IniFile store(StorePath());
    const std::string section = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavix\\Settings";
    // Integers are stored as eight lowercase hexadecimal digits of their 32-bit pattern: 42 is
    // 0000002a, and -2 is 2^32 - 2, fffffffe. The value with the empty name goes under @, since an
    // INI key must not be empty.
    EXPECT_EQ(store.ReadSectionValues(section),
              (std::vector<std::string>{"Path=sz:  C:\\Tavix = home ;x", "Count=dword:0000002a",
                                        "Negative=dword:fffffffe", "@=sz:default value"}));

    Registry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKeyReadOnly("software\\TAVIX\\settings"));
    EXPECT_EQ(registry.ReadString("path"), "  C:\\Tavix = home ;x");
    EXPECT_EQ(registry.ReadInteger("COUNT"), 42);
    EXPECT_EQ(registry.ReadInteger("Negative"), -2);
    EXPECT_EQ(registry.ReadString(""), "default value");
}

TEST_F(RegistryTest, KeysOpenRelativeOrFromTheRootAndCreateTheirParents)
{
    Registry registry;
    EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);
    // Without the create flag a missing key is reported by the result, and the next line shows
    // that the attempt left nothing behind.
    EXPECT_FALSE(registry.OpenKey("Software\\Tavix", false));
    EXPECT_FALSE(registry.KeyExists("Software"));
    ASSERT_TRUE(registry.OpenKey("Software\\Tavix\\Deep\\Key", true));
    // A leading backslash starts at the root. Without it the name would be looked up below the key
    // that is open now.
    EXPECT_TRUE(registry.KeyExists("\\Software"));
    EXPECT_TRUE(registry.KeyExists("\\software\\tavix\\deep"));
    // Soft is only the beginning of a name that exists. A plain prefix test over the section names
    // would wrongly accept it.
    EXPECT_FALSE(registry.KeyExists("\\Soft"));

    ASSERT_TRUE(registry.OpenKey("\\Software\\Tavix", false));
    // No leading backslash, so Sub is created below the open key Software\Tavix, as the full path
    // on the next line shows.
    ASSERT_TRUE(registry.OpenKey("Sub", true));
    EXPECT_EQ(registry.CurrentPath(), "Software\\Tavix\\Sub");
    EXPECT_TRUE(registry.KeyExists("\\Software\\Tavix\\Sub"));

    // The other root holds none of it.
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.KeyExists("Software\\Tavix"));
    // The empty path is found although nothing is stored under this root.
    EXPECT_TRUE(registry.KeyExists(""));
}

TEST_F(RegistryTest, MissingAndMistypedValuesFollowTheLibrary)
{
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Tavix", true));
    registry.WriteString("Text", "abc");
    registry.WriteInteger("Number", 7);

    // A missing text reads as empty, while a missing integer raises an error, as there is no
    // number that could mean absence.
    EXPECT_EQ(registry.ReadString("Missing"), "");
    EXPECT_EQ(RaisedMessage([&] { registry.ReadInteger("Missing"); }),
              "Failed to get data for 'Missing'");
    EXPECT_EQ(RaisedMessage([&] { registry.ReadInteger("Text"); }),
              "Invalid data type for 'Text'");
    EXPECT_EQ(RaisedMessage([&] { registry.ReadString("Number"); }),
              "Invalid data type for 'Number'");

    EXPECT_TRUE(registry.ValueExists("text"));
    EXPECT_TRUE(registry.DeleteValue("TEXT"));
    EXPECT_FALSE(registry.ValueExists("Text"));
    // The result tells whether something was removed, so a second deletion gives false and no
    // exception.
    EXPECT_FALSE(registry.DeleteValue("Text"));

    // Texts the store could not give back are refused, not cut.
    EXPECT_THROW(registry.WriteString("Lines", "a\nb"), ERegistryException);
    // Leading blanks are accepted because the tag shields them, but nothing follows a trailing
    // blank, so the reader would strip it.
    EXPECT_THROW(registry.WriteString("Trailing", "a "), ERegistryException);
    EXPECT_THROW(registry.WriteString("a=b", "x"), ERegistryException);
    // The name @ is taken by the value with the empty name, and the two would overwrite each
    // other.
    EXPECT_THROW(registry.WriteString("@", "x"), ERegistryException);
}

TEST_F(RegistryTest, HandWrittenValuesReadAsStrings)
{
    IniFile store(StorePath());
    // Written directly to the file without a type tag, as a person with an editor would do.
    store.WriteString("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                      "ProxyServer", "proxy.example:8080");
    Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"));
    // The text contains a colon, but what stands before it is no type tag, so the whole text is
    // the value.
    EXPECT_EQ(registry.ReadString("ProxyServer"), "proxy.example:8080");
    EXPECT_THROW(registry.ReadInteger("ProxyServer"), ERegistryException);
}

TEST_F(RegistryTest, ReadOnlyKeysAndClosedKeysRefuseWrites)
{
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Tavix", true));
    registry.WriteString("Kept", "yes");
    // The leading backslash is needed because a key is open; a relative path would look for
    // Software\Tavix\Software\Tavix.
    ASSERT_TRUE(registry.OpenKeyReadOnly("\\Software\\Tavix"));
    EXPECT_EQ(RaisedMessage([&] { registry.WriteString("Kept", "no"); }),
              "Failed to set data for 'Kept'");
    EXPECT_THROW(registry.DeleteValue("Kept"), ERegistryException);
    EXPECT_EQ(registry.ReadString("Kept"), "yes");

    registry.CloseKey();
    // With no key open a write has no place to go and raises an error, while the query on the next
    // line just answers false.
    EXPECT_THROW(registry.WriteInteger("Loose", 1), ERegistryException);
    EXPECT_FALSE(registry.ValueExists("Kept"));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheKeyAndItsSubkeysOnly)
{
    Registry registry;
    // Tavix2 shares its first letters with the deleted key but is its sibling. It must survive, so
    // the deletion has to match up to a backslash or the end of the name.
    for (const char* key : {"\\Software\\Tavix", "\\Software\\Tavix\\A", "\\Software\\Tavix\\A\\B",
                            "\\Software\\Tavix2"}) {
        ASSERT_TRUE(registry.OpenKey(key, true));
        registry.WriteInteger("Value", 1);
    }
    // With no key open, the relative paths below start at the root.
    registry.CloseKey();
    EXPECT_TRUE(registry.DeleteKey("SOFTWARE\\tavix"));
    EXPECT_FALSE(registry.KeyExists("Software\\Tavix"));
    EXPECT_FALSE(registry.KeyExists("Software\\Tavix\\A\\B"));
    EXPECT_TRUE(registry.KeyExists("Software\\Tavix2"));
    EXPECT_FALSE(registry.DeleteKey("Software\\Tavix"));
    // The empty path would mean the whole root, and it is refused with false.
    EXPECT_FALSE(registry.DeleteKey(""));
    // Software has no section of its own; it exists only through the keys below it.
    EXPECT_EQ(IniFile(StorePath()).ReadSections(),
              (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\Tavix2"}));
}

TEST(ProgramFolder, TheSetFolderWinsThenTheEnvironmentAndBothAreCreated)
{
    TempFolder base;
    const char* saved = std::getenv("TAVIX_PROGRAM_FOLDER");
    // Copied at once, because the setenv call below may invalidate the text that getenv returned.
    // Later the pointer is used only to tell whether the variable was set.
    std::string savedValue = saved != nullptr ? saved : "";

    // Two levels are missing, so the parent has to be created as well. The result must end in a
    // slash although the variable does not.
    std::string fromEnvironment = base.Path() + "/env/nested";
    setenv("TAVIX_PROGRAM_FOLDER", fromEnvironment.c_str(), 1);
    EXPECT_EQ(ProgramFolder(), fromEnvironment + "/");
    struct stat info {};
    ASSERT_EQ(stat(fromEnvironment.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Already ends in a slash, and no second one may be added.
    SetProgramFolder(base.Path() + "/set/");
    EXPECT_EQ(ProgramFolder(), base.Path() + "/set/");
    // An empty string removes the setting, and the environment counts again.
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), fromEnvironment + "/");

    std::string file = base.Path() + "/file";
    IniFile(file).WriteString("S", "k", "v");
    // A regular file stands where the folder should be. Creating a folder there is impossible, so
    // the call must raise an error and not return an unusable path.
    SetProgramFolder(file);
    EXPECT_THROW(ProgramFolder(), Exception);
    SetProgramFolder("");

    if (saved != nullptr)
        setenv("TAVIX_PROGRAM_FOLDER", savedValue.c_str(), 1);
    else
        unsetenv("TAVIX_PROGRAM_FOLDER");
}

TEST(ProgramFolder, WithoutSettingsItIsTheWritableExecutableFolderOrTheUserDataFolder)
{
    const char* saved = std::getenv("TAVIX_PROGRAM_FOLDER");
    std::string savedValue = saved != nullptr ? saved : "";
    // Both stronger sources are switched off, which leaves only the fallback to be tested.
    unsetenv("TAVIX_PROGRAM_FOLDER");
    SetProgramFolder("");

    char executable[4096] = {};
    // readlink does not end the text with a NUL. The array is zeroed and one byte is held back, so
    // the result is still a proper string.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof executable - 1), 0);
    std::string exeFolder = executable;
    exeFolder = exeFolder.substr(0, exeFolder.rfind('/') + 1);
    // Which branch runs depends on where the tests were built, so the expectation follows the
    // actual permission.
    if (access(exeFolder.c_str(), W_OK) == 0) {
        EXPECT_EQ(ProgramFolder(), exeFolder);
    } else {
        TempFolder dataHome;
        setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
        EXPECT_EQ(ProgramFolder(), dataHome.Path() + "/tavix/");
    }
    // No else is needed here: the variable was removed above, which is already the right state if
    // it was not set before.
    if (saved != nullptr)
        setenv("TAVIX_PROGRAM_FOLDER", savedValue.c_str(), 1);
}
