#pragma once

#include <QWidget>

class CloudRoots;
class CloudUsageProbe;
class PreferencesModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Spinner;

// The end of the Rules pane's "Free Up Space includes" box: which cloud providers' downloaded
// files the service may evict, one switch per detected provider, with how much of the
// internal disk each folder takes. Every new folder list converts the old all-providers
// switch once and measures the folders again.
class CloudOptimisationSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudOptimisationSection)

public:
    CloudOptimisationSection(PreferencesModel &model, CloudRoots &roots, CloudUsageProbe &probe, QWidget *parent);

    QPushButton *allButton() const;
    QPushButton *noneButton() const;
    QPushButton *recalculateButton() const;
    // Empty while hidden.
    QString totalText() const;
    bool showsNotice() const;
    // The switch and size text of the provider with this label; none when not listed.
    QCheckBox *providerSwitch(const QString &label) const;
    // "—", the size, or empty while the spinner shows.
    QString sizeText(const QString &label) const;
    bool isMeasuring(const QString &label) const;
    bool showsRecalculating() const;

    // Byte counts as the section writes them: KB to GB, decimal.
    static QString sizeString(qint64 bytes);

private:
    void rootsPublished();
    void rebuildRows();
    void render();

    PreferencesModel &m_model;
    CloudRoots &m_roots;
    CloudUsageProbe &m_probe;
    QWidget *m_controls = nullptr;
    QPushButton *m_recalculate = nullptr;
    Spinner *m_recalculating = nullptr;
    QPushButton *m_all = nullptr;
    QPushButton *m_none = nullptr;
    QWidget *m_total = nullptr;
    QLabel *m_totalText = nullptr;
    QWidget *m_notice = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
};
