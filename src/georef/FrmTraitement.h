/*
 * Declares the dialog where one control point's ground coordinates are typed. Text3 takes X and
 * Text4 takes Y, and "Valider" hands both to the capture reached through the Application.
 */
#pragma once
// The coordinate-entry dialog of one control point.

#include "ui/form.h"

#include <memory>

class QLineEdit;
namespace Ui {
class FrmTraitement;
}

namespace quivel {

class Application;

class FrmTraitement : public Form {
    Q_OBJECT
  public:
    explicit FrmTraitement(Application& app);
    ~FrmTraitement() override;

    void Text3_Change();
    void Text4_Change();
    void cmdValider_Click();

  protected:
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

  private:
    void testField(QLineEdit& field);

    Application& app_;
    std::unique_ptr<Ui::FrmTraitement> ui_;
};

} // namespace quivel
