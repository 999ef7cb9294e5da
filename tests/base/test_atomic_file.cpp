// The one file writer and the bounded file reader: what a user expects of
// links, permissions and read-only files, and that a failure changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using qd::ReadFileLimited;
using qd::WriteFileAtomically;

// Each test gets its own fresh folder from mkdtemp, and everything under it is removed afterwards,
// whatever the test left behind.
class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zp_base_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it needs the string's own writable buffer.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Folders made read-only by a test must be writable again to be removed.
        std::error_code ec;
        // The error_code overloads keep teardown from throwing. Links are skipped because
        // fs::permissions follows them, which would change the mode of whatever a link points to.
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Slurp(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        // A file that cannot be opened yields an empty string instead of an error.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type
        // bits.
        return st.st_mode & 07777;
    }
    std::size_t EntryCount(const fs::path& folder) const {
        // Counts only direct entries; tests compare this count before and after to prove no
        // temporary file was left.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(AtomicFile, NewFileTakesTheUmaskAndAnExistingOneKeepsItsMode) {
    struct TCase {
        mode_t umask;
        mode_t expected;
    };
    // A new file gets 0666 with the umask removed: 022 gives 0644, 077 gives 0600, 002 gives 0664.
    for (const TCase& c : {TCase{022, 0644}, TCase{077, 0600}, TCase{002, 0664}}) {
        const mode_t saved = ::umask(c.umask);
        std::string error;
        const std::string path = Path("new_" + std::to_string(c.umask));
        const bool ok = WriteFileAtomically(path, "data", error);
        ::umask(saved);
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(Mode(path), c.expected) << "umask " << std::oct << c.umask;
    }

    // The same path is reused, so from the second mode on the write replaces a file that already
    // exists, and it must keep the mode set just before.
    for (const mode_t mode : {mode_t{0600}, mode_t{0755}, mode_t{0640}}) {
        const std::string path = Path("kept");
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, "old", error)) << error;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(WriteFileAtomically(path, "new", error)) << error;
        EXPECT_EQ(Mode(path), mode);
        EXPECT_EQ(Slurp("kept"), "new");
    }
}

// The relative link resolves against its own folder, the chain resolves through two links, and the
// dangling link creates its missing target. Each link must still be a link after the write.
TEST_F(AtomicFile, SymlinkIsWrittenThroughAndStaysALink) {
    fs::create_directory(dir_ / "real");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("real/settings.ini"), "old", error)) << error;
    ASSERT_EQ(::chmod(Path("real/settings.ini").c_str(), 0600), 0);
    fs::create_symlink("real/settings.ini", dir_ / "relative.ini");  // relative to the link's folder
    fs::create_symlink(dir_ / "relative.ini", dir_ / "chain.ini");   // a link to a link
    fs::create_symlink(dir_ / "real/missing.ini", dir_ / "dangling.ini");

    struct TCase {
        const char* link;
        const char* target;
        const char* content;
    };
    for (const TCase& c : {TCase{"relative.ini", "real/settings.ini", "one"},
                           TCase{"chain.ini", "real/settings.ini", "two"},
                           TCase{"dangling.ini", "real/missing.ini", "three"}}) {
        ASSERT_TRUE(WriteFileAtomically(Path(c.link), c.content, error)) << c.link << ": " << error;
        EXPECT_TRUE(fs::is_symlink(dir_ / c.link)) << c.link;
        EXPECT_EQ(Slurp(c.target), c.content) << c.link;
    }
    EXPECT_EQ(Mode(Path("real/settings.ini")), 0600u);
    // The two entries are settings.ini and the missing.ini that the dangling link created.
    EXPECT_EQ(EntryCount(dir_ / "real"), 2u) << "no temporary files left";

    // A loop of links is refused with a message.
    fs::create_symlink(dir_ / "loop_b", dir_ / "loop_a");
    fs::create_symlink(dir_ / "loop_a", dir_ / "loop_b");
    // A write through two links pointing at each other must fail, and the message must name the
    // link that was given.
    EXPECT_FALSE(WriteFileAtomically(Path("loop_a"), "x", error));
    EXPECT_NE(error.find("loop_a"), std::string::npos) << error;
}

