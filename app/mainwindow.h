#pragma once

#include <QMainWindow>
#include <QPointer>

class MainWindowForm;
class QFileDialog;
class QMessageBox;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private slots:
    void on_checkBox_toggled(bool checked);
    // Runs a whole video inside the slot.
    void on_pushButton_2_pressed();
    void on_pushButton_pressed();
    void on_actionDestroy_All_Windows_triggered();
    void on_actionDestroy_All_Trackers_triggered();
    void on_actionAbout_Me_triggered();

private:
    MainWindowForm *form;
    // Open while shown; they delete themselves when closed.
    QPointer<QFileDialog> fileDialog;
    QPointer<QMessageBox> aboutBox;
};
