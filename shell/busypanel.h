#pragma once
// The panel `更新资料` shown over the lists while one of them fills or is
// exported: a label and the running strip `图片框2`. The animation runs only
// while the panel is visible.

#include <QFrame>

class QMovie;

class BusyPanel : public QFrame {
public:
    explicit BusyPanel(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QMovie* m_movie;
};
