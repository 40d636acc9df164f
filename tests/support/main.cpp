#include "app/french_qt.h"
#include "ui/settings.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Settings kept between runs live in a folder of the test run's own, emptied before every test,
// so that no test reads the user's choices or another test's.
class FreshSettings : public ::testing::EmptyTestEventListener {
  public:
    FreshSettings() {
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, folder_.path());
    }
    void OnTestStart(const ::testing::TestInfo&) override { quivel::appSettings().clear(); }

  private:
    QTemporaryDir folder_;
};

} // namespace

int main(int argc, char** argv) {
    // Headless unless a test run asks for a real X server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own locale, set as it sets it before its application object exists.
    quivel::dateInFrenchInQt();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}
