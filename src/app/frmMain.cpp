#include "app/frmMain.h"

#include "ui_frmMain.h"

frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::frmMain>())
{
    ui->setupUi(this);
}

frmMain::~frmMain() = default;
