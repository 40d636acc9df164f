#pragma once
// The About window: name and version, and a button that starts the system-information tool.

#include "ui/form.h"

#include <memory>

namespace Ui {
class frmAbout;
}

namespace quivel {

class Application;

class frmAbout : public Form {
    Q_OBJECT
  public:
    explicit frmAbout(Application& app);
    ~frmAbout() override;

    void cmdOK_Click();
    void cmdSysInfo_Click();

  protected:
    void Form_Load() override;
    void Form_Unload(int& cancel) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    Application& app_;
    std::unique_ptr<Ui::frmAbout> ui_;
};

} // namespace quivel
