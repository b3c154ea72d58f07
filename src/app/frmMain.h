#pragma once
// The main window: finds the reader, shows its configuration on four pages,
// and writes it back. It holds no protocol logic: every reader operation goes
// through the session layer and the core.
#include <memory>

#include <QMainWindow>

namespace Ui {
class frmMain;
}

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

private:
    std::unique_ptr<Ui::frmMain> ui;
};
