/*
 * Keeps the recent-files list in the application settings and mirrors it in a menu. add puts the
 * path first through withRecent, stores the list and rebuilds the menu. rebuild reads the list
 * back and labels each entry through recentLabels, so a name shared by several paths gets just
 * enough trailing folders to tell those paths apart.
 */
#include "app/recent_files.h"

#include "ui/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace quivel {
namespace {

const QString RecentKey = QStringLiteral("recentFiles");

} // namespace

QStringList withRecent(QStringList list, const QString& path) {
    // Removing the path first moves a reopened file to the top instead of listing it twice;
    // strings are compared exactly, so paths differing in case or separators stay separate
    // entries.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > MaxRecentFiles)
        list.removeLast();
    return list;
}

QStringList recentLabels(const QStringList& paths) {
    QStringList names;
    QList<QStringList> folders; // each path's folders, the innermost first
    for (const QString& path : paths) {
        const QFileInfo file(path);
        names << file.fileName();
        // For "/data/nord/2019/plan.jpg" this gives the folders "2019", "nord", "data".
        QStringList parts = QDir::fromNativeSeparators(file.path()).split(u'/', Qt::SkipEmptyParts);
        std::reverse(parts.begin(), parts.end());
        folders << parts;
    }
    const auto lastFolders = [&](qsizetype i, qsizetype depth) {
        QStringList last = folders[i].first(std::min(depth, folders[i].size()));
        std::reverse(last.begin(), last.end());
        return last.join(u'/');
    };
    // A path shown whole is shown as the absolute path it is.
    const auto tail = [&](qsizetype i, qsizetype depth) {
        const QString last = lastFolders(i, depth);
        // When depth covers every folder, the leading "/" gives the absolute form: depth 3 on the
        // path above shows "/data/nord/2019".
        return depth >= folders[i].size() ? QStringLiteral("/") + last : last;
    };
    QStringList labels = names;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QList<qsizetype> same;
        for (qsizetype j = 0; j < paths.size(); ++j)
            if (names[j] == names[i])
                same << j;
        if (same.size() < 2)
            continue;
        // The fewest folders that tell every entry of that name apart, the same for all of them.
        qsizetype depth = 1;
        // For "/a/x/plan.jpg" and "/b/x/plan.jpg", the tails are "x" and "x" at depth 1 and "a/x"
        // and "b/x" at depth 2, where the loop stops; it also stops once every path is shown
        // whole, since equal paths never differ.
        for (;; ++depth) {
            QStringList tails;
            bool whole = true;
            for (qsizetype j : same) {
                tails << lastFolders(j, depth);
                whole = whole && depth >= folders[j].size();
            }
            tails.removeDuplicates();
            if (tails.size() == same.size() || whole)
                break;
        }
        labels[i] =
            QStringLiteral("%1 (%2)").arg(names[i], QDir::toNativeSeparators(tail(i, depth)));
    }
    return labels;
}

RecentFiles::RecentFiles(QMenu* menu, std::function<void(const QString&)> open)
    : QObject(menu), menu_(menu), open_(std::move(open)) {
    rebuild();
}

QStringList RecentFiles::paths() const {
    QStringList list = appSettings().value(RecentKey).toStringList();
    // The stored list is cut again when read, so settings holding more entries still give at most
    // MaxRecentFiles.
    while (list.size() > MaxRecentFiles)
        list.removeLast();
    return list;
}

void RecentFiles::add(const QString& path) {
    appSettings().setValue(RecentKey, withRecent(paths(), path));
    rebuild();
}

void RecentFiles::rebuild() {
    menu_->clear();
    const QStringList list = paths();
    const QStringList labels = recentLabels(list);
    for (int i = 0; i < list.size(); ++i) {
        const QString& path = list[i];
        // The number is the access key; "&" in a file name must not become one.
        QString name = labels[i];
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        entry->setToolTip(QDir::toNativeSeparators(path));
        entry->setStatusTip(QDir::toNativeSeparators(path));
        connect(entry, &QAction::triggered, this, [this, path] { open_(path); });
    }
    menu_->setEnabled(!list.isEmpty());
}

} // namespace quivel
