/*
 * Maps errno values to fixed French phrases with a switch, so the text shown depends neither on
 * the locale nor on the system's installed translations. Some pairs of related codes share one
 * phrase. Any value without a case falls through to a general phrase that carries its number.
 */
#include "files/system_error.h"

#include <cerrno>

namespace quivel {

QString systemErrorText(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("aucun fichier ou dossier de ce nom");
    case ENOTDIR:
        return QStringLiteral("un élément du chemin n'est pas un dossier");
    case EACCES:
        return QStringLiteral("accès refusé (permissions insuffisantes)");
    case EPERM:
        return QStringLiteral("opération non permise");
    case EISDIR:
        return QStringLiteral("c'est un dossier, pas un fichier");
    case ENOSPC:
        return QStringLiteral("le disque est plein");
    // EDQUOT gets its own phrase apart from ENOSPC, so a full quota is not reported as a full
    // disk.
    case EDQUOT:
        return QStringLiteral("votre quota d'espace disque est atteint");
    case EROFS:
        return QStringLiteral("le disque ou le support est en lecture seule");
    case ELOOP:
        return QStringLiteral("trop de liens symboliques (le chemin boucle sur lui-même)");
    case ENAMETOOLONG:
        return QStringLiteral("le nom du fichier est trop long");
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie sur le disque");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("le périphérique n'est pas disponible");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("trop de fichiers ouverts");
    case ENOMEM:
        return QStringLiteral("mémoire insuffisante");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("le fichier est occupé");
    case EEXIST:
        return QStringLiteral("le fichier existe déjà");
    case EFBIG:
        return QStringLiteral("le fichier est trop grand");
    case EAGAIN:
        return QStringLiteral("ressource momentanément indisponible");
    case EINVAL:
        return QStringLiteral("argument invalide");
    case ESTALE:
        return QStringLiteral("le fichier n'est plus accessible sur le disque réseau");
    case ETIMEDOUT:
        return QStringLiteral("le disque réseau ne répond pas");
    default:
        // An unlisted code such as 5000 gives "erreur du système n° 5000". arg(int) with a plain
        // %1 writes the number without locale grouping.
        return QStringLiteral("erreur du système n° %1").arg(error);
    }
}

} // namespace quivel
