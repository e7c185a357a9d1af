#include "app/application.h"
#include "app/commandline.h"
#include "app/mainwindow.h"

#include <QTextStream>

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    if (const std::optional<int> status = answerWithoutWindow(argc, argv, out))
        return *status;
    Application application(argc, argv);
    QTextStream errors(stderr);
    const std::optional<QString> video = videoToOpen(application.arguments(), errors);
    if (!video)
        return 1;
    MainWindow window;
    window.show();
    if (!video->isEmpty())
        window.openVideoSoon(*video);
    return application.exec();
}
