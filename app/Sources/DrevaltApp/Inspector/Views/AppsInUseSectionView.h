#pragma once

#include <QString>
#include <QWidget>

class AppsInUseSection;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The apps-in-use block of the move confirmations: the listed applications with Quit, Quit
// all and re-probe, or the released notice once a probe found none, or nothing.
class AppsInUseSectionView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsInUseSectionView)

public:
    static inline const QString kMoveForwardHint =
        QStringLiteral("Quit them before continuing, or click Move to NVMe to proceed anyway (may interrupt the app).");

    // `hint`: the line under the header while neither quitting nor probing.
    explicit AppsInUseSectionView(
        AppsInUseSection &section, QWidget *parent = nullptr, const QString &hint = kMoveForwardHint);

    // Suppressed, the block shows nothing whatever the section holds (a forced move back).
    void setSuppressed(bool suppressed);

    bool showsSection() const;
    bool showsReleasedNotice() const;
    QString headerText() const;
    QString statusLine() const; // the status sentence, the failure notice or the hint
    // Each row's name and PID text, "Name|PID 41".
    QStringList rowTexts() const;
    QPushButton *quitAllButton() const;
    QPushButton *reprobeButton() const;
    QList<QPushButton *> quitButtons() const;

private:
    void refresh();

    AppsInUseSection &m_section;
    QString m_hint;
    bool m_suppressed = false;
    QWidget *m_box = nullptr;
    QWidget *m_released = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_quitAll = nullptr;
    QPushButton *m_reprobe = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QPushButton *> m_quitButtons;
    QStringList m_rowTexts;
};
