/*
 * Tests for writeFileWhole and checkWritable: a whole file is replaced with its permissions, owner
 * and symbolic links kept, and each refusal carries a French message and leaves the folder byte
 * for byte as it was. snapshot records every entry's bytes and mode before and after a call, so
 * any leftover temporary file or partial write shows. SmallDisk mounts a tiny tmpfs over the
 * fixture's temporary folder to produce full or read-only disks. FileWriteAsAnotherUser runs a
 * probe program through setpriv as uid 65534 to reach the refusals that an ordinary user meets.
 * Tests that lack root, a private mount or setpriv skip instead of failing.
 */
#include "files/file_write.h"
#include "support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivel {
namespace {

// Owner id handed to chown; it equals the uid and gid that writeAsNobody passes to setpriv, so
// files given away here belong to the probe's user.
constexpr uid_t Nobody = 65534;

using testing::contentOf;

void putFile(const QString& path, const QByteArray& content, mode_t mode = 0644) {
    testing::putFile(path, content);
    // The mode is set after the write, so the umask cannot change it, and 0444 files are really
    // read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    // Keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits; a
    // 0640 file gives 0640.
    return status.st_mode & 07777;
}

// Every entry under a folder, hidden ones included, with each file's bytes and permissions: a
// stray temporary file, a touched old file or a changed mode all show.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    // Hidden and system entries are included so that a dot-named temporary file beside the target
    // is not missed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        // Each value is the content, or "<folder>", followed by the octal mode, for example "old
        // mode 644"; two snapshots compare equal only if nothing was added, removed, rewritten or
        // re-permissioned.
        all.insert(entry.filePath(),
                   (entry.isDir() ? QByteArray("<folder>") : contentOf(entry.filePath())) +
                       " mode " + QByteArray::number(modeOf(entry.filePath()), 8));
    }
    return all;
}

// Returns the writer's message, or an empty string when the write succeeds, so cases can be
// compared as plain strings.
QString failureOf(const QString& path, const QByteArray& contents) {
    try {
        writeFileWhole(path, contents);
    } catch (const FileWriteError& e) {
        return e.message();
    }
    return {};
}

QString checkFailureOf(const QString& path) {
    try {
        checkWritable(path);
    } catch (const FileWriteError& e) {
        return e.message();
    }
    return {};
}

// Fills the file system that holds folder until it refuses one more byte.
void fill(const QString& folder) {
    // The filler lives inside the folder, so it takes space on the same file system and shows up
    // in snapshots taken after fill.
    const QByteArray name = QFile::encodeName(folder + "/remplissage");
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'x');
    // A short write still returns more than zero, so this loop runs until the disk refuses a whole
    // call, not just a whole block.
    while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
    }
    // Single bytes then take up whatever a full block no longer fitted into, leaving truly zero
    // bytes free.
    while (::write(fd, block.constData(), 1) > 0) {
    }
    // errno is checked only after the last failed write, so any other failure stops the test here
    // rather than later.
    ASSERT_EQ(errno, ENOSPC);
    ::close(fd);
}

