#pragma once

#include <QWidget>

#include <functional>

#include "charts/hvWordCloud.h"

// The on-screen word cloud: a widget that holds a cloud, gives it its size, paints it and turns
// presses into word clicks.
class TWordCloudView : public QWidget {
    Q_OBJECT
public:
    explicit TWordCloudView(QWidget* parent = nullptr);

    hvWordCloud::ThvWordCloud& cloud() { return cloud_; }
    const hvWordCloud::ThvWordCloud& cloud() const { return cloud_; }

    // A press over the cloud: button, modifiers, point and the word under it (empty when none).
    // Without a handler no word is ever selected.
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, QPoint, const QString& word)> OnClickWord;

    // Presses at a point as the mouse would (tests, and the window's own use).
    void pressAt(QPoint point, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {});

signals:
    void resized();
    void mouseReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    hvWordCloud::ThvWordCloud cloud_;
};
