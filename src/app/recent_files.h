#pragma once
// "Fichiers récents": the last pictures opened, newest first, kept between runs.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

namespace quivel {

constexpr int MaxRecentFiles = 8;

// path put first, its older place dropped, the list cut to MaxRecentFiles.
QStringList withRecent(QStringList list, const QString& path);
// What the menu shows for each path: its file name and, for names that occur more than once, as
// many of the last folders of its path as tell those entries apart ("plan.jpg (nord/2019)").
QStringList recentLabels(const QStringList& paths);

class RecentFiles : public QObject {
    Q_OBJECT
  public:
    // Fills menu with one entry per file; choosing one calls open with its path.
    RecentFiles(QMenu* menu, std::function<void(const QString&)> open);

    void add(const QString& path);
    QStringList paths() const;

  private:
    void rebuild();

    QMenu* menu_;
    std::function<void(const QString&)> open_;
};

} // namespace quivel
