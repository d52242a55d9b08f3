#pragma once

#include <optional>

#include <QObject>
#include <QUuid>

// The curtain's shared focus: the scrap last opened from the curtain or shown in the lightbox,
// which the curtain marks and scrolls to. In memory only; every run starts with none.
class JunkCurtainSelection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkCurtainSelection)

public:
    // Created on first use, kept for the whole run. Main thread only.
    static JunkCurtainSelection &shared();

    explicit JunkCurtainSelection(QObject *parent = nullptr);

    std::optional<QUuid> focusID() const;
    // Tells observers only when the value changes.
    void setFocusID(const std::optional<QUuid> &id);

Q_SIGNALS:
    void focusIDChanged();

private:
    std::optional<QUuid> m_focusID;
};
