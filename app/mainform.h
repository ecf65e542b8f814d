#pragma once

#include <QMainWindow>

// The main window: the job list and its commands. The program creates exactly one.
class TVortaDVDMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TVortaDVDMainForm(QWidget *parent = nullptr);
    ~TVortaDVDMainForm() override;
};

// The one instance, reached by the services that need the main window's state.
extern TVortaDVDMainForm *VortaDVDMainForm;
