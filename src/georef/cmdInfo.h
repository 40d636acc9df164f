#pragma once
// The instruction window that opens a capture: the coordinate system is chosen here, before any
// coordinate is typed; "Suivant >>" starts taking points.

#include "ui/form.h"

#include <memory>

namespace Ui {
class cmdInfo;
}

namespace quivel {

class Application;

class cmdInfo : public Form {
    Q_OBJECT
  public:
    explicit cmdInfo(Application& app);
    ~cmdInfo() override;

    void cmdSuivant_Click();
    void cboSysteme_Click();

  protected:
    void Form_Unload(int& cancel) override;

  private:
    Application& app_;
    std::unique_ptr<Ui::cmdInfo> ui_;
};

} // namespace quivel