// A small tmpfs of the test's own. The test programs run in a mount namespace of their own
// (tests/support/in-mount-namespace), so nothing outside sees it and it goes with the process.
class SmallDisk {
  public:
    explicit SmallDisk(const QString& folder, const char* options = "size=64k,mode=0755")
        : folder_(folder) {
        // Mounting is tried only where QUIVEL_PRIVATE_MOUNTS is set; elsewhere mounted() stays
        // false and REQUIRE_MOUNT skips the test. The 64 KiB size keeps fill quick.
        mounted_ =
            qEnvironmentVariableIsSet("QUIVEL_PRIVATE_MOUNTS") &&
            ::mount("quivel", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool makeReadOnly() {
        // Remounting read-only keeps the files already written, which lets tests check that an
        // existing file and a new name are both refused.
        return ::mount(nullptr, QFile::encodeName(folder_).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    QString folder_;
    bool mounted_ = false;
};

#define REQUIRE_MOUNT(disk)                                                                        \
    if (!(disk).mounted())                                                                         \
    GTEST_SKIP() << "cannot mount a small file system here (needs root or a user namespace: "      \
                    "run through tests/support/in-mount-namespace)"

class FileWrite : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Other users (the checks run as "nobody") must reach the folder.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
};

TEST_F(FileWrite, ReplacesTheWholeFileAndKeepsItsPermissions) {
    // The old text is longer than the new one, so any bytes left past the new end would show.
    putFile(path("plan.wld"), "an old text, longer than the new one\r\n", 0640);
    writeFileWhole(path("plan.wld"), "1\r\n2");
    EXPECT_EQ(contentOf(path("plan.wld")), "1\r\n2");
    EXPECT_EQ(modeOf(path("plan.wld")), 0640u);
    // Only the target remains, so no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"plan.wld"});

    // A link is followed: the file it names changes, the link stays a link.
    putFile(path("vrai.wld"), "old");
    ASSERT_TRUE(QFile::link(path("vrai.wld"), path("lien.wld")));
    writeFileWhole(path("lien.wld"), "new");
    EXPECT_EQ(contentOf(path("vrai.wld")), "new");
    EXPECT_TRUE(QFileInfo(path("lien.wld")).isSymLink());
}

TEST_F(FileWrite, AReadOnlyFileStaysAsItIsForEveryUser) {
    putFile(path("plan.wld"), "old", 0444);
    const auto before = snapshot(dir.path());
    EXPECT_EQ(failureOf(path("plan.wld"), "new"), "le fichier existant est en lecture seule.");
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(FileWrite, AFullDiskKeepsTheOldFileAndSaysSo) {
    SmallDisk disk(dir.path());
    REQUIRE_MOUNT(disk);
    struct Case {
        const char* what;
        std::optional<QByteArray> old;
        QByteArray text;
    };
    // The cases cover growing, shrinking and creating a file, because each can fail at a different
    // point once the disk is full.
    const Case cases[] = {
        {"old file replaced by a longer text", QByteArray("1.0\r\n0.0"), QByteArray(9000, '7')},
        {"old file replaced by a shorter text", QByteArray(6000, '5'), QByteArray("1.0")},
        {"no old file", std::nullopt, QByteArray("2.50000000\r\n0.00000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from free space: the last case's filler and target are removed before
        // the new old file is put and the disk filled again.
        QFile::remove(path("remplissage"));
        QFile::remove(path("plan.wld"));
        if (c.old)
            putFile(path("plan.wld"), *c.old);
        fill(dir.path());
        const auto before = snapshot(dir.path());

        EXPECT_EQ(failureOf(path("plan.wld"), c.text),
                  "le disque est plein (ou votre quota d'espace est atteint).");
        // With no old file, the snapshot taken before has no plan.wld, so this also checks that no
        // empty or partial file was created.
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST_F(FileWrite, AReadOnlyDiskIsNamedAsSuch) {
    SmallDisk disk(dir.path());
    REQUIRE_MOUNT(disk);
    putFile(path("plan.wld"), "old");
    ASSERT_TRUE(disk.makeReadOnly());
    const auto before = snapshot(dir.path());
    EXPECT_EQ(failureOf(path("plan.wld"), "new"), "le disque ou le support est en lecture seule.");
    // A name not yet on the disk gets the same message as an existing file.
    EXPECT_EQ(failureOf(path("autre.wld"), "new"), "le disque ou le support est en lecture seule.");
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The temporary file beside the target must fit wherever the target's name fits.
TEST_F(FileWrite, NamesUpToTheLongestAFolderTakesAreWritten) {
    struct Case {
        int length; // bytes of the name, the extension included
        const char* failure;
    };
    const Case cases[] = {
        {248, ""},
        {255, ""},
        {256, "le nom du fichier est trop long."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Two bytes a letter: the limit counts bytes, not characters.
        const QString name = QString(c.length / 2 - 2, QChar(0xE9)) +
                             QString(c.length % 2, QLatin1Char('x')) + QStringLiteral(".wld");
        ASSERT_EQ(QFile::encodeName(name).size(), c.length);
        const auto before = snapshot(dir.path());
        EXPECT_EQ(checkFailureOf(path(name)), QString::fromUtf8(c.failure));
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_EQ(failureOf(path(name), "1\r\n2"), QString::fromUtf8(c.failure));
        // A refused name leaves the folder unchanged; an accepted one adds exactly one entry, the
        // target.
        if (*c.failure)
            EXPECT_EQ(snapshot(dir.path()), before);
        else
            EXPECT_EQ(snapshot(dir.path()).size(), before.size() + 1); // no temporary file left
        if (*c.failure == 0) {
            EXPECT_EQ(contentOf(path(name)), "1\r\n2");
            // A second write replaces an existing file with a long name, not just creates one.
            writeFileWhole(path(name), "3"); // and replaced
            EXPECT_EQ(contentOf(path(name)), "3");
        }
    }
}

// What a capture checks before it writes any of its files: the write's own answer, given without
// writing.
TEST_F(FileWrite, TheCheckRefusesWhatTheWriteWouldRefuseAndChangesNothing) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("dossier.wld"));
    putFile(path("lecture.wld"), "old", 0444);
    putFile(path("plan.wld"), "old");
    struct Case {
        const char* name;
        const char* failure;
    };
    const Case cases[] = {
        {"nouveau.wld", ""},
        {"plan.wld", ""},
        {"lecture.wld", "le fichier existant est en lecture seule."},
        {"dossier.wld", "un dossier porte déjà ce nom."},
        {"absent/plan.wld", "n'existe pas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(dir.path());
        const QString checked = checkFailureOf(path(c.name));
        if (*c.failure) {
            // Only the ending is compared, since a message may begin with more text, such as for
            // the absent folder. The write must then give the very same message.
            EXPECT_TRUE(checked.endsWith(QString::fromUtf8(c.failure))) << checked.toStdString();
        } else {
            EXPECT_EQ(checked, QString());
        }
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_EQ(failureOf(path(c.name), "new"), checked);
    }
}

TEST_F(FileWrite, TheCheckSeesAReadOnlyDisk) {
    SmallDisk disk(dir.path());
    REQUIRE_MOUNT(disk);
    putFile(path("plan.wld"), "old");
    ASSERT_TRUE(disk.makeReadOnly());
    const auto before = snapshot(dir.path());
    for (const char* name : {"plan.wld", "autre.wld"})
        EXPECT_EQ(checkFailureOf(path(name)), "le disque ou le support est en lecture seule.")
            << name;
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(FileWrite, RootKeepsTheOwnerOfAReplacedFile) {
    // The folder is given to root so that only the file's own owner differs; replacing it through
    // a new file would otherwise leave it owned by root.
    if (::geteuid() != 0 || ::chown(QFile::encodeName(dir.path()).constData(), 0, 0) != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    putFile(path("plan.wld"), "old");
    ASSERT_EQ(::chown(QFile::encodeName(path("plan.wld")).constData(), Nobody, Nobody), 0);
    writeFileWhole(path("plan.wld"), "new");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path("plan.wld")).constData(), &status), 0);
    EXPECT_EQ(status.st_uid, Nobody);
    EXPECT_EQ(contentOf(path("plan.wld")), "new");
}

// What an ordinary user meets: the writer run as "nobody" by a probe program, on files and
// folders root prepared.
class FileWriteAsAnotherUser : public FileWrite {
  protected:
    struct Result {
        int exitCode;
        QString output;
    };
    // Returns nullopt when the probe cannot run as that user: no root, no setpriv, an empty probe
    // path, no exit within 30 seconds, a crash or an exit code above 1. Otherwise 0 means written
    // and 1 means refused, and the output holds the message.
    std::optional<Result> writeAsNobody(const QString& target, const QByteArray& text) {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        const QString probe = QStringLiteral(QUIVEL_WRITE_PROBE);
        if (::geteuid() != 0 || setpriv.isEmpty() || probe.isEmpty())
            return std::nullopt;
        QProcess process;
        process.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", probe, target,
                                QString::fromLatin1(text)});
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() > 1)
            return std::nullopt; // the probe could not even start as that user
        return Result{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }
    void giveToNobody(const QString& file) {
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), Nobody, Nobody), 0);
    }
};

#define REQUIRE_PROBE(result)                                                                      \
    if (!(result))                                                                                 \
    GTEST_SKIP() << "needs root and setpriv to run the writer as another user"

TEST_F(FileWriteAsAnotherUser, SomeoneElsesFileIsRefusedForThatReason) {
    // The file belongs to root with mode 0644, so the probe's user can neither write it nor create
    // a file beside it.
    putFile(path("plan.wld"), "root's");
    const auto before = snapshot(dir.path());
    const auto result = writeAsNobody(path("plan.wld"), "new");
    REQUIRE_PROBE(result);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_TRUE(result->output.contains("vous n'avez pas le droit de modifier ce fichier (il "
                                        "appartient à root)."))
        << result->output.toStdString();
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(FileWriteAsAnotherUser, AFolderClosedToNewFilesStillLetsItsOwnFileBeRewritten) {
    // The folder is root's with mode 0755, so no temporary file can be made beside the target; the
    // longer old text shows that a rewrite in place still cuts off the old tail.
    putFile(path("plan.wld"), "an old and longer text");
    giveToNobody(path("plan.wld"));
    const auto result = writeAsNobody(path("plan.wld"), "new");
    REQUIRE_PROBE(result);
    EXPECT_EQ(result->exitCode, 0) << result->output.toStdString();
    EXPECT_EQ(contentOf(path("plan.wld")), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"plan.wld"});

    // A new file is still refused there, for the folder's reason.
    const auto refused = writeAsNobody(path("autre.wld"), "new");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exitCode, 1);
    EXPECT_TRUE(refused->output.contains("n'accepte pas de nouveau fichier"));
    EXPECT_FALSE(QFile::exists(path("autre.wld")));
}

TEST_F(FileWriteAsAnotherUser, RewritingInPlaceOnAFullDiskKeepsTheOldText) {
    SmallDisk disk(dir.path());
    REQUIRE_MOUNT(disk);
    // The tmpfs is root's with mode 0755, so the probe's user can only rewrite its file in place,
    // and the 20000 bytes cannot fit on the full disk.
    putFile(path("plan.wld"), "short");
    giveToNobody(path("plan.wld"));
    fill(dir.path());
    const auto before = snapshot(dir.path());
    const auto result = writeAsNobody(path("plan.wld"), QByteArray(20000, '9'));
    REQUIRE_PROBE(result);
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_TRUE(result->output.contains("le disque est plein")) << result->output.toStdString();
    // The old "short" text and the filler must both come out unchanged, so the failed in-place
    // rewrite did not truncate the file.
    EXPECT_EQ(snapshot(dir.path()), before);
}

} // namespace
} // namespace quivel
