#include "app/mainwindow.h"

#include "app/mainwindowform.h"
#include "playback/videoloop.h"
#include "tracking/trackingstate.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <opencv2/highgui.hpp>

namespace {

const QSize aboutIconSize(64, 64);

// One of each dialog at a time: pressing again brings the open one forward.
bool showIfOpen(QWidget *dialog)
{
    if (!dialog)
        return false;
    dialog->raise();
    dialog->activateWindow();
    return true;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), form(new MainWindowForm)
{
    form->setupForm(this);
    trackerList.clear();
    // Return in the path field runs it, as Run does (which is disabled during a run).
    connect(form->lineEdit, &QLineEdit::returnPressed, this, [this] {
        if (form->pushButton_2->isEnabled())
            on_pushButton_2_pressed();
    });
}

MainWindow::~MainWindow()
{
    trackerList.clear();
    delete form;
}

void MainWindow::on_checkBox_toggled(bool checked)
{
    form->lineEdit->setEnabled(!checked);
    form->pushButton->setEnabled(!checked);
}

// Run stays disabled while the video plays, so that the window shows why
// pressing it does nothing.
void MainWindow::on_pushButton_2_pressed()
{
    const bool enabledBefore = form->pushButton_2->isEnabled();
    form->pushButton_2->setEnabled(false);
    runVideo(form->checkBox->isChecked(), form->lineEdit->text(), this);
    form->pushButton_2->setEnabled(enabledBefore);
}

// The dialog runs no event loop of its own, which would hold a video playing
// behind it; a path picked during a run is for the next run.
void MainWindow::on_pushButton_pressed()
{
    if (showIfOpen(fileDialog))
        return;
    fileDialog = new QFileDialog(this, "Open Video File");
    fileDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(fileDialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.trimmed().isEmpty())
            form->lineEdit->setText(path);
    });
    fileDialog->open();
}

void MainWindow::on_actionDestroy_All_Windows_triggered()
{
    cv::destroyAllWindows();
}

void MainWindow::on_actionDestroy_All_Trackers_triggered()
{
    removeAllTrackers();
}

void MainWindow::on_actionAbout_Me_triggered()
{
    const QString link = "https://docs.opencv.org/4.x/d7/d00/tutorial_meanshift.html";
    const QStringList lines = {"Follows several objects through a video by their colour, with "
                               "CamShift, built on Qt and OpenCV",
                               "Pellomira " PELLOMIRA_VERSION, "Released under the MIT licence",
                               QString("<a href=\"%1\">%1</a>").arg(link)};
    if (showIfOpen(aboutBox))
        return;
    // As QMessageBox::about makes it, without the event loop that would hold a run.
    aboutBox =
        new QMessageBox(QMessageBox::NoIcon, "About Me", lines.join("<br>"), QMessageBox::Ok, this);
    aboutBox->setAttribute(Qt::WA_DeleteOnClose);
    aboutBox->setIconPixmap(windowIcon().pixmap(aboutIconSize));
    aboutBox->open();
}
