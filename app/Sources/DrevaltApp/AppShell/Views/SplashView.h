#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class ServiceStartupModel;
class SplashViewModel;

// The splash's card, 520 × 400: mark, name and version, the stage of the launch, the newest
// checklist row and a Cancel button (Escape presses it). Painted; it changes no model.
class SplashView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashView)

public:
    SplashView(SplashViewModel &viewModel, ServiceStartupModel &startup, QWidget *parent = nullptr);
    ~SplashView() override;

    // https://<product host>/support
    static QUrl supportPageURL();

    // What the view shows now, for tests and accessibility: the heading, the lines under it
    // and the checklist line ("" when none is shown).
    QString headingText() const;
    QStringList stageLines() const;
    QString checklistText() const;
    bool isSpinning() const;
    QPushButton *cancelButton() const;
    QLabel *supportLink() const;

Q_SIGNALS:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void modelsChanged();
    void drawRing(QPainter &painter, const QRectF &box, qreal width, qreal tailOpacity) const;
    void drawSymbol(QPainter &painter,
        const QString &name,
        const QRectF &box,
        const QColor &primary,
        const QColor &secondary) const;

    SplashViewModel &m_viewModel;
    ServiceStartupModel &m_startup;
    QPushButton *m_cancel = nullptr;
    QLabel *m_support = nullptr;
    QTimer *m_spin = nullptr;
    QImage m_icon;
    bool m_spinning = false;
    qreal m_angle = 0;
};
