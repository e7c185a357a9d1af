#pragma once

#include <QApplication>
#include <QMessageBox>

// The program's application object. Qt dispatches every event through
// `notify`; an exception thrown by a library inside an event handler (the
// viewer's own save command refusing a file name, say) is caught there and
// shown, and the program, and a run in progress, go on.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void reportFailure(const QString &details);

    QMessageBox failureBox;
};
