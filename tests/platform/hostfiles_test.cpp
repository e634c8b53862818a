// Host files without following links: what each call does when a name is a
// link, a FIFO, a folder or missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/testroot.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempFolder("hostfiles.");
        std::ofstream(dir_ + "/file.txt") << "text";
        fs::create_directory(dir_ + "/folder");
        fs::create_symlink(dir_ + "/file.txt", dir_ + "/filelink");
        fs::create_symlink(dir_ + "/folder", dir_ + "/folderlink");
        ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& name) const { return dir_ + "/" + name; }
    std::string Read(const std::string& name) const {
        std::ifstream in(P(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
};

TEST_F(HostFiles, KindsAndOpensOfEveryEntry) {
    struct Case {
        const char* name;
        hostfs::Kind itself;
        hostfs::Kind target;
        bool readable;  // OpenForRead gives a file
    };
    const Case cases[] = {
        {"file.txt", hostfs::Kind::File, hostfs::Kind::File, true},
        {"folder", hostfs::Kind::Folder, hostfs::Kind::Folder, false},
        {"filelink", hostfs::Kind::Link, hostfs::Kind::File, false},
        {"folderlink", hostfs::Kind::Link, hostfs::Kind::Folder, false},
        {"fifo", hostfs::Kind::Other, hostfs::Kind::Other, false},  // refused without waiting for a writer
        {"missing", hostfs::Kind::Missing, hostfs::Kind::Missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostfs::Inspect(P(c.name)).kind, c.itself);
        EXPECT_EQ(hostfs::InspectTarget(P(c.name)).kind, c.target);
        uint64_t size = 99;
        hostfs::File f = hostfs::OpenForRead(P(c.name), &size);
        EXPECT_EQ(f.Valid(), c.readable);
        if (c.readable) {
            char buf[8] = {};
            EXPECT_EQ(size, 4u);
            EXPECT_EQ(f.Read(buf, sizeof buf), 4);
            EXPECT_EQ(std::string(buf), "text");
        }
    }
    EXPECT_FALSE(hostfs::CreateForWrite(P("filelink")).Valid());  // never written through a link
    EXPECT_FALSE(hostfs::CreateForWrite(P("fifo")).Valid());      // nor held by a FIFO without a reader
    EXPECT_FALSE(hostfs::CreateForWrite(P("folder")).Valid());
    EXPECT_EQ(Read("file.txt"), "text");
    std::vector<std::string> names;
    ASSERT_TRUE(hostfs::ListNames(dir_, names));
    EXPECT_EQ(names.size(), 5u);
    EXPECT_FALSE(hostfs::ListNames(P("missing"), names));
}

TEST_F(HostFiles, CopyIntoNeverGoesThroughOrOverALink) {
    struct Case {
        const char* name;
        std::vector<std::string> target;
        bool copied;
        DWORD error;
    };
    const Case cases[] = {
        {"new folders on the way", {"a", "b", "copy.txt"}, true, ERROR_SUCCESS},
        {"over an existing file", {"folder", "copy.txt"}, true, ERROR_SUCCESS},
        {"through a folder link", {"folderlink", "copy.txt"}, false, ERROR_PATH_NOT_FOUND},  // a link is no folder
        {"over a file link", {"filelink"}, false, ERROR_ACCESS_DENIED},
        {"over a folder", {"folder"}, false, ERROR_ACCESS_DENIED},
        {"over a FIFO", {"fifo"}, false, ERROR_ACCESS_DENIED},
    };
    std::ofstream(P("folder/copy.txt")) << "old content";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(hostfs::CopyFileInto(P("file.txt"), dir_, c.target), c.copied);
        if (!c.copied) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(Read("a/b/copy.txt"), "text");
    EXPECT_EQ(Read("folder/copy.txt"), "text");
    EXPECT_EQ(Read("file.txt"), "text");  // the link's target is untouched
    EXPECT_FALSE(fs::exists(P("folder/folder")));
    // A source that is a link or a FIFO is never read.
    EXPECT_FALSE(hostfs::CopyFileInto(P("filelink"), dir_, {"x.txt"}));
    EXPECT_FALSE(hostfs::CopyFileInto(P("fifo"), dir_, {"y.txt"}));
    EXPECT_FALSE(fs::exists(P("x.txt")));
    EXPECT_FALSE(fs::exists(P("y.txt")));
}

// Only regular files of the copies' temporary form go, in the folder reached
// without links; a copy over a file leaves none.
TEST_F(HostFiles, StoppedCopiesGoAndNothingElse) {
    ASSERT_TRUE(hostfs::CopyFileInto(P("file.txt"), dir_, {"folder", "copy.txt"}));
    EXPECT_FALSE(fs::exists(P("folder/" + hostfs::CopyTempName("copy.txt"))));
    for (const char* temp : {"folder/a.~copy.tmp", "folder/b.txt.~copy.tmp"})
        std::ofstream(P(temp)) << "stopped";
    fs::create_directory(P("folder/c.~copy.tmp"));
    fs::create_symlink(P("file.txt"), P("folder/d.~copy.tmp"));
    std::ofstream(P("folder/e.~copy.tmp.txt")) << "kept";
    EXPECT_EQ(hostfs::RemoveCopyTemps(dir_, {"folderlink"}), 0);  // never through a link
    EXPECT_EQ(hostfs::RemoveCopyTemps(dir_, {"missing"}), 0);
    EXPECT_EQ(hostfs::RemoveCopyTemps(dir_, {"folder"}), 2);
    std::vector<std::string> names;
    ASSERT_TRUE(hostfs::ListNames(P("folder"), names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"c.~copy.tmp", "copy.txt", "d.~copy.tmp", "e.~copy.tmp.txt"}));
    EXPECT_EQ(Read("file.txt"), "text");
}

std::vector<std::string> g_synced;

// The copy reaches the medium before it takes the target's name, and the
// rename with its folder after.
TEST_F(HostFiles, ACopyIsSyncedThenRenamedAndItsFolderSynced) {
    std::ofstream(P("folder/copy.txt")) << "old content";
    g_synced.clear();
    SetSyncObserver(
        [](const char* path, bool folder) { g_synced.push_back((folder ? "folder " : "file ") + std::string(path)); });
    EXPECT_TRUE(hostfs::CopyFileInto(P("file.txt"), dir_, {"folder", "copy.txt"}));
    SetSyncObserver(nullptr);
    EXPECT_EQ(g_synced, (std::vector<std::string>{"file " + P("folder/copy.txt.~copy.tmp"), "folder " + P("folder")}));
    EXPECT_EQ(Read("folder/copy.txt"), "text");
}

}  // namespace
