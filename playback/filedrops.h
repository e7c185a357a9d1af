#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Takes a local file dropped on the windows it watches and hands its path on.
// Other drops are the widgets' own: a window refuses them, which the cursor shows.
class FileDrops : public QObject
{
public:
    explicit FileDrops(std::function<void(const QString &)> dropped, QObject *parent = nullptr);

    void watch(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &)> dropped;
};
