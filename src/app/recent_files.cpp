#include "app/recent_files.h"

#include "ui/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace quivel {
namespace {

const QString RecentKey = QStringLiteral("recentFiles");

} // namespace

QStringList withRecent(QStringList list, const QString& path) {
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > MaxRecentFiles)
        list.removeLast();
    return list;
}

RecentFiles::RecentFiles(QMenu* menu, std::function<void(const QString&)> open)
    : QObject(menu), menu_(menu), open_(std::move(open)) {
    rebuild();
}

QStringList RecentFiles::paths() const {
    QStringList list = appSettings().value(RecentKey).toStringList();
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
    for (int i = 0; i < list.size(); ++i) {
        const QString& path = list[i];
        // The number is the access key; "&" in a file name must not become one.
        QString name = QFileInfo(path).fileName();
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        entry->setToolTip(QDir::toNativeSeparators(path));
        entry->setStatusTip(QDir::toNativeSeparators(path));
        connect(entry, &QAction::triggered, this, [this, path] { open_(path); });
    }
    menu_->setEnabled(!list.isEmpty());
}

} // namespace quivel
