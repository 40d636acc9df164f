#include "files/file_write.h"

#include "files/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivel {
namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void refuse(const QString& reason) {
    throw FileWriteError(reason);
}

QString ownerName(uid_t uid) {
    if (const passwd* entry = getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

// What the system said, for someone who does not read errno values.
[[noreturn]] void refuseFor(int error, const QString& folder) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        refuse(QStringLiteral("le disque est plein (ou votre quota d'espace est atteint)."));
    case EROFS:
        refuse(QStringLiteral("le disque ou le support est en lecture seule."));
    case EACCES:
    case EPERM:
        refuse(QStringLiteral("le dossier « %1 » n'accepte pas de nouveau fichier (accès en "
                              "écriture refusé).")
                   .arg(native(folder)));
    case EIO:
        refuse(QStringLiteral("le disque a signalé une erreur d'écriture."));
    case ENAMETOOLONG:
        refuse(QStringLiteral("le nom du fichier est trop long."));
    default:
        refuse(QStringLiteral("le système de fichiers a refusé l'opération (%1).")
                   .arg(systemErrorText(error)));
    }
}

// A descriptor that is closed on every path out; close() reports what the final flush found.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// 0 or the errno of the first failing write. A short write is retried: it is how a file system
// that fills up answers before it answers ENOSPC.
int writeAll(int fd, const QByteArray& contents, off_t at) {
    const char* data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, data, std::size_t(left), at);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        data += written;
        left -= written;
        at += written;
    }
    // Data a file system only accepted into its cache can still fail to reach the disk: only
    // fsync says whether it did.
    return ::fsync(fd) == 0 ? 0 : errno;
}

struct Target {
    QString path;   // links followed: the file whose content changes
    QString folder; // where it lives
    bool exists = false;
    struct stat status {};
};

Target examine(const QString& requested) {
    if (requested.isEmpty())
        refuse(QStringLiteral("aucun nom de fichier n'a été donné."));
    Target target;
    const QFileInfo info(requested);
    target.path = info.isSymLink() && info.exists() ? info.canonicalFilePath() : requested;
    target.folder = QFileInfo(target.path).absolutePath();

    const QFileInfo folder(target.folder);
    if (!folder.exists())
        refuse(QStringLiteral("le dossier « %1 » n'existe pas.").arg(native(target.folder)));
    if (!folder.isDir())
        refuse(QStringLiteral("« %1 » n'est pas un dossier.").arg(native(target.folder)));

    const QByteArray encoded = QFile::encodeName(target.path);
    if (::stat(encoded.constData(), &target.status) == 0) {
        target.exists = true;
        if (S_ISDIR(target.status.st_mode))
            refuse(QStringLiteral("un dossier porte déjà ce nom."));
        if (!S_ISREG(target.status.st_mode))
            refuse(QStringLiteral("ce nom est déjà celui d'un objet qui n'est pas un fichier "
                                  "ordinaire."));
        // Root could write it anyway; a file nobody may write is meant to stay as it is.
        if ((target.status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            refuse(QStringLiteral("le fichier existant est en lecture seule."));
        if (::access(encoded.constData(), W_OK) != 0) {
            if (errno == EACCES || errno == EPERM)
                refuse(QStringLiteral("vous n'avez pas le droit de modifier ce fichier (il "
                                      "appartient à %1).")
                           .arg(ownerName(target.status.st_uid)));
            refuseFor(errno, target.folder);
        }
    } else if (errno != ENOENT) {
        refuseFor(errno, target.folder);
    }
    return target;
}

// The permissions a new file gets from open(): 0666 less the process's umask.
mode_t defaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Rewrites the file where it is, once the blocks for the longer of old and new content are
// reserved, so that running out of space cannot cut the old content.
void rewriteInPlace(const Target& target, const QByteArray& contents) {
    const QByteArray encoded = QFile::encodeName(target.path);
    Descriptor fd(::open(encoded.constData(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        refuseFor(errno, target.folder);
    if (contents.size() > target.status.st_size) {
        const int reserved = ::posix_fallocate(fd.get(), 0, off_t(contents.size()));
        if (reserved != 0)
            refuseFor(reserved == EOPNOTSUPP || reserved == EINVAL ? ENOSPC : reserved,
                      target.folder);
    }
    if (const int error = writeAll(fd.get(), contents, 0))
        refuseFor(error, target.folder);
    if (::ftruncate(fd.get(), off_t(contents.size())) != 0 || ::fsync(fd.get()) != 0)
        refuseFor(errno, target.folder);
    if (const int error = fd.close())
        refuseFor(error, target.folder);
}

} // namespace

void checkWritable(const QString& path) {
    const Target target = examine(path);
    if (target.exists)
        return; // examine() has found it writable, in place if the folder takes no new file
    const QByteArray folder = QFile::encodeName(target.folder);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        refuseFor(errno, target.folder);
}

void writeFileWhole(const QString& path, const QByteArray& contents) {
    const Target target = examine(path);

    // A name of its own rather than one made from the target's: a target name near the longest a
    // folder takes would leave no room for a prefix and a suffix.
    QByteArray temporary = QFile::encodeName(target.folder + QLatin1String("/.quivel-XXXXXX"));
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if ((error == EACCES || error == EPERM) && target.exists) {
            rewriteInPlace(target, contents);
            return;
        }
        refuseFor(error, target.folder);
    }

    // From here on the temporary file goes on every way out but the rename.
    struct Remover {
        const char* name;
        ~Remover() {
            if (name)
                ::unlink(name);
        }
    } remover{temporary.constData()};

    const mode_t mode = target.exists ? target.status.st_mode & 07777 : defaultMode();
    if (::fchmod(fd.get(), mode) != 0)
        refuseFor(errno, target.folder);
    if (target.exists && ::geteuid() == 0)
        (void)::fchown(fd.get(), target.status.st_uid, target.status.st_gid);

    if (const int error = writeAll(fd.get(), contents, 0))
        refuseFor(error, target.folder);
    if (const int error = fd.close())
        refuseFor(error, target.folder);
    if (::rename(temporary.constData(), QFile::encodeName(target.path).constData()) != 0)
        refuseFor(errno, target.folder);
    remover.name = nullptr;

    // Makes the rename itself last across a power cut; the file is whole either way.
    Descriptor folder(
        ::open(QFile::encodeName(target.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        (void)::fsync(folder.get());
}

} // namespace quivel
