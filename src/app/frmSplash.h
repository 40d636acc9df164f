#pragma once
// The splash window: shown first, for three seconds, then it hands over to the main window.

#include "ui/form.h"

#include <memory>

class QTimer;
namespace Ui {
class frmSplash;
}

namespace quivel {

class Application;

class frmSplash : public Form {
    Q_OBJECT
  public:
    explicit frmSplash(Application& app);
    ~frmSplash() override;

    void showCentred();
    void Timer1_Timer();
    QTimer* Timer1() const { return timer_; }

  protected:
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

  private:
    Application& app_;
    std::unique_ptr<Ui::frmSplash> ui_;
    QTimer* timer_;
    bool handingOver_ = false;
};

} // namespace quivel