// locked/in.ini is itself writable, but its folder is 0555, so the write is refused because
// nothing new can be made in that folder.
TEST_F(AtomicFile, RefusedWritesChangeNothingAndSayWhy) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("ro.ini"), "old", error));
    ASSERT_EQ(::chmod(Path("ro.ini").c_str(), 0444), 0);
    fs::create_directory(dir_ / "folder");
    fs::create_directory(dir_ / "locked");
    ASSERT_TRUE(WriteFileAtomically(Path("locked/in.ini"), "old", error));
    ASSERT_EQ(::chmod(Path("locked").c_str(), 0555), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_symlink(dir_ / "ro.ini", dir_ / "link_to_ro.ini");

    struct TCase {
        const char* name;
        const char* reason;  // part of the message after the file name
    };
    const TCase cases[] = {
        {"ro.ini", "только для чтения"},
        {"link_to_ro.ini", "только для чтения"},
        {"locked/new.ini", "только для чтения"},
        {"locked/in.ini", "только для чтения"},
        {"folder", ""},
        {"missing/file.ini", ""},
        {"fifo", "не обычный файл"},
        {"", ""},
    };
    const std::size_t entries = EntryCount(dir_);
    for (const TCase& c : cases) {
        error.clear();
        EXPECT_FALSE(WriteFileAtomically(c.name[0] ? Path(c.name) : std::string(), "new", error)) << c.name;
        // Every message must quote the path in double quotes; for the empty name this means a pair
        // of empty quotes. A reason of "" is found at position 0 of any string, so those cases
        // check only the quoted path.
        EXPECT_NE(error.find(std::string("\"") + (c.name[0] ? Path(c.name) : "") + "\""), std::string::npos)
            << c.name << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(Slurp("ro.ini"), "old");
    EXPECT_EQ(Slurp("locked/in.ini"), "old");
    EXPECT_EQ(Mode(Path("ro.ini")), 0444u);
    EXPECT_EQ(EntryCount(dir_), entries) << "no temporary files left";
    // The locked folder must still hold only in.ini.
    EXPECT_EQ(EntryCount(dir_ / "locked"), 1u);
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

// Reading a file exactly as long as the limit (5 bytes, limit 5) succeeds, and an empty file reads
// as empty.
TEST_F(AtomicFile, ReadIsBoundedAndNeverHangs) {
    std::string error, data;
    ASSERT_TRUE(WriteFileAtomically(Path("five"), "12345", error));
    EXPECT_TRUE(ReadFileLimited(Path("five"), 5, data, error));
    EXPECT_EQ(data, "12345");
    EXPECT_TRUE(WriteFileAtomically(Path("empty"), "", error));
    EXPECT_TRUE(ReadFileLimited(Path("empty"), 5, data, error));
    EXPECT_TRUE(data.empty());

    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero.ini");
    fs::create_directory(dir_ / "folder");
    struct TCase {
        const char* name;
        std::size_t limit;
        const char* reason;
    };
    const TCase cases[] = {
        {"five", 4, "слишком большой (больше 4 байт)"},
        {"zero.ini", std::size_t{1} << 20, "слишком большой (больше 1 МБ)"},
        {"fifo", 100, "не обычный файл"},
        {"folder", 100, "Не удалось прочитать файл"},
        {"missing", 100, "Не удалось открыть файл"},
    };
    for (const TCase& c : cases) {
        // The output is set to "stale" before each case to show that a failed read empties it.
        data = "stale";
        EXPECT_FALSE(ReadFileLimited(Path(c.name), c.limit, data, error)) << c.name;
        EXPECT_TRUE(data.empty()) << c.name;
        EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace

namespace {

TEST_F(AtomicFile, NamesNearTheLimitWorkAndAKilledSavesLeftoversGo) {
    std::string error;
    // The longest name a folder takes: the temporary suffix must not push it over.
    const std::string longName(255, 'n');
    // 255 is the usual longest file name on common Linux file systems; the second write replaces
    // an existing file of that length.
    ASSERT_TRUE(WriteFileAtomically(Path(longName), "one", error)) << error;
    ASSERT_TRUE(WriteFileAtomically(Path(longName), "two", error)) << error;
    EXPECT_EQ(Slurp(longName), "two");

    // A killed save left its temporary file; another save may be running now.
    ASSERT_TRUE(WriteFileAtomically(Path("k.txt"), "old", error)) << error;
    const auto make = [&](const std::string& name, bool old) {
        // The stream is a temporary, so it is closed at the end of the statement, before its time
        // is moved back an hour.
        std::ofstream(dir_ / name) << "partial";
        if (old) fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    make("k.txt.tmpab12cd34", true);
    make("k.txt.tmpzz99zz99", false);  // young: perhaps another instance's save
    make("k.txt.tmpAB12CD34", true);   // not a name of ours
    make("other.txt.tmpab12cd34", true);
    // 243 characters plus the 12-character suffix make 255, which is the name a leftover of the
    // long file gets.
    make(longName.substr(0, 243) + ".tmpab12cd34", true);
    ASSERT_TRUE(WriteFileAtomically(Path("k.txt"), "new", error)) << error;
    ASSERT_TRUE(WriteFileAtomically(Path(longName), "three", error)) << error;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Of the leftovers only the hour-old ones in the lowercase form, for k.txt and for the long
    // name, are removed. The young one, the uppercase one and the one belonging to another file
    // all stay.
    EXPECT_EQ(names, (std::vector<std::string>{"k.txt", "k.txt.tmpAB12CD34", "k.txt.tmpzz99zz99", longName,
                                               "other.txt.tmpab12cd34"}));
    EXPECT_EQ(Slurp("k.txt"), "new");
}

}  // namespace
