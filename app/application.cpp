#include "app/application.h"

#include <QIcon>
#include <QTextDocument>
#include <opencv2/core.hpp>

// The icon's resources are in a static library, which nothing else would pull in.
static QIcon programIcon()
{
    Q_INIT_RESOURCE(pellomira);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QString(":/icons/pellomira-%1.png").arg(size), QSize(size, size));
    return icon;
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv),
      failureBox(QMessageBox::Warning, QString(), "Error : The last action failed!")
{
    // Message boxes without a title of their own show it.
    setApplicationDisplayName("Pellomira");
    // What docks and Wayland match the windows to the desktop entry by.
    setDesktopFileName("org.pellomira.Pellomira");
    setWindowIcon(programIcon());
    // Not modal, so that a run goes on playing behind it and the viewer
    // still takes keys and drags.
    failureBox.setModal(false);
    failureBox.setAttribute(Qt::WA_QuitOnClose, false);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const cv::Exception &error) {
        reportFailure(QString::fromStdString(error.err));
    } catch (const std::exception &error) {
        reportFailure(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        reportFailure(QString());
    }
    return false;
}

// One box at a time, so that a handler that fails at every event cannot bury
// the screen in boxes.
void Application::reportFailure(const QString &details)
{
    if (failureBox.isVisible())
        return;
    failureBox.setInformativeText(Qt::convertFromPlainText(details, Qt::WhiteSpaceNormal));
    failureBox.show();
}
