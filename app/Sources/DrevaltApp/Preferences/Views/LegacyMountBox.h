#pragma once

#include <optional>

#include <QWidget>

class FstabAuditor;
class QLabel;
class QPushButton;
class Spinner;
class StatusNote;
class Workspace;

// The "External drive auto-mount" box of the Advanced tab: explains the legacy fstab line an
// earlier installation wrote and removes it with administrator rights (a dated backup of the
// file is kept beside it). The pane shows the box only while the line exists and the
// platform offers its removal.
class LegacyMountBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LegacyMountBox)

public:
    LegacyMountBox(FstabAuditor &auditor, Workspace &workspace, QWidget *parent = nullptr);
    ~LegacyMountBox() override;

    QPushButton *removeButton() const;
    bool isRemoving() const;
    // The failure of the last removal; empty while hidden.
    QString message() const;

    void removeFstabEntry();

Q_SIGNALS:
    void removalFinished();

private:
    void render();

    FstabAuditor &m_auditor;
    Workspace &m_workspace;
    bool m_removing = false;
    std::optional<QString> m_message;
    QPushButton *m_remove = nullptr;
    Spinner *m_spinner = nullptr;
    StatusNote *m_note = nullptr;
};
