#pragma once

#include <QWidget>

class InspectModel;
class QScrollArea;
class QShowEvent;

// The drive inspector's window content: the status card, the details, the actions with the
// claim block and the last validation's result, rebuilt from the model on every change.
// Each time it appears it reads the drive afresh.
class InspectWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InspectWindowView)

public:
    // A model of its own over the real script and workspace.
    explicit InspectWindowView(QWidget *parent = nullptr);
    // Takes `model` over as its child.
    explicit InspectWindowView(InspectModel *model, QWidget *parent = nullptr);

    InspectModel *model() const
    {
        return m_model;
    }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void rebuild();
    QWidget *statusCard(QWidget *parent);
    QWidget *details(QWidget *parent);
    QWidget *actions(QWidget *parent);
    QWidget *claimBlock(QWidget *parent);
    QWidget *validationResult(QWidget *parent);

    InspectModel *m_model = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
};
