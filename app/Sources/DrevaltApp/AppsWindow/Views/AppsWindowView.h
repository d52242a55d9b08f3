#pragma once

#include <QWidget>

// The apps browser: internal, offloaded and moved apps with their actions. Embedded in the
// simple window's Apps tab, or alone in the Apps window.
class AppsWindowView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsWindowView)

public:
    using QWidget::QWidget;
    ~AppsWindowView() override = default;

    // True in the simple window's Apps tab, false in the separate Apps window.
    virtual bool isEmbedded() const = 0;
};
