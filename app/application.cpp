#include "app/application.h"

#include <QMessageBox>
#include <QPointer>
#include <QTextDocument>
#include <opencv2/core.hpp>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // Message boxes without a title of their own show it.
    setApplicationDisplayName("Pellomira");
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

// Not modal, so that a run goes on playing behind it; one box at a time, so
// that a handler that fails at every event cannot bury the screen in boxes.
void Application::reportFailure(const QString &details)
{
    static QPointer<QMessageBox> shown;
    if (shown)
        return;
    shown = new QMessageBox(QMessageBox::Warning, QString(), "Error : The last action failed!");
    shown->setInformativeText(Qt::convertFromPlainText(details, Qt::WhiteSpaceNormal));
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setAttribute(Qt::WA_QuitOnClose, false);
    shown->show();
}
